// The conversion loop of lusivo. Each TI-TXT data line becomes one Intel
// HEX data record (several where it crosses 64 KiB or holds more than 255
// bytes); its bytes are copied as the characters they are.
#include "lusivo/convert_titxt_to_hex.h"

#include <algorithm>
#include <cstring>

#include "lusivo/line_kernels.h"
#include "shell/hex.h"
#include "shell/kernels.h"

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

// The two upper-case hexadecimal digits of every byte, as AppendHex writes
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


const RegularLineKernels& g_line_kernels = ChooseKernels(VectorRegularLineKernels(), kPlainRegularLineKernels);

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

// Puts the head of a record and its checksum around its count data bytes
// (their digits behind the head, their values adding up to data_sum);
// gives the record's length.
std::size_t CloseRecord(char* record, std::uint32_t count, std::uint32_t address, std::uint32_t data_sum) {
  const std::uint64_t head = RecordHead(count, address);
  std::memcpy(record, &head, 8);
  record[8] = '0';
  const std::uint32_t sum = data_sum + count + ((address >> 8) & 0xFF) + (address & 0xFF);
  return static_cast<std::size_t>(PutHexByte(record + kRecordHeader + 2 * count, 256 - (sum & 0xFF)) - record);
}

// The hot path of the loop: a data line of six to 255 pieces of two
// hexadecimal digits with single blanks, not crossing 64 KiB, is tested,
// summed and closed up in blocks and becomes one record. False for any
// other line, which is left to the general way.
bool WriteRegularRecord(LineFile& output, TextLine line, std::uint64_t count, LoopState& state) {
  const std::uint32_t address = state.address;
  if (count < 6 || line.size() + 1 != 3 * count || count > kMaxRecordBytes ||
      (address & 0xFFFF) + count > kSegmentSize)
    return false;
  char* const record = state.record.data();
  std::uint32_t sum = 0;
  if (!g_line_kernels.take_regular_line(line, count, record + kRecordHeader, sum)) return false;
  const std::size_t size = CloseRecord(record, static_cast<std::uint32_t>(count), address, sum);
  AnnounceUpperBits(output, address, state.announced);
  WriteLine(output, std::string_view(record, size));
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
  const std::size_t size = CloseRecord(record, count, address, line.sum);
  AnnounceUpperBits(output, address, state.announced);
  WriteLine(output, std::string_view(record, size));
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

// Runs of the commonest line, taken straight from the source's buffer and
// built as their records straight in the output's: sixteen pieces with
// single blanks between them and the line end right behind, whose record
// neither crosses 64 KiB nor needs other upper address bits. The run ends,
// having done nothing with it, at the first line that is not such a line
// or finds no room, which goes the general way.
void ConvertRegularLines(LineFile& source, LineFile& output, LoopState& state, ConversionStats& stats) {
  constexpr std::uint32_t kPieces = 16;
  constexpr std::size_t kLine = 3 * kPieces - 1;
  // the record, its CR LF, and what the kernel may store behind its digits
  constexpr std::ptrdiff_t kRoom = kRecordHeader + 2 * kPieces + 7;
  InPlaceRun run = BeginInPlace(source, output);
  // A text of other lines fails here at each line, before any set-up.
  if (run.read_end - run.read < static_cast<std::ptrdiff_t>(kLine + 2) || LineEndAfter(run, kLine) == 0) return;
  std::uint32_t address = state.address;
  const std::uint32_t upper = state.announced;
  while (run.read_end - run.read >= static_cast<std::ptrdiff_t>(kLine + 2) && run.write_end - run.write >= kRoom &&
         (address & 0xFFFF) <= kSegmentSize - kPieces && address >> 16 == upper) {
    const std::size_t line_end = LineEndAfter(run, kLine);
    if (line_end == 0) break;
    char* const out = run.write;
    std::uint32_t sum = 0;
    if (!g_line_kernels.take_regular_line(TextLine(run.read, kLine), kPieces, out + kRecordHeader, sum)) break;
    const std::size_t size = CloseRecord(out, kPieces, address, sum);
    out[size] = '\r';
    out[size + 1] = '\n';
    run.write += size + 2;
    run.read += kLine + line_end;
    ++run.lines;
    address += kPieces;
  }
  EndInPlace(source, output, run);
  state.address = address;
  CountUp(stats.BytesConverted, static_cast<std::uint32_t>(kPieces * run.lines));
}

// What kind of line the parts read so far belong to.
enum class LineKind { None, Address, Data };

// The line being read, in one part or many: an address line's field is
// added up as it comes, a data line's pairs go into records as they come.
struct OpenLine {
  LineKind kind = LineKind::None;
  HexField address;
  DataLine data;
};

// The first part of a line. A data line that lies whole in the buffer goes
// the regular way when it can: its count N the number of its pairs, when
// its pieces have single blanks between them.
void BeginLine(LineFile& output, OpenLine& open, const LinePart& part, LoopState& state, ConversionStats& stats) {
  const TextLine text = part.text;
  if (text[0] == '@') {
    open.kind = LineKind::Address;
    open.address = {};
    AddToHexField(open.address, text.substr(1));
    return;
  }
  const std::uint64_t count = (text.size() + 1) / 3;
  if (part.line_ends && WriteRegularRecord(output, text, count, state)) {
    state.address += static_cast<std::uint32_t>(count);
    CountUp(stats.BytesConverted, static_cast<std::uint32_t>(count));
    return;
  }
  open.kind = LineKind::Data;
  open.data = {};
  BeginRecord(open.data, state.address);
  AddDataText(output, open.data, state, text);
}

// The end of a line: an address line sets the address, a data line
// writes its last record, split where a record would cross 64 KiB or hold
// more than 255 bytes.
void EndLine(LineFile& output, OpenLine& open, LoopState& state, ConversionStats& stats) {
  if (open.kind == LineKind::Address) {
    state.address = static_cast<std::uint32_t>(RequiredHexFieldValue(open.address));
    CountUp(stats.AddressRanges, 1);
  } else if (open.kind == LineKind::Data) {
    EndDataLine(output, open.data, state, stats);
  }
  open.kind = LineKind::None;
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

// Each line is read in the parts the reader gives; a line that lies whole
// in the buffer is one part.
void ConvertTiTxtToHex(LineFile& source, LineFile& output, ConversionStats& stats) {
  stats = {};
  LoopState state;
  // a whole record, and the seven bytes the blocks of a regular line store past its digits
  state.record.resize(kRecordHeader + 2 * kMaxRecordBytes + 2 + 7);
  OpenLine open;
  for (LinePart part;;) {
    ConvertRegularLines(source, output, state, stats);
    if (!NextLinePart(source, part)) break;
    if (open.kind == LineKind::None) {
      if (part.text.empty()) continue;  // an empty line; only the last part of a line can be empty
      const char first = part.text[0];
      if (first == 'q' || first == 'Q') {
        WriteLine(output, kEndRecord);
        return;
      }
      BeginLine(output, open, part, state, stats);
    } else if (open.kind == LineKind::Address) {
      AddToHexField(open.address, part.text);
    } else {
      AddDataText(output, open.data, state, part.text);
    }
    if (part.line_ends) EndLine(output, open, state, stats);
  }
  WriteLine(output, kEndRecord);
}
