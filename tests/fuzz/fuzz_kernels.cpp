// Each kernel's vector form against its plain twin on the same bytes: the
// line-end scan, rakemo's pieces and lusivo's regular lines must give the
// same result and write the same bytes. The first input byte chooses the
// count of pieces; the rest is the data. In a build without vector
// kernels there is nothing to compare.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "lusivo/line_kernels.h"
#include "rakemo/piece_kernels.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void CompareLineStops(const LineKernels& vector, std::string_view bytes) {
  const char* end = bytes.data() + bytes.size();
  for (const char* p = bytes.data();; ++p) {
    const char* stop = kPlainLineKernels.find_line_stop(p, end);
    FUZZ_CHECK(vector.find_line_stop(p, end) == stop);
    if (stop == end) break;
    p = stop;
  }
}

void ComparePieces(const PieceKernels& vector, std::string_view bytes, std::size_t pieces) {
  pieces = std::min(pieces, bytes.size() / 2);
  std::string plain_out(3 * pieces + 2, '\0');
  std::string vector_out(3 * pieces + 2, '\0');
  const bool plain = kPlainPieceKernels.put_pieces(plain_out.data(), bytes.data(), pieces);
  FUZZ_CHECK(vector.put_pieces(vector_out.data(), bytes.data(), pieces) == plain);
  FUZZ_CHECK(plain_out.compare(0, 3 * pieces, vector_out, 0, 3 * pieces) == 0);
}

void CompareRegularLines(const RegularLineKernels& vector, std::string_view bytes, std::size_t pieces) {
  pieces = 6 + pieces % 250;
  if (bytes.size() < 3 * pieces - 1) return;
  const TextLine line = bytes.substr(0, 3 * pieces - 1);
  std::string plain_digits(2 * pieces + 8, '\0');
  std::string vector_digits(2 * pieces + 8, '\0');
  std::uint32_t plain_sum = 0;
  std::uint32_t vector_sum = 0;
  const bool plain = kPlainRegularLineKernels.take_regular_line(line, pieces, plain_digits.data(), plain_sum);
  FUZZ_CHECK(vector.take_regular_line(line, pieces, vector_digits.data(), vector_sum) == plain);
  if (!plain) return;
  FUZZ_CHECK(plain_sum == vector_sum);
  FUZZ_CHECK(plain_digits.compare(0, 2 * pieces, vector_digits, 0, 2 * pieces) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t pieces = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (const LineKernels* vector = VectorLineKernels()) CompareLineStops(*vector, bytes);
  if (const PieceKernels* vector = VectorPieceKernels()) ComparePieces(*vector, bytes, pieces);
  if (const RegularLineKernels* vector = VectorRegularLineKernels()) CompareRegularLines(*vector, bytes, pieces);
  return 0;
}
