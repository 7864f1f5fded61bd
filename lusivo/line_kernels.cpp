// The regular-line kernel in its plain form, a piece at a time, and its
// SSSE3 twin in blocks of 16 bytes. Both run once per data line: this is
// performance-critical, benchmark any change.
#include "lusivo/line_kernels.h"

#include <cstring>

#include "shell/hex.h"
#include "shell/kernels.h"

#if defined(VECTOR_KERNELS)
#include <immintrin.h>
#endif

namespace {

bool TakeRegularLinePlain(TextLine line, std::uint64_t count, char* digits, std::uint32_t& sum) {
  const char* p = line.data();
  std::uint32_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i, p += 3, digits += 2) {
    const int high = kHexDigits.value[static_cast<unsigned char>(p[0])];
    const int low = kHexDigits.value[static_cast<unsigned char>(p[1])];
    if ((high | low) < 0 || (i + 1 < count && p[2] != ' ')) return false;
    std::memcpy(digits, p, 2);
    total += static_cast<std::uint32_t>(high * 16 + low);
  }
  sum = total;
  return true;
}

#if defined(VECTOR_KERNELS)
// The tables for 16-byte blocks of pieces "AA BB ...". The kind of a byte
// (1 a digit, 2 a letter A to F or a to f, 4 a blank) is the kind of its
// high half-byte and of its low one; a letter's value is its low half-byte
// plus 9. The rest is given for each of the three places within a piece
// where a block can start.
struct BlockTables {
  std::int8_t kind_of_high[16];
  std::int8_t kind_of_low[16];
  std::int8_t add_of_high[16];
  std::int8_t want[3][16];    // the kinds a byte may be
  std::int8_t weight[3][16];  // 16 for a first digit, 1 for a second, 0 for a blank
  std::int8_t take[2][16];    // the ten digits of the five pieces from byte 0 or byte 2 on
  std::int8_t from[16];       // the byte index k itself
};
constexpr BlockTables MakeBlockTables() {
  BlockTables t{};
  for (int k = 0; k < 16; ++k) {
    t.kind_of_high[k] = k == 2 ? 4 : k == 3 ? 1 : k == 4 || k == 6 ? 2 : 0;
    t.kind_of_low[k] = static_cast<std::int8_t>((k <= 9 ? 1 : 0) | (k >= 1 && k <= 6 ? 2 : 0) | (k == 0 ? 4 : 0));
    t.add_of_high[k] = k == 4 || k == 6 ? 9 : 0;
    t.from[k] = static_cast<std::int8_t>(k);
    for (int phase = 0; phase < 3; ++phase) {
      const int place = (phase + k) % 3;  // 0 a first digit, 1 a second, 2 a blank
      t.want[phase][k] = place == 2 ? 4 : 3;
      t.weight[phase][k] = place == 0 ? 16 : place == 1 ? 1 : 0;
    }
    t.take[0][k] = t.take[1][k] = -1;
  }
  for (int d = 0; d < 10; ++d) {
    t.take[0][d] = static_cast<std::int8_t>(d / 2 * 3 + d % 2);
    t.take[1][d] = static_cast<std::int8_t>(d / 2 * 3 + d % 2 + 2);
  }
  return t;
}
constexpr BlockTables kBlockTables = MakeBlockTables();

[[gnu::target("ssse3")]] inline __m128i Bytes(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// The bytes k of a block with from <= k, as a mask.
[[gnu::target("ssse3")]] inline __m128i BytesFrom(std::size_t from) {
  return _mm_cmpgt_epi8(Bytes(kBlockTables.from), _mm_set1_epi8(static_cast<char>(from - 1)));
}

// Weighs a block of a line that starts at place phase of a piece: the
// weighed values of the bytes in counted are added to sums. Gives the bytes
// in tested that are not of a kind their place wants.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i WeighBlock(__m128i bytes, int phase, __m128i tested,
                                                                     __m128i counted, __m128i& sums) {
  const BlockTables& t = kBlockTables;
  const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(0x0F));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
  const __m128i kind = _mm_and_si128(_mm_shuffle_epi8(Bytes(t.kind_of_high), high),
                                     _mm_shuffle_epi8(Bytes(t.kind_of_low), low));
  const __m128i values = _mm_add_epi8(low, _mm_shuffle_epi8(Bytes(t.add_of_high), high));
  sums = _mm_add_epi16(sums, _mm_maddubs_epi16(values, _mm_and_si128(Bytes(t.weight[phase]), counted)));
  return _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(kind, Bytes(t.want[phase])), _mm_setzero_si128()), tested);
}

