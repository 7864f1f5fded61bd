// What the fuzz targets share: loops run on in-memory files (the runner of
// the unit tests), and a way to stop on a broken property.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/conversion.h"
#include "shell/line_file.h"
#include "tests/lib/loop_run.h"
#include "tests/shell_internals.h"

// A property the target checks does not hold: libFuzzer records the input.
#define FUZZ_CHECK(condition)                                                   \
  do {                                                                          \
    if (!(condition)) {                                                         \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, \
                   #condition);                                                 \
      std::abort();                                                             \
    }                                                                           \
  } while (false)

// A buffer size from one input byte: mostly tiny, so that lines cross
// refills, sometimes the size the programs use.
inline std::size_t BufferSize(unsigned char choice) {
  return choice >= 0xF0 ? 64 * 1024 : 1 + choice % 64;
}

// A run of a loop on in-memory files: the only failure it can meet is an
// invalid field; any other is a broken property.
inline LoopRun RunInMemory(ConversionLoop loop, std::string_view source_bytes, std::size_t read_buffer,
                           std::size_t write_buffer) {
  LoopRun run = RunLoop(loop, source_bytes, read_buffer, write_buffer);
  FUZZ_CHECK(!run.failed || run.kind == "EConvertError");
  return run;
}

// Runs a loop on the fuzz input (its first two bytes choose the buffer
// sizes, so that lines come in parts) with those and with the usual ones:
// the two runs must agree in every respect. Gives the usual run; size is
// at least 2.
inline LoopRun RunWithBothBufferSizes(ConversionLoop loop, const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data) + 2, size - 2);
  const LoopRun small = RunInMemory(loop, source, BufferSize(data[0]), BufferSize(data[1]));
  LoopRun usual = RunInMemory(loop, source, 64 * 1024, 64 * 1024);
  FUZZ_CHECK(small.failed == usual.failed);
  FUZZ_CHECK(small.message == usual.message);
  FUZZ_CHECK(small.output == usual.output);
  FUZZ_CHECK(small.failed || small.stats == usual.stats);
  return usual;
}

inline bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Checks that text is TI-TXT as rakemo writes it, well-formed for any
// reader: address lines of "@" and four to eight hexadecimal digits, data
// lines of one to sixteen pieces of two hexadecimal digits with single
// blanks between them, each line ended by CR LF, "q" as the last line
// when the image was completed. Gives the number of data pieces.
inline std::int64_t WellFormedTiTxtBytes(std::string_view text, bool completed) {
  std::int64_t pieces = 0;
  std::string_view last;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find("\r\n", begin);
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view line = text.substr(begin, end - begin);
    begin = end + 2;
    FUZZ_CHECK(last != "q");  // nothing after the end line
    last = line;
    if (line == "q") continue;
    if (line.starts_with('@')) {
      FUZZ_CHECK(line.size() >= 5 && line.size() <= 9);
      for (const char c : line.substr(1)) FUZZ_CHECK(IsHexDigit(c));
      continue;
    }
    FUZZ_CHECK(line.size() % 3 == 2 && line.size() <= 47);
    for (std::size_t i = 0; i < line.size(); ++i) FUZZ_CHECK(i % 3 == 2 ? line[i] == ' ' : IsHexDigit(line[i]));
    pieces += static_cast<std::int64_t>(line.size() + 1) / 3;
  }
  if (completed) FUZZ_CHECK(last == "q");
  return pieces;
}

// The message of EConvertError for an offending byte (none for an empty
// field), in Windows-1252.
inline std::string NotAnIntegerMessage(std::string_view offending) {
  return "'" + std::string(offending) + "' ist kein g\xFCltiger Integerwert";
}

inline bool IsNotAnIntegerMessage(std::string_view message) {
  const std::string tail = "' ist kein g\xFCltiger Integerwert";
  return (message.size() == tail.size() + 1 || message.size() == tail.size() + 2) &&
         message.front() == '\'' && message.substr(message.size() - tail.size()) == tail;
}
