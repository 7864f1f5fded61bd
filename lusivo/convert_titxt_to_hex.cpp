// The conversion loop of lusivo. Each TI-TXT data line becomes one Intel
// HEX data record (several where it crosses 64 KiB or holds more than 255
// bytes); its bytes are copied as the characters they are.
#include "lusivo/convert_titxt_to_hex.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view kEndRecord = ":00000001FF";
constexpr std::uint32_t kMaxRecordBytes = 255;
constexpr std::uint64_t kSegmentSize = 0x10000;
constexpr std::size_t kRecordHeader = 9;  // start code, count, address, type

// The sum of the pairs of text (its first two characters, the next two, and
// so on), modulo 256. Pairs of two hexadecimal digits are read through the
// digit table; only other pairs go through HexToInt, which trims and fails
// as it must.
std::uint32_t PairSum(std::string_view text) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = kHexDigits.value[static_cast<unsigned char>(text[i])];
    const int low = kHexDigits.value[static_cast<unsigned char>(text[i + 1])];
    if ((high | low) >= 0)
      sum += static_cast<std::uint32_t>(high * 16 + low);
    else
      sum += static_cast<std::uint32_t>(HexToInt(text.substr(i, 2)));
  }
  return sum & 0xFF;
}

// The two upper-case hexadecimal digits of every byte, as FormatHex writes
// them: a byte is put with one copy.
struct HexPairTable {
  char digits[256][2];
};
constexpr HexPairTable MakeHexPairTable() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  HexPairTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    table.digits[byte][0] = kDigits[byte >> 4];
    table.digits[byte][1] = kDigits[byte & 0xF];
  }
  return table;
}
constexpr HexPairTable kHexPairs = MakeHexPairTable();

char* PutHexByte(char* out, std::uint32_t byte) {
  std::memcpy(out, kHexPairs.digits[byte & 0xFF], 2);
  return out + 2;
}

// The extended linear address record of the upper 16 address bits; rare,
// so kept out of the hot path.
[[gnu::noinline]] void WriteUpperBits(LineFile& output, std::uint32_t upper) {
  std::string record = ":02000004";
  AppendHex(record, upper, 4);
  record += RecordChecksum(record);
  WriteLine(output, record);
}

// Announces the upper 16 address bits when they change.
void AnnounceUpperBits(LineFile& output, std::uint32_t address, std::uint32_t& announced) {
  const std::uint32_t upper = address >> 16;
  if (upper == announced) return;
  WriteUpperBits(output, upper);
  announced = upper;
}

struct LoopState {
  std::uint32_t address = 0;    // running address, modulo 2^32
  std::uint32_t announced = 0;  // upper address bits last announced
  std::string record;           // storage of the record being built
};


#if defined(__x86_64__) && defined(__GNUC__)
// Regular data lines are taken in 16-byte blocks with SSSE3 byte shuffles,
// where the processor has them.
bool HasPieceBlocks() { return ProcessorHasSsse3(); }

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
[[gnu::target("ssse3")]] bool TakeRegularLine(TextLine line, std::uint64_t count, char* digits,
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

// The commonest line, 16 pieces in 47 characters, taken in three blocks
// (at 0, 16 and 31): its whole record of 43 characters is put together in
// registers and stored as three blocks of 16 bytes, which WriteLine reads
// back in the same blocks. The head is the record's first nine characters
// and their sum. False when the line is not regular.
[[gnu::target("ssse3")]] bool TakeSixteenPieces(const char* line, std::uint64_t head, std::uint32_t head_sum,
                                                char* record) {
  const __m128i first = Bytes(line);
  const __m128i second = Bytes(line + 16);
  const __m128i third = Bytes(line + 31);
  const __m128i all = _mm_set1_epi8(-1);
  __m128i sums = _mm_setzero_si128();
  const __m128i wrong = _mm_or_si128(
      _mm_or_si128(WeighBlock(first, 0, all, all, sums), WeighBlock(second, 1, all, all, sums)),
      WeighBlock(third, 1, all, BytesFrom(1), sums));
  if (_mm_movemask_epi8(wrong) != 0) return false;
  const std::uint32_t checksum = (256 - ((head_sum + SumOf(sums)) & 0xFF)) & 0xFF;
  // the digit j of the line is its byte j / 2 * 3 + j % 2; -1 takes nothing
  const __m128i block0 = _mm_or_si128(
      _mm_set_epi64x('0', static_cast<long long>(head)),
      _mm_shuffle_epi8(first, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 3, 4, 6, 7, 9)));
  const __m128i block1 = _mm_or_si128(
      _mm_or_si128(
          _mm_shuffle_epi8(first, _mm_setr_epi8(10, 12, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
          _mm_shuffle_epi8(second, _mm_setr_epi8(-1, -1, -1, -1, 0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, -1))),
      _mm_shuffle_epi8(third, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2)));
  std::uint16_t digits;
  std::memcpy(&digits, kHexPairs.digits[checksum], 2);
  const __m128i block2 = _mm_or_si128(
      _mm_shuffle_epi8(third, _mm_setr_epi8(3, 5, 6, 8, 9, 11, 12, 14, 15, -1, -1, -1, -1, -1, -1, -1)),
      _mm_slli_si128(_mm_cvtsi32_si128(digits), 9));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(record), block0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(record + 16), block1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(record + 32), block2);
  return true;
}
#else
bool HasPieceBlocks() { return false; }
bool TakeRegularLine(TextLine, std::uint64_t, char*, std::uint32_t&) { return false; }
bool TakeSixteenPieces(const char*, std::uint64_t, std::uint32_t, char*) { return false; }
#endif