// WeighBlock, true when every byte tested is of a kind its place wants.
[[gnu::target("ssse3"), gnu::always_inline]] inline bool AddBlock(__m128i bytes, int phase, __m128i tested,
                                                                __m128i counted, __m128i& sums) {
  return _mm_movemask_epi8(WeighBlock(bytes, phase, tested, counted, sums)) == 0;
}

[[gnu::target("ssse3")]] inline std::uint32_t SumOf(__m128i sums) {
  const __m128i pairs = _mm_madd_epi16(sums, _mm_set1_epi16(1));
  const __m128i halves = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_srli_si128(halves, 4))));
}

// For a line of six pieces or more, each of two hexadecimal digits with
// single blanks between them: true, its digits closed up at digits (with
// six spare bytes behind them) and the sum of its pieces' values. Blocks
// of five pieces 15 bytes apart, each leaving its 16th byte to the next,
// then a last block that ends with the line, whose pieces taken before are
// left out of the sum.
[[gnu::target("ssse3")]] bool TakeRegularLineInBlocks(TextLine line, std::uint64_t count, char* digits,
                                                      std::uint32_t& sum) {
  __m128i sums = _mm_setzero_si128();
  std::size_t at = 0;
  for (; at + 16 <= line.size(); at += 15) {
    const __m128i bytes = Bytes(line.data() + at);
    const __m128i own = _mm_cmplt_epi8(Bytes(kBlockTables.from), _mm_set1_epi8(15));  // the 16th is the next's
    if (!AddBlock(bytes, 0, own, own, sums)) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + at / 3 * 2),
                     _mm_shuffle_epi8(bytes, Bytes(kBlockTables.take[0])));
  }
  const std::size_t taken = at / 3 - (count - 5);  // pieces of the last block taken before
  const __m128i bytes = Bytes(line.data() + line.size() - 16);
  if (!AddBlock(bytes, 1, _mm_set1_epi8(-1), BytesFrom(2 + 3 * taken), sums)) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 2 * (count - 5)),
                   _mm_shuffle_epi8(bytes, Bytes(kBlockTables.take[1])));
  sum = SumOf(sums);
  return true;
}

// The commonest line, 16 pieces in 47 characters, in three blocks (at 0,
// 16 and 31) instead of four: the digit j of the line is its byte
// j / 2 * 3 + j % 2, and the 32 digits are closed up in two blocks.
[[gnu::target("ssse3")]] bool TakeSixteenPieces(const char* line, char* digits, std::uint32_t& sum) {
  const __m128i first = Bytes(line);
  const __m128i second = Bytes(line + 16);
  const __m128i third = Bytes(line + 31);
  const __m128i all = _mm_set1_epi8(-1);
  __m128i sums = _mm_setzero_si128();
  const __m128i wrong = _mm_or_si128(
      _mm_or_si128(WeighBlock(first, 0, all, all, sums), WeighBlock(second, 1, all, all, sums)),
      WeighBlock(third, 1, all, BytesFrom(1), sums));  // its first byte is the second's last
  if (_mm_movemask_epi8(wrong) != 0) return false;
  const __m128i low_digits = _mm_or_si128(
      _mm_shuffle_epi8(first, _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(second, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 3, 5, 6)));
  const __m128i high_digits = _mm_or_si128(
      _mm_shuffle_epi8(second, _mm_setr_epi8(8, 9, 11, 12, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(third, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), low_digits);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 16), high_digits);
  sum = SumOf(sums);
  return true;
}

[[gnu::target("ssse3")]] bool TakeRegularLineSsse3(TextLine line, std::uint64_t count, char* digits,
                                                   std::uint32_t& sum) {
  if (count == 16) return TakeSixteenPieces(line.data(), digits, sum);
  return TakeRegularLineInBlocks(line, count, digits, sum);
}

constexpr RegularLineKernels kSsse3RegularLineKernels = {TakeRegularLineSsse3};
#endif

}  // namespace

const RegularLineKernels kPlainRegularLineKernels = {TakeRegularLinePlain};

const RegularLineKernels* VectorRegularLineKernels() {
#if defined(VECTOR_KERNELS)
  return ProcessorHasSsse3() ? &kSsse3RegularLineKernels : nullptr;
#else
  return nullptr;
#endif
}
