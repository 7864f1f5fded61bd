// The conversion loop of rakemo. Records are read at fixed character
// positions; data bytes are copied as the two characters they are.
#include "rakemo/convert_hex_to_titxt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kMinRecordLength = 10;
// Start code, count, address, type, at most 255 data pieces and the
// checksum: all of a record that is ever read.
constexpr std::size_t kMaxRecordLength = 11 + 2 * 255;
static_assert(kWholeLineLimit >= kMaxRecordLength);
constexpr std::size_t kFullDataLine = 47;  // 16 pieces of two characters and their blanks

// The data line being built: pieces each followed by one blank. It never
// holds more than 46 characters plus one piece before it is written; runs
// of pieces are put only where they fit before it is full, and a run of
// eight may write two spare bytes behind itself.
struct PendingDataLine {
  alignas(16) char text[kFullDataLine + 8];
  std::size_t size = 0;
};

void FlushPending(LineFile& output, PendingDataLine& pending) {
  if (pending.size == 0) return;
  WriteLine(output, std::string_view(pending.text, pending.size - 1));
  pending.size = 0;
}

void WriteEndLine(LineFile& output, PendingDataLine& pending) {
  FlushPending(output, pending);
  WriteLine(output, "q");
}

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

#if defined(__SSE2__)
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
#endif

// Eight pieces from sixteen characters of data: the pairs spread to four
// bytes each with blanks, then closed up to three bytes each in every
// 64-bit half, which is stored on its own (with two spare bytes behind it).
// True when all sixteen characters are hexadecimal digits.
bool PutEightPieces(char* out, const char* data) {
#if defined(__SSE2__)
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
#else
  return (PutFourPieces(out, data) | PutFourPieces(out + 12, data + 8)) == 0;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
// A whole data line is put with SSSE3 byte shuffles where the processor
// has them.
bool HasLineShuffles() { return ProcessorHasSsse3(); }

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

// Sixteen pieces from 32 characters of data, a whole data line and its
// last blank, as three blocks of 16 bytes: WriteLine reads the line back in
// the blocks it was stored in. Byte k of the line is a blank where k % 3 is
// 2 and else the digit k / 3 * 2 + k % 3. True when all 32 characters are
// hexadecimal digits, read from the first and the last block of data.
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
#else
bool HasLineShuffles() { return false; }
bool PutSixteenPieces(char*, const char*) { return false; }
#endif

// The failure of the first piece of data that is not two hexadecimal
// digits, naming its last wrong character: rare, so kept out of the hot
// path.
[[gnu::cold, gnu::noinline]] void RaiseBadPiece(const char* data, std::size_t pieces) {
  for (std::size_t i = 0; i < 2 * pieces; i += 2) {
    if (kHexDigits.value[static_cast<unsigned char>(data[i + 1])] < 0) RaiseConvertError({data + i + 1, 1});
    if (kHexDigits.value[static_cast<unsigned char>(data[i])] < 0) RaiseConvertError({data + i, 1});
  }
}

// Appends pieces in runs that end where the data line is full, sixteen,
// eight or four at a time, each checked as it is put; a run with a wrong
// piece fails before it is written.
[[gnu::noinline]] void AppendPieceRuns(LineFile& output, PendingDataLine& pending, const char* data,
                                       std::size_t pieces) {
  for (std::size_t i = 0; i < pieces;) {
    const std::size_t room = (kFullDataLine + 2 - pending.size) / 3;  // pieces until it is full
    const std::size_t run = std::min(pieces - i, room);
    char* out = pending.text + pending.size;
    const char* in = data + 2 * i;
    bool digits = true;
    std::size_t j = 0;
    if (run == 16 && HasLineShuffles()) {  // a whole line
      digits = PutSixteenPieces(out, in);
      j = 16;
    }
    for (; j + 8 <= run; j += 8, out += 24, in += 16) digits &= PutEightPieces(out, in);
    for (; j + 4 <= run; j += 4, out += 12, in += 8) digits &= PutFourPieces(out, in) == 0;
    for (; j < run; ++j, out += 3, in += 2) {
      digits &= (kHexDigits.value[static_cast<unsigned char>(in[0])] |
                 kHexDigits.value[static_cast<unsigned char>(in[1])]) >= 0;
      std::memcpy(out, in, 2);
      out[2] = ' ';
    }
    if (!digits) RaiseBadPiece(data + 2 * i, run);
    pending.size += 3 * run;
    i += run;
    if (pending.size >= kFullDataLine) FlushPending(output, pending);
  }
}

// Appends the pieces of one data record, each checked to be two
// hexadecimal digits: the hot path of the loop, kept small so that the
// commonest record, sixteen pieces that make a whole data line of their
// own, goes without the set-up of the general way.
inline void AppendPieces(LineFile& output, PendingDataLine& pending, const char* data, std::int32_t count,
                         ConversionStats& stats) {
  if (count <= 0) return;
  if (pending.size == 0 && count == 16 && HasLineShuffles()) {
    if (!PutSixteenPieces(pending.text, data)) RaiseBadPiece(data, 16);
    WriteLine(output, std::string_view(pending.text, kFullDataLine));
  } else {
    AppendPieceRuns(output, pending, data, static_cast<std::size_t>(count));
  }
  CountUp(stats.BytesConverted, static_cast<std::uint32_t>(count));
}

// The count and the address of a data record, and whether all four
// characters of its address field are hexadecimal digits.
struct RecordFields {
  std::int32_t count;  // when count_digits
  std::int64_t address;
  bool count_digits;
  bool address_digits;
};

// A count or address field that is not all hexadecimal digits, read by
// HexToInt, which trims and names the wrong character; the address must
// hold a value.
[[gnu::noinline]] std::int32_t OddCount(TextLine line) { return HexToInt(line.substr(1, 2)); }
[[gnu::noinline]] std::int64_t OddAddress(TextLine line) { return RequiredHexToInt(line.substr(3, 4)); }

std::int32_t Count(TextLine line, const RecordFields& fields) {
  return fields.count_digits ? fields.count : OddCount(line);
}

// Reads the count and address fields of a record (at least nine
// characters): hot path. Six digits through the digit table, their values
// or'ed together to see whether any was no digit; the count is read only
// after the address line it may be due has been written.
RecordFields ReadRecordFields(TextLine line) {
  const auto digit = [&line](std::size_t at) { return kHexDigits.value[static_cast<unsigned char>(line[at])]; };
  RecordFields fields{};
  const int count_high = digit(1), count_low = digit(2);
  const int a3 = digit(3), a2 = digit(4), a1 = digit(5), a0 = digit(6);
  fields.count = count_high << 4 | count_low;
  fields.count_digits = (count_high | count_low) >= 0;
  fields.address_digits = (a3 | a2 | a1 | a0) >= 0;
  fields.address = fields.address_digits ? a3 << 12 | a2 << 8 | a1 << 4 | a0 : OddAddress(line);
  return fields;
}

// "@" and an address in hexadecimal, at least four digits.
void WriteAddressLine(LineFile& output, std::int64_t address) {
  std::string line = "@";
  AppendHex(line, static_cast<std::uint32_t>(address), 4);
  WriteLine(output, line);
}

// The address line that opens a range: without a base, the address field
// as the source wrote it, case and all, when it is four hexadecimal digits;
// a field with blanks or control bytes around its digits is formatted.
void WriteAddressLine(LineFile& output, TextLine address_text, bool digits, std::int64_t address,
                      std::int64_t base) {
  if (base != 0 || !digits) return WriteAddressLine(output, address);
  std::string line = "@";
  line += address_text;
  WriteLine(output, line);
}

// The address base and how it was set: a segment of 64 KiB from an
// extended segment address record, whose records wrap at its end, or a
// linear base (also none at all), above which addresses run on.
struct AddressBase {
  std::int64_t value = 0;
  bool segment = false;
};

constexpr std::int64_t kSegmentSize = 0x10000;

// The pieces of a data record at offset in its segment: those past the
// segment's end go on at its start, as a range of their own. Gives the
// address after the record.
std::int64_t AppendRecord(LineFile& output, PendingDataLine& pending, const char* data, std::int64_t offset,
                          std::int32_t count, const AddressBase& base, ConversionStats& stats) {
  if (!base.segment || offset + count <= kSegmentSize) {
    AppendPieces(output, pending, data, count, stats);
    return base.value + offset + count;
  }
  const auto before_end = static_cast<std::int32_t>(kSegmentSize - offset);
  AppendPieces(output, pending, data, before_end, stats);
  FlushPending(output, pending);
  WriteAddressLine(output, base.value);
  CountUp(stats.AddressRanges, 1);
  AppendPieces(output, pending, data + 2 * before_end, count - before_end, stats);
  return base.value + offset + count - kSegmentSize;
}

// A record must hold its pieces and two characters of checksum: a line
// cut short fails with an empty field instead of giving blank or half
// pieces.
void RequireWholeRecord(TextLine line, std::int32_t count) {
  if (static_cast<std::int64_t>(line.size()) < 11 + 2 * std::int64_t{count}) RaiseConvertError({});
}

}  // namespace

