// The kernel of lusivo's regular data lines: pieces of two hexadecimal
// digits with single blanks between them, tested, summed and closed up.
#pragma once

#include <cstdint>

#include "shell/line_file.h"

struct RegularLineKernels {
  // For a line of count pieces (6 to 255) of 3 * count - 1 characters:
  // true when each piece is two hexadecimal digits and a single blank
  // stands between two pieces; then its digits are closed up at digits
  // (which may take six spare bytes behind them) and sum is the sum of the
  // pieces' values.
  bool (*take_regular_line)(TextLine line, std::uint64_t count, char* digits, std::uint32_t& sum);
};
// The plain table, and the vector one where this build and processor have
// it (else null).
extern const RegularLineKernels kPlainRegularLineKernels;
const RegularLineKernels* VectorRegularLineKernels();
