// The piece kernel in its plain form, a word at a time, and its vector
// twins: SSE2, and SSSE3 where the processor has it.
// Both run once per run of pieces: this function is performance-critical,
// benchmark any change.
#include "rakemo/piece_kernels.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "shell/hex.h"
#include "shell/kernels.h"

#if defined(VECTOR_KERNELS)
#include <immintrin.h>
#endif

namespace {

// SWAR over eight characters: the high bit of each byte that is no
// hexadecimal digit ("0" to "9", "A" to "F", "a" to "f"). No sum carries
// from one byte into the next: the high bits are taken off first.
std::uint64_t NotHexDigits(std::uint64_t bytes) {
  constexpr std::uint64_t kEach = 0x0101010101010101;
  const std::uint64_t low = bytes & 0x7F * kEach;
  const std::uint64_t folded = low | 0x20 * kEach;  // "A" to "F" become "a" to "f"
  const std::uint64_t digit = (low + (0x80 - '0') * kEach) & ~(low + (0x7F - '9') * kEach);
  const std::uint64_t letter = (folded + (0x80 - 'a') * kEach) & ~(folded + (0x7F - 'f') * kEach);
  return (~(digit | letter) | bytes) & 0x80 * kEach;
}

// Four pieces of two characters from eight characters of data, as the 12
// characters "AA BB CC DD " (with those four pairs): a few shifts of one
// word instead of a store per character. Gives the high bit of each
// character that is no hexadecimal digit.
std::uint64_t PutFourPieces(char* out, const char* data) {
  std::uint64_t pairs;
  std::memcpy(&pairs, data, 8);
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t first = (pairs & 0xFFFF) | (pairs & 0xFFFF0000) << 8 |
                                (pairs & 0xFFFF00000000) << 16 | 0x0000200000200000;
    const auto second = static_cast<std::uint32_t>(pairs >> 48) << 8 | 0x20000020;
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &second, 4);
  } else {
    for (int k = 0; k < 4; ++k) {
      std::memcpy(out + 3 * k, data + 2 * k, 2);
      out[3 * k + 2] = ' ';
    }
  }
  return NotHexDigits(pairs);
}

// The pieces after the runs of four or eight, one at a time.
bool PutSinglePieces(char* out, const char* data, std::size_t pieces) {
  bool digits = true;
  for (std::size_t j = 0; j < pieces; ++j, out += 3, data += 2) {
    digits &= (kHexDigits.value[static_cast<unsigned char>(data[0])] |
               kHexDigits.value[static_cast<unsigned char>(data[1])]) >= 0;
    std::memcpy(out, data, 2);
    out[2] = ' ';
  }
  return digits;
}

bool PutPiecesPlain(char* out, const char* data, std::size_t pieces) {
  std::uint64_t wrong = 0;
  std::size_t j = 0;
  for (; j + 4 <= pieces; j += 4, out += 12, data += 8) wrong |= PutFourPieces(out, data);
  return PutSinglePieces(out, data, pieces - j) && wrong == 0;
}

#if defined(VECTOR_KERNELS)
// The bytes of a block that are hexadecimal digits, as a mask: a byte is in
// a range when, moved to the bottom of the signed range, it lies below its
// width.
__m128i HexDigitBytes(__m128i bytes) {
  const __m128i digit =
      _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x80 - '0')), _mm_set1_epi8(-128 + 10));
  const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));  // "A" to "F" become "a" to "f"
  const __m128i letter =
      _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(0x80 - 'a')), _mm_set1_epi8(-128 + 6));
  return _mm_or_si128(digit, letter);
}