// The first nine characters of a data record, ":", count, address and
// type, as one little-endian word and a last byte '0'.
std::uint64_t RecordHead(std::uint32_t count, std::uint32_t address) {
  std::uint16_t pair[3];
  std::memcpy(&pair[0], kHexPairs.digits[count & 0xFF], 2);
  std::memcpy(&pair[1], kHexPairs.digits[(address >> 8) & 0xFF], 2);
  std::memcpy(&pair[2], kHexPairs.digits[address & 0xFF], 2);
  return ':' | std::uint64_t{pair[0]} << 8 | std::uint64_t{pair[1]} << 24 | std::uint64_t{pair[2]} << 40 |
         std::uint64_t{'0'} << 56;
}

// The hot path of the loop: a data line of six to 255 pieces of two
// hexadecimal digits with single blanks, not crossing 64 KiB, is tested,
// summed and closed up in blocks and becomes one record. False for any
// other line, which is left to the general way.
bool WriteRegularRecord(LineFile& output, TextLine line, std::uint64_t count, LoopState& state) {
  const std::uint32_t address = state.address;
  if (!HasPieceBlocks() || count < 6 || line.size() + 1 != 3 * count || count > kMaxRecordBytes ||
      (address & 0xFFFF) + count > kSegmentSize)
    return false;
  char* const record = state.record.data();
  const auto bytes = static_cast<std::uint32_t>(count);
  const std::uint32_t head_sum = bytes + ((address >> 8) & 0xFF) + (address & 0xFF);
  const std::uint64_t head = RecordHead(bytes, address);
  std::uint32_t sum = 0;
  if (count == 16) {
    if (!TakeSixteenPieces(line.data(), head, head_sum, record)) return false;
  } else {
    if (!TakeRegularLine(line, count, record + kRecordHeader, sum)) return false;
    std::memcpy(record, &head, 8);
    record[8] = '0';
    PutHexByte(record + kRecordHeader + 2 * count, 256 - ((head_sum + sum) & 0xFF));
  }
  AnnounceUpperBits(output, address, state.announced);
  WriteLine(output, std::string_view(record, kRecordHeader + 2 * count + 2));
  return true;
}

std::uint64_t RoomInSegment(std::uint32_t address) { return kSegmentSize - (address & 0xFFFF); }

// A data line read pair by pair, in one part or many: its data text (the
// line without its blanks) goes into the record being built, which is
// written once it holds as many bytes as it may, so no more than one
// record is ever held, whatever the line's length.
struct DataLine {
  std::uint64_t written = 0;  // bytes in the records written
  std::uint32_t start = 0;    // the address of the record being built
  std::uint32_t limit = 0;    // the bytes it may hold: at most 255, none across 64 KiB
  std::uint32_t pairs = 0;    // the bytes it holds
  std::uint32_t sum = 0;      // their values, added
  bool half = false;          // a pair's first character is held in high
  char high = 0;
};

void BeginRecord(DataLine& line, std::uint32_t address) {
  line.start = address;
  line.limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxRecordBytes, RoomInSegment(address)));
  line.pairs = 0;
  line.sum = 0;
}

// Writes the record being built, whose data stand behind its header in
// the record storage, and begins the next.
void WriteBuiltRecord(LineFile& output, DataLine& line, LoopState& state) {
  char* const record = state.record.data();
  const std::uint32_t count = line.pairs;
  const std::uint32_t address = line.start;
  const std::uint64_t head = RecordHead(count, address);
  std::memcpy(record, &head, 8);
  record[8] = '0';
  const std::uint32_t sum = line.sum + count + ((address >> 8) & 0xFF) + (address & 0xFF);
  char* const end = PutHexByte(record + kRecordHeader + 2 * count, 256 - (sum & 0xFF));
  AnnounceUpperBits(output, address, state.announced);
  WriteLine(output, std::string_view(record, static_cast<std::size_t>(end - record)));
  line.written += count;
  BeginRecord(line, address + count);
}

// A pair that is not two hexadecimal digits fails naming its last wrong
// character; rare, so kept out of the hot path.
[[gnu::cold, gnu::noinline]] void RaiseBadPair(char high, char low) {
  const bool low_wrong = kHexDigits.value[static_cast<unsigned char>(low)] < 0;
  RaiseConvertError(std::string_view(low_wrong ? &low : &high, 1));
}

