// The loop of rakemo over any bytes. It either completes, and then its
// output is well-formed TI-TXT ending with the end line "q" whose pieces
// the statistic counts, or it fails with EConvertError naming
// one byte (or none, for an empty extended address field); it never meets
// another failure, and it does the same whatever the buffer sizes, so
// however its lines come in parts.
#include <cstdint>
#include <string>

#include "rakemo/convert_hex_to_titxt.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void CheckLines(const std::string& output) {
  std::size_t begin = 0;
  while (begin < output.size()) {
    const std::size_t end = output.find("\r\n", begin);
    FUZZ_CHECK(end != std::string::npos);  // every line ends with CR LF
    const std::string_view line(output.data() + begin, end - begin);
    // Data lines hold at most 16 pieces and their blanks; address lines
    // at most "@" and eight digits.
    FUZZ_CHECK(line.size() <= 48);
    FUZZ_CHECK(line.find_first_of("\r\n\x1A") == std::string_view::npos);
    begin = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const LoopRun usual = RunWithBothBufferSizes(ConvertHexToTiTxt, data, size);

  CheckLines(usual.output);
  if (usual.failed) {
    FUZZ_CHECK(IsNotAnIntegerMessage(usual.message));
  } else {
    // A completed image is well-formed TI-TXT, and the statistic counts
    // exactly the bytes written.
    FUZZ_CHECK(WellFormedTiTxtBytes(usual.output, true) == usual.stats.BytesConverted);
    FUZZ_CHECK(usual.stats.AddressRanges >= 0);
  }
  return 0;
}