// Eight pieces from sixteen characters of data: the pairs spread to four
// bytes each with blanks, then closed up to three bytes each in every
// 64-bit half, which is stored on its own (with two spare bytes behind it).
// True when all sixteen characters are hexadecimal digits.
bool PutEightPieces(char* out, const char* data) {
  const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i blanks = _mm_set1_epi8(' ');
  const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFF);
  const __m128i second = _mm_set1_epi64x(0x0000FFFFFF000000);
  for (__m128i spread : {_mm_unpacklo_epi16(pairs, blanks), _mm_unpackhi_epi16(pairs, blanks)}) {
    // "AA__BB__" in each half becomes "AA_BB_"
    spread = _mm_or_si128(_mm_and_si128(spread, first), _mm_and_si128(_mm_srli_epi64(spread, 8), second));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), spread);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(spread, 8));
    out += 12;
  }
  return _mm_movemask_epi8(HexDigitBytes(pairs)) == 0xFFFF;
}

bool PutPiecesSse2(char* out, const char* data, std::size_t pieces) {
  bool digits = true;
  std::size_t j = 0;
  for (; j + 8 <= pieces; j += 8, out += 24, data += 16) digits &= PutEightPieces(out, data);
  if (j + 4 <= pieces) {
    digits &= PutFourPieces(out, data) == 0;
    j += 4, out += 12, data += 8;
  }
  return PutSinglePieces(out, data, pieces - j) && digits;
}

// Sixteen pieces with SSSE3 byte shuffles, a whole data line and its last
// blank, as three blocks of 16 bytes: WriteLine reads the line back in the
// blocks it was stored in. Byte k of the line is a blank where k % 3 is 2
// and else the digit k / 3 * 2 + k % 3.

// The kind of a character by its low half-byte and by its high one, as
// bits (1 a digit "0" to "9", 2 a letter "A" to "F" or "a" to "f"): a
// character is a hexadecimal digit when the two share a bit. A byte of
// 0x80 or more has no kind, as SSSE3's byte shuffle gives it 0.
constexpr std::int8_t kKindOfLow[16] = {1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0};
constexpr std::int8_t kKindOfHigh[16] = {0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};

[[gnu::target("ssse3")]] inline __m128i HexDigitKinds(__m128i bytes) {
  const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kKindOfLow)), bytes);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
  return _mm_and_si128(low, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kKindOfHigh)), high));
}

// Whether all 32 bytes of two blocks are hexadecimal digits.
[[gnu::target("ssse3")]] inline bool AllHexDigits(__m128i first, __m128i second) {
  const __m128i kinds = _mm_min_epu8(HexDigitKinds(first), HexDigitKinds(second));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(kinds, _mm_setzero_si128())) == 0;
}

// True when all 32 characters are hexadecimal digits, read from the first
// and the last block of data.
[[gnu::target("ssse3")]] bool PutSixteenPieces(char* out, const char* data) {
  const __m128i blanks = _mm_set1_epi8(' ');
  const __m128i where[3] = {
      _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10),
      _mm_setr_epi8(3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10, 11, -1, 12, 13),  // digits from 8 on
      _mm_setr_epi8(-1, 6, 7, -1, 8, 9, -1, 10, 11, -1, 12, 13, -1, 14, 15, -1),  // digits from 16 on
  };
  __m128i digits[3];
  for (int block = 0; block < 3; ++block) {
    digits[block] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 8 * block));
    const __m128i is_blank = _mm_cmplt_epi8(where[block], _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * block),
                     _mm_or_si128(_mm_shuffle_epi8(digits[block], where[block]), _mm_and_si128(is_blank, blanks)));
  }
  return AllHexDigits(digits[0], digits[2]);
}

// A run of sixteen, a whole data line, the commonest run, with the
// shuffles; any other with SSE2.
bool PutPiecesSsse3(char* out, const char* data, std::size_t pieces) {
  if (pieces == 16) return PutSixteenPieces(out, data);
  return PutPiecesSse2(out, data, pieces);
}

constexpr PieceKernels kSse2PieceKernels = {PutPiecesSse2};
constexpr PieceKernels kSsse3PieceKernels = {PutPiecesSsse3};
#endif

}  // namespace

const PieceKernels kPlainPieceKernels = {PutPiecesPlain};

const PieceKernels* VectorPieceKernels() {
#if defined(VECTOR_KERNELS)
  return ProcessorHasSsse3() ? &kSsse3PieceKernels : &kSse2PieceKernels;
#else
  return nullptr;
#endif
}