void ConvertHexToTiTxt(LineFile& source, LineFile& output, ConversionStats& stats) {
  stats = {};
  std::int64_t expected_address = -1;
  AddressBase base;  // from the last extended segment or linear address record
  PendingDataLine pending;
  for (;;) {
    if (AtEnd(source)) {
      WriteEndLine(output, pending);
      return;
    }
    const TextLine line = ReadLine(source);
    // A record is read up to its checksum after the 255th data piece, far
    // within the first bytes of a long line: the rest is dropped as it is
    // read.
    if (source.line_open) SkipLine(source);
    if (line.size() < kMinRecordLength) continue;
    if (line[0] != ':') RaiseConvertError(line.substr(0, 1));  // no Intel HEX record
    const TextLine type = line.substr(7, 2);
    if (type != "00") {  // data, the commonest type, passes one test
      if (type == "01") {
        WriteEndLine(output, pending);
        return;
      }
      if (type == "02" || type == "04") {
        const std::int64_t value = RequiredHexToInt(line.substr(9, 4));
        base = type == "02" ? AddressBase{value * 16, true} : AddressBase{value * 65536, false};
        continue;
      }
      if (type == "03" || type == "05") continue;  // start addresses hold no data
    }

    const RecordFields fields = ReadRecordFields(line);
    const std::int64_t address = base.value + fields.address;
    if (address != expected_address) {
      FlushPending(output, pending);
      WriteAddressLine(output, line.substr(3, 4), fields.address_digits, address, base.value);
      CountUp(stats.AddressRanges, 1);
    }
    const std::int32_t count = Count(line, fields);
    RequireWholeRecord(line, count);
    expected_address = AppendRecord(output, pending, line.data() + kMinRecordLength - 1, fields.address, count,
                                    base, stats);
  }
}
