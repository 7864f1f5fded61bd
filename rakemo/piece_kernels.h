// The kernel of rakemo's data: pieces of two characters put as a data line
// takes them, each followed by one blank.
#pragma once

#include <cstddef>

struct PieceKernels {
  // Puts the pieces (2 * pieces characters of data) at out as "AA BB ... "
  // and may write two spare bytes behind them. True when every character
  // is a hexadecimal digit.
  bool (*put_pieces)(char* out, const char* data, std::size_t pieces);
};
// The plain table, and the vector one where this build and processor have
// it (else null).
extern const PieceKernels kPlainPieceKernels;
const PieceKernels* VectorPieceKernels();
