// The text layer: text files read and written a line at a time, the
// console, hexadecimal fields and number formatting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "shell/failures.h"
#include "shell/platform.h"

// Bytes of a line without its line end. They refer into the LineFile that
// read them and stay valid until the next operation on that file.
using TextLine = std::string_view;

enum class FileMode { Closed, Reading, Writing };

// A file's buffer: allocated for a file, static storage for the console,
// which must take a report even when memory has run out.
struct BufferRelease {
  bool owned = true;
  void operator()(char* data) const {
    if (owned) delete[] data;
  }
};
using LineBuffer = std::unique_ptr<char[], BufferRelease>;

struct LineFile {
  std::string name;
  FileMode mode = FileMode::Closed;
  FileHandle handle = kNoHandle;
  LineBuffer buffer;
  std::size_t capacity = 0;
  std::size_t position = 0;  // reading: next byte; writing: bytes held
  std::size_t filled = 0;    // reading: bytes in the buffer
  bool data_ended = false;   // reading: the file has no more data
  bool skip_lf = false;      // reading: a CR ended the last line; skip an LF after it
  bool in_line = false;      // reading: a line was begun and its end not yet met
  std::uint64_t line_number = 0;  // reading: the line being read, counted from 1
  bool console = false;      // writing: a terminal, passed on at each line end
};

// Bytes of a line, as many as lie in the buffer, and whether the line ends
// after them. A line that lies whole in the buffer comes as one part; a
// longer one as several, so a line of any length takes the same memory.
struct LinePart {
  TextLine text;
  bool line_ends = false;
};

void OpenForReading(LineFile& file, const std::string& name);
void CreateForWriting(LineFile& file, const std::string& name);
// The next part of the line being read, or the first part of the next
// line; false at the end of the input, which stays the end. Lines end at
// CR LF, a lone CR or a lone LF, and at the end of the data; a Ctrl-Z ends
// the line it stands in and the input.
bool NextLinePart(LineFile& file, LinePart& part);
// The scan of every line: the first CR, LF or Ctrl-Z in [p, end), or end.
// The plain table, and the vector one where this build and processor have
// it (else null); the text layer runs the one chosen at start.
struct LineKernels {
  const char* (*find_line_stop)(const char* p, const char* end);
};
extern const LineKernels kPlainLineKernels;
const LineKernels* VectorLineKernels();

void WriteLine(LineFile& file, std::string_view line);
void CloseLineFile(LineFile& file);

// A LineFile in mode reading or writing on a handle that is already open,
// for the console streams and for tests; the buffer size is the caller's.
void AttachForReading(LineFile& file, FileHandle handle, std::size_t buffer_size);
void AttachForWriting(LineFile& file, FileHandle handle, std::size_t buffer_size);
// Writes out what a LineFile in mode writing holds.
void FlushLineFile(LineFile& file);

// The console. The programs' own texts are held in code page 850 and the
// failure messages in Windows-1252; each console stream takes them in its
// own form (PlatformOutputForm, PlatformErrorForm): as held, in UTF-8, or
// in ASCII. Text from outside, a file name or the programmer's parameter
// string, is always written as it stands.
void ConsoleWriteLine(std::string_view own_text);
void ConsoleWriteLine(std::string_view own_before, std::string_view outside, std::string_view own_after);

// A piece of a line written at the end of a run, and how it is held.
enum class TextKind { Own, Message, Outside };
struct TextPart {
  std::string_view text;
  TextKind kind = TextKind::Own;
};
// The last console line of a run that ends at once: what the console
// holds, then this line made of its parts. It allocates nothing and raises
// no failure, so it works when memory has run out or the console cannot
// be written.
void ConsoleWriteLastLine(std::span<const TextPart> parts);
// The same for standard error, which holds nothing: the line that tells
// where a run failed.
void ErrorWriteLine(std::span<const TextPart> parts);
// Reads one line of standard input and drops it: the pause for Enter.
void ConsoleSkipLine();
// Writes out the console's buffer: before another program takes over the
// console, and at the end of a run.
void FlushConsole();

int HexDigitValue(char c);
std::int32_t HexToInt(std::string_view text);

// A hexadecimal field read in parts, left to right, with the result of
// HexToInt over all of them: nothing of the text is kept, so a field of
// any length takes the same memory.
struct HexField {
  std::uint32_t sum = 0;   // the value of the digits so far, the last eight weighing
  bool content = false;    // a byte above 0x20 was met
  bool blanks = false;     // bytes of 0x20 or less follow the last such byte
  char last_blank = 0;     // the last of them: wrong unless the field ends with it
  bool wrong = false;      // a byte of the field is no digit
  char last_wrong = 0;     // the last such byte so far
};
void AddToHexField(HexField& field, std::string_view part);
// HexToInt of the whole field: -1 when it is blank, or the failure naming
// its last wrong byte.
std::int32_t HexFieldValue(const HexField& field);
// The same for a field that must hold a value.
std::int32_t RequiredHexFieldValue(const HexField& field);
// HexToInt for a field that must hold a value: empty after trimming fails.
std::int32_t RequiredHexToInt(std::string_view text);
std::string FormatDecimal(std::int32_t value);
std::string FormatHex(std::uint32_t value, int min_digits);
// FormatHex into the end of out, for the hot paths.
void AppendHex(std::string& out, std::uint32_t value, int min_digits);

// The value of each byte as a hexadecimal digit, or -1: the hot paths test
// digits through this table instead of calling a function per byte.
struct HexDigitTable {
  std::int8_t value[256];
};
constexpr HexDigitTable MakeHexDigitTable() {
  HexDigitTable table{};
  for (int c = 0; c < 256; ++c) table.value[c] = -1;
  for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table.value[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table.value[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return table;
}
inline constexpr HexDigitTable kHexDigits = MakeHexDigitTable();
