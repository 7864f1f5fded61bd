// The conversion loop of rakemo. Records are read at fixed character
// positions; data bytes are copied as the two characters they are.
#include "rakemo/convert_hex_to_titxt.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "rakemo/piece_kernels.h"
#include "shell/hex.h"
#include "shell/kernels.h"

namespace {

constexpr std::size_t kMinRecordLength = 10;
// Start code, count, address, type, at most 255 data pieces and the
// checksum: all of a record that is ever read, 521 characters. What stands
// behind them on a line is dropped as it is read.
constexpr std::size_t kMaxRecordLength = 11 + 2 * 255;
constexpr std::size_t kFullDataLine = 47;  // 16 pieces of two characters and their blanks

// The data line being built: pieces each followed by one blank. It never
// holds more than 46 characters plus one piece before it is written; runs
// of pieces are put only where they fit before it is full, and a run of
// eight may write two spare bytes behind itself. A record of sixteen
// pieces may be put whole behind fifteen (with its spare bytes), for the
// full line to be written from the front and the rest moved there.
struct PendingDataLine {
  alignas(16) char text[2 * (kFullDataLine + 1)];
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

const PieceKernels& g_piece_kernels = ChooseKernels(VectorPieceKernels(), kPlainPieceKernels);

// The failure of the first piece of data that is not two hexadecimal
// digits, naming its last wrong character: rare, so kept out of the hot
// path.
[[gnu::cold, gnu::noinline]] void RaiseBadPiece(const char* data, std::size_t pieces) {
  for (std::size_t i = 0; i < 2 * pieces; i += 2) {
    if (kHexDigits.value[static_cast<unsigned char>(data[i + 1])] < 0) RaiseConvertError({data + i + 1, 1});
    if (kHexDigits.value[static_cast<unsigned char>(data[i])] < 0) RaiseConvertError({data + i, 1});
  }
}

// Appends the pieces of one data record in runs that end where the data
// line is full, each checked as it is put: a run with a wrong piece fails
// before it is written. The commonest record, sixteen pieces that make a
// whole data line of their own, is written at once: this saves a tenth of
// the instructions of a usual image.
void AppendPieces(LineFile& output, PendingDataLine& pending, const char* data, std::int32_t count,
                  ConversionStats& stats) {
  if (count <= 0) return;
  if (pending.size == 0 && count == 16) {
    if (!g_piece_kernels.put_pieces(pending.text, data, 16)) RaiseBadPiece(data, 16);
    WriteLine(output, std::string_view(pending.text, kFullDataLine));
    CountUp(stats.BytesConverted, 16);
    return;
  }
  const auto pieces = static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < pieces;) {
    const std::size_t room = (kFullDataLine + 2 - pending.size) / 3;  // pieces until it is full
    const std::size_t run = std::min(pieces - i, room);
    if (!g_piece_kernels.put_pieces(pending.text + pending.size, data + 2 * i, run))
      RaiseBadPiece(data + 2 * i, run);
    pending.size += 3 * run;
    i += run;
    if (pending.size >= kFullDataLine) FlushPending(output, pending);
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

// What the loop keeps from record to record.
struct RecordLoop {
  std::int64_t expected_address = -1;
  AddressBase base;  // from the last extended segment or linear address record
  PendingDataLine pending;
};

// One record, the first characters of its line (at most kMaxRecordLength).
// False after the end record.
bool ConvertRecord(LineFile& output, TextLine line, RecordLoop& loop, ConversionStats& stats) {
  if (line.size() < kMinRecordLength) return true;
  if (line[0] != ':') RaiseConvertError(line.substr(0, 1));  // no Intel HEX record
  const TextLine type = line.substr(7, 2);
  if (type != "00") {  // data, the commonest type, passes one test
    if (type == "01") {
      WriteEndLine(output, loop.pending);
      return false;
    }
    if (type == "02" || type == "04") {
      const std::int64_t value = RequiredHexToInt(line.substr(9, 4));
      loop.base = type == "02" ? AddressBase{value * 16, true} : AddressBase{value * 65536, false};
      return true;
    }
    if (type == "03" || type == "05") return true;  // start addresses hold no data
  }

  const RecordFields fields = ReadRecordFields(line);
  const std::int64_t address = loop.base.value + fields.address;
  if (address != loop.expected_address) {
    FlushPending(output, loop.pending);
    WriteAddressLine(output, line.substr(3, 4), fields.address_digits, address, loop.base.value);
    CountUp(stats.AddressRanges, 1);
  }
  const std::int32_t count = Count(line, fields);
  RequireWholeRecord(line, count);
  loop.expected_address = AppendRecord(output, loop.pending, line.data() + kMinRecordLength - 1, fields.address,
                                       count, loop.base, stats);
  return true;
}

// The first nine characters of the record a run takes next, as an
// upper-case writer gives them: ":10", the address field of offset, "00".
// A record that begins with them goes on the range without its fields
// being read digit by digit. The first eight are held as one word, which
// stays in a register: a byte stored into memory and read back within a
// wider load would stall each record.
struct RecordHead {
  std::uint64_t first_eight;  // the ninth is always '0'
};

constexpr char kUpperDigits[] = "0123456789ABCDEF";
// Where the third digit of the address lies in the word.
constexpr int kThirdDigitShift = std::endian::native == std::endian::little ? 40 : 16;

RecordHead RecordHeadAt(std::int64_t offset) {
  char text[8] = {':', '1', '0', 0, 0, 0, 0, '0'};
  for (int i = 0; i < 4; ++i) text[3 + i] = kUpperDigits[(offset >> (12 - 4 * i)) & 0xF];
  RecordHead head;
  std::memcpy(&head.first_eight, text, 8);
  return head;
}

// The head at offset, sixteen on from the last: only the third digit of
// the address changes, but where it turns over.
RecordHead HeadSixteenOn(RecordHead head, std::int64_t offset) {
  if ((offset & 0xF0) == 0) return RecordHeadAt(offset);
  const auto digit = static_cast<unsigned char>(kUpperDigits[(offset >> 4) & 0xF]);
  head.first_eight = (head.first_eight & ~(std::uint64_t{0xFF} << kThirdDigitShift)) |
                     std::uint64_t{digit} << kThirdDigitShift;
  return head;
}

bool BeginsAs(const char* p, const RecordHead& head) {
  std::uint64_t first_eight;
  std::memcpy(&first_eight, p, 8);
  return first_eight == head.first_eight && p[8] == '0';
}

// Whether a record that does not begin as head says still is a data
// record of sixteen bytes at offset: its digits in lower case, say.
bool HeadHolds(const char* p, std::int64_t offset) {
  if (std::memcmp(p, ":10", 3) != 0 || std::memcmp(p + 7, "00", 2) != 0) return false;  // count 16, type 00
  const auto digit = [p](std::size_t at) { return kHexDigits.value[static_cast<unsigned char>(p[at])]; };
  const int a3 = digit(3), a2 = digit(4), a1 = digit(5), a0 = digit(6);
  return (a3 | a2 | a1 | a0) >= 0 && (a3 << 12 | a2 << 8 | a1 << 4 | a0) == offset;
}

// Runs of the commonest record, taken straight from the source's buffer
// into the output's: a data record of sixteen pieces, count and address
// fields all digits, that goes on the range being written, with a
// checksum of two bytes other than a line end and its line end right
// behind. Each makes a data line of its own, or fills up the line begun
// and begins the next with as many pieces. The run ends, having done
// nothing with it, at the first line that is not such a record or finds
// no room, which goes the general way.
void ConvertRegularRecords(LineFile& source, LineFile& output, RecordLoop& loop, ConversionStats& stats) {
  constexpr std::size_t kRegularRecord = 11 + 2 * 16;
  constexpr std::ptrdiff_t kRoom = kFullDataLine + 3;  // a data line, its CR LF and a spare byte of the kernel
  InPlaceRun run = BeginInPlace(source, output);
  // An image of other records fails here at each line, before any set-up.
  if (run.read_end - run.read < static_cast<std::ptrdiff_t>(kRegularRecord + 2) || std::memcmp(run.read, ":10", 3) != 0)
    return;
  // The offset in the base that a record must have to go on the range:
  // none goes on it from 64 KiB on.
  std::int64_t offset = loop.expected_address - loop.base.value;
  if (offset < 0 || offset >= kSegmentSize) return;
  // In a segment a record must end within it.
  const std::int64_t last_offset = loop.base.segment ? kSegmentSize - 16 : kSegmentSize - 1;
  RecordHead head = RecordHeadAt(offset);
  PendingDataLine& pending = loop.pending;
  const std::size_t held = pending.size;  // stays: each record takes as many pieces as a line
  static_assert(sizeof pending.text >= 3 * 15 + 3 * 16 + 2);
  while (run.read_end - run.read >= static_cast<std::ptrdiff_t>(kRegularRecord + 2) &&
         run.write_end - run.write >= kRoom && offset <= last_offset) {
    const char* const p = run.read;
    if (!BeginsAs(p, head) && !HeadHolds(p, offset)) break;
    // a checksum byte of 0x1A or less may be a line end: the general way tells
    if (static_cast<unsigned char>(p[kRegularRecord - 2]) <= 0x1A ||
        static_cast<unsigned char>(p[kRegularRecord - 1]) <= 0x1A)
      break;
    const std::size_t line_end = LineEndAfter(run, kRegularRecord);
    if (line_end == 0) break;
    const char* const data = p + kMinRecordLength - 1;
    char* const out = run.write;
    if (held == 0) {
      if (!g_piece_kernels.put_pieces(out, data, 16)) break;
    } else {
      if (!g_piece_kernels.put_pieces(pending.text + held, data, 16)) break;
      CopyShortLine(out, pending.text, kFullDataLine);
      std::memcpy(pending.text, pending.text + kFullDataLine + 1, kFullDataLine + 1);
    }
    out[kFullDataLine] = '\r';
    out[kFullDataLine + 1] = '\n';
    run.write += kFullDataLine + 2;
    run.read += kRegularRecord + line_end;
    ++run.lines;
    offset += 16;
    head = HeadSixteenOn(head, offset);
  }
  EndInPlace(source, output, run);
  loop.expected_address = loop.base.value + offset;
  CountUp(stats.BytesConverted, static_cast<std::uint32_t>(16 * run.lines));
}

// The first characters of a line that comes in parts, as many as a record
// ever reads.
struct HeldRecord {
  char text[kMaxRecordLength];
  std::size_t size = 0;
  bool open = false;  // a line's first parts are held
};

void Hold(HeldRecord& held, TextLine part) {
  const std::size_t taken = std::min(part.size(), kMaxRecordLength - held.size);
  if (taken != 0) std::memcpy(held.text + held.size, part.data(), taken);  // the last part may be empty and null
  held.size += taken;
  held.open = true;
}

}  // namespace

// Each line is read in the parts the reader gives: a line that lies whole
// in the buffer is converted in place, one that comes in more parts from
// its first characters, held as they come.
void ConvertHexToTiTxt(LineFile& source, LineFile& output, ConversionStats& stats) {
  stats = {};
  RecordLoop loop;
  HeldRecord held;
  for (LinePart part;;) {
    ConvertRegularRecords(source, output, loop, stats);
    if (!NextLinePart(source, part)) break;
    TextLine line = part.text;
    if (held.open || !part.line_ends) {
      Hold(held, line);
      if (!part.line_ends) continue;
      line = TextLine(held.text, held.size);
      held.size = 0;
      held.open = false;
    }
    if (!ConvertRecord(output, line.substr(0, kMaxRecordLength), loop, stats)) return;
  }
  WriteEndLine(output, loop.pending);
}