// Adds a pair of two digits, of these values, to the record being built,
// and writes the record once it is full.
inline void AddPair(LineFile& output, DataLine& line, LoopState& state, const char* pair, int high, int low) {
  std::memcpy(state.record.data() + kRecordHeader + 2 * line.pairs, pair, 2);
  line.sum += static_cast<std::uint32_t>(high * 16 + low);
  if (++line.pairs == line.limit) WriteBuiltRecord(output, line, state);
}

int DigitValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

// Takes the next characters of a data line. Hot path: pieces of two
// digits and a blank are taken three characters at a time; any other
// character one by one, blanks dropped, each pair checked as it is
// complete.
void AddDataText(LineFile& output, DataLine& line, LoopState& state, TextLine part) {
  const char* p = part.data();
  const char* const end = p + part.size();
  while (p != end) {
    if (!line.half) {
      for (; end - p >= 3 && p[2] == ' '; p += 3) {
        const int high = DigitValue(p[0]);
        const int low = DigitValue(p[1]);
        if ((high | low) < 0) break;
        AddPair(output, line, state, p, high, low);
      }
      if (p == end) break;
    }
    const char c = *p++;
    if (c == ' ') continue;
    if (!line.half) {
      line.high = c;
      line.half = true;
      continue;
    }
    line.half = false;
    const char pair[2] = {line.high, c};
    const int high = DigitValue(pair[0]);
    const int low = DigitValue(pair[1]);
    if ((high | low) < 0) RaiseBadPair(pair[0], pair[1]);
    AddPair(output, line, state, pair, high, low);
  }
}

// The end of a data line: a character left over after its pairs fails as
// an empty field; else its last record is written, which is the line's
// only record, of count 0, when it holds no data.
void EndDataLine(LineFile& output, DataLine& line, LoopState& state, ConversionStats& stats) {
  if (line.half) RaiseConvertError({});
  if (line.pairs > 0 || line.written == 0) WriteBuiltRecord(output, line, state);
  state.address += static_cast<std::uint32_t>(line.written);
  CountUp(stats.BytesConverted, static_cast<std::uint32_t>(line.written));
}

// One data line, its count N the number of its pairs, split where a
// record would cross 64 KiB or hold more than 255 bytes. A line that does
// not lie whole in the buffer is read in parts.
void ConvertDataLine(LineFile& source, LineFile& output, TextLine head, LoopState& state,
                     ConversionStats& stats) {
  if (!source.line_open) {
    const std::uint64_t count = (head.size() + 1) / 3;  // when its pieces have single blanks between them
    if (WriteRegularRecord(output, head, count, state)) {
      state.address += static_cast<std::uint32_t>(count);
      CountUp(stats.BytesConverted, static_cast<std::uint32_t>(count));
      return;
    }
  }
  DataLine line;
  BeginRecord(line, state.address);
  for (TextLine part = head;; part = ReadLinePart(source)) {
    AddDataText(output, line, state, part);
    if (!source.line_open) break;
  }
  EndDataLine(output, line, state, stats);
}

// The address of an address line too long to be held: everything after
// the "@", read in parts.
[[gnu::noinline]] std::uint32_t LongAddress(LineFile& source, TextLine head) {
  HexField field;
  AddToHexField(field, head.substr(1));
  while (source.line_open) AddToHexField(field, ReadLinePart(source));
  return static_cast<std::uint32_t>(RequiredHexFieldValue(field));
}

}  // namespace

std::string RemoveSpaces(std::string_view text) {
  std::string rest(text);
  std::erase(rest, ' ');
  return rest;
}

std::string RecordChecksum(std::string_view record) {
  std::string checksum;
  if (record.empty()) return "00";
  AppendHex(checksum, (256 - PairSum(record.substr(1))) & 0xFF, 2);
  return checksum;
}

void ConvertTiTxtToHex(LineFile& source, LineFile& output, ConversionStats& stats) {
  stats = {};
  LoopState state;
  // a whole record, and the seven bytes the blocks of a regular line store past its digits
  state.record.resize(kRecordHeader + 2 * kMaxRecordBytes + 2 + 7);
  while (!AtEnd(source)) {
    const TextLine line = ReadLine(source);
    if (line.empty()) continue;
    if (line[0] == 'q' || line[0] == 'Q') {
      WriteLine(output, kEndRecord);
      return;
    }
    if (line[0] == '@') {
      state.address = source.line_open ? LongAddress(source, line)
                                        : static_cast<std::uint32_t>(RequiredHexToInt(line.substr(1)));
      CountUp(stats.AddressRanges, 1);
      continue;
    }
    ConvertDataLine(source, output, line, state, stats);
  }
  WriteLine(output, kEndRecord);
}
