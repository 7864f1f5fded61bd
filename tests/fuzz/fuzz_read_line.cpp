// NextLinePart over any bytes and any buffer size. The lines it delivers
// (each made of its parts), each followed by one line end, must give back
// the input up to its first Ctrl-Z with every line end (CR LF, a lone CR, a
// lone LF) written as one LF. No part is longer than the buffer, and only
// the last part of a line may be empty.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

// The input as lines followed by LF, by the reading rules: stop at the
// first Ctrl-Z, CR LF and lone CR and lone LF are each one line end, and a
// last line without a line end still is a line.
std::string Normalised(std::string_view input) {
  input = input.substr(0, input.find('\x1A'));
  std::string text;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r') {
      if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
      text += '\n';
    } else {
      text += input[i];
    }
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t buffer_size = BufferSize(data[0]);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  const int fd = MemoryFile(input);
  LineFile file;
  AttachForReading(file, fd, buffer_size);
  std::string lines;
  std::size_t parts = 0;
  for (LinePart part; NextLinePart(file, part);) {
    FUZZ_CHECK(part.text.size() <= buffer_size);
    FUZZ_CHECK(part.line_ends || !part.text.empty());
    for (const char c : part.text) FUZZ_CHECK(c != '\r' && c != '\n' && c != '\x1A');
    lines.append(part.text);
    if (part.line_ends) lines += '\n';
    // every part takes at least one byte but the one that ends the last line at the data's end or a Ctrl-Z
    FUZZ_CHECK(++parts <= input.size() + 1);
  }
  // Once at the end, the file stays there.
  LinePart after;
  FUZZ_CHECK(!NextLinePart(file, after));
  FUZZ_CHECK(lines == Normalised(input));
  close(fd);
  return 0;
}
