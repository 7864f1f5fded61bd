// The line file: text files read and written a line at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A file read or written a line at a time. The fields marked reading are
// used in mode reading only, those marked writing in mode writing only.
struct LineFile {
  std::string name;
  std::string_view stream_name;  // a console stream: the name its failures give
  FileMode mode = FileMode::Closed;
  FileHandle handle = kNoHandle;
  LineBuffer buffer;
  std::size_t capacity = 0;

  std::size_t position = 0;  // reading: the next byte
  std::size_t filled = 0;    // reading: bytes in the buffer
  bool data_ended = false;   // reading: the file has no more data
  bool skip_lf = false;      // reading: a CR ended the last line; skip an LF after it
  bool in_line = false;      // reading: a line was begun and its end not yet met
  std::uint64_t line_number = 0;  // reading: the line being read, counted from 1

  std::size_t held = 0;      // writing: bytes in the buffer
  bool console = false;      // writing: passed on at each line end (a terminal, or the console on any character device)
  // writing: the buffer's size once the first block is written out; 0 keeps it
  std::size_t later_capacity = 0;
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
// The scan of every line: the first CR, LF or Ctrl-Z in [p, end), or end.
// The plain table, and the vector one where this build and processor have
// it (else null); the text layer runs the one chosen at start.
struct LineKernels {
  const char* (*find_line_stop)(const char* p, const char* end);
};
extern const LineKernels kPlainLineKernels;
const LineKernels* VectorLineKernels();
extern const LineKernels& g_line_kernels;

// NextLinePart wherever a line stands: at the edge of a block, with an LF
// pending, at a Ctrl-Z or at the end of the data.
bool NextLinePartAnywhere(LineFile& file, LinePart& part);

// The next part of the line being read, or the first part of the next
// line; false at the end of the input, which stays the end. Lines end at
// CR LF, a lone CR or a lone LF, and at the end of the data; a Ctrl-Z ends
// the line it stands in and the input. Inline is the hot path, a line
// that ends in the buffer with its whole line end.
inline bool NextLinePart(LineFile& file, LinePart& part) {
  if (file.skip_lf || file.position == file.filled) return NextLinePartAnywhere(file, part);
  char* const buffer = file.buffer.get();
  const char* begin = buffer + file.position;
  const char* stop = g_line_kernels.find_line_stop(begin, buffer + file.filled);
  std::size_t next = static_cast<std::size_t>(stop - buffer) + 1;
  if (next > file.filled || *stop == '\x1A' || (*stop == '\r' && next == file.filled))
    return NextLinePartAnywhere(file, part);
  if (*stop == '\r' && buffer[next] == '\n') ++next;
  file.position = next;
  if (!file.in_line) ++file.line_number;
  file.in_line = false;
  part = {TextLine(begin, static_cast<std::size_t>(stop - begin)), true};
  return true;
}

// A run of whole lines converted in place, for the converters' fast
// paths: read straight from the source's buffer, from where a line begins
// (no line begun, no LF pending), and their output built straight in the
// room behind what the output's buffer holds (none where the output is
// passed on at each line end). The converter checks that a line's bytes
// hold no CR, LF or Ctrl-Z, asks LineEndAfter where it ends, and moves
// read and write past what it took and built; EndInPlace then passes the
// lines taken and keeps what was built. A line that does not fit is left
// to NextLinePart and WriteLine.
struct InPlaceRun {
  const char* read;       // the first byte of the next line
  const char* read_end;   // the end of the bytes in the source's buffer
  char* write;            // where the next output goes
  char* write_end;        // the end of the room
  std::uint64_t lines = 0;  // lines taken
};

inline InPlaceRun BeginInPlace(const LineFile& source, LineFile& output) {
  InPlaceRun run;
  run.read = source.buffer.get() + source.position;
  run.read_end = source.skip_lf || source.in_line ? run.read : source.buffer.get() + source.filled;
  run.write = output.buffer.get() + output.held;
  run.write_end = output.console ? run.write : output.buffer.get() + output.capacity;
  return run;
}

inline void EndInPlace(LineFile& source, LineFile& output, const InPlaceRun& run) {
  source.position = static_cast<std::size_t>(run.read - source.buffer.get());
  source.line_number += run.lines;
  output.held = static_cast<std::size_t>(run.write - output.buffer.get());
}

// The length of the line end that follows the first size bytes of a run's
// unread bytes, which the caller saw hold at least size + 2 bytes (so the
// byte that tells a lone CR from CR LF is there): 2 for CR LF, 1 for a lone
// CR or LF, 0 for any other byte.
inline std::size_t LineEndAfter(const InPlaceRun& run, std::size_t size) {
  const char* const at = run.read + size;
  if (*at == '\n') return 1;
  if (*at == '\r') return at[1] == '\n' ? 2 : 1;
  return 0;
}

// Copies a line of up to 64 bytes, as the lines of these file formats
// are, into a buffer: in blocks of 16 bytes from its start, and the rest
// in two pieces within its last block. A line that was built in blocks of
// 16 is read back in the blocks it was stored in, which the processor
// hands on without waiting for them to reach memory.
inline void CopyShortLine(char* out, const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) std::memcpy(out + i, data + i, 16);
  const std::size_t rest = size - i;
  if (rest >= 8) {
    std::memcpy(out + i, data + i, 8);
    std::memcpy(out + size - 8, data + size - 8, 8);
  } else if (rest >= 4) {
    std::memcpy(out + i, data + i, 4);
    std::memcpy(out + size - 4, data + size - 4, 4);
  } else if (rest >= 2) {
    std::memcpy(out + i, data + i, 2);
    std::memcpy(out + size - 2, data + size - 2, 2);
  } else if (rest == 1) {
    out[i] = data[i];
  }
}

// WriteLine for a line longer than 64 bytes, one that does not fit in the
// room the buffer has, or a file passed on at each line end.
void WriteLineAnywhere(LineFile& file, std::string_view line);

// Writes the line and CR LF. Inline is the hot path: a short line that fits
// in the buffer is copied there. The buffer goes to the file only when it
// is full, so a file is written in whole blocks of whole pages, which the
// system takes faster than blocks that end where a line ends.
inline void WriteLine(LineFile& file, std::string_view line) {
  const std::size_t size = line.size();
  if (size > 64 || file.console || size + 2 > file.capacity - file.held) return WriteLineAnywhere(file, line);
  char* const out = file.buffer.get() + file.held;
  CopyShortLine(out, line.data(), size);
  out[size] = '\r';
  out[size + 1] = '\n';
  file.held += size + 2;
}

void CloseLineFile(LineFile& file);

// A console stream: its buffer is static storage, which it never frees, so
// it can be written when memory has run out; its failures give its name.
void AttachConsoleStream(LineFile& file, FileHandle handle, FileMode mode, std::span<char> buffer,
                         std::string_view stream_name);
// Bytes of a line without its line end, for a line written in parts.
void WriteText(LineFile& file, std::string_view text);
// Writes out what a LineFile in mode writing holds.
void FlushLineFile(LineFile& file);
