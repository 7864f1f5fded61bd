// ConvertTiTxtToHex, RemoveSpaces and RecordChecksum: TI-TXT lines in,
// Intel HEX records out. Each case runs the loop on temporary files and
// compares the output bytes and the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lusivo/convert_titxt_to_hex.h"
#include "test_files.h"

using namespace std::literals;

namespace {

using LineList = std::vector<std::string>;
using ByteList = std::vector<unsigned>;

// The Intel HEX end-of-file record that every completed run writes last; the failure cases expect
// it never to appear.
const std::string kEnd = ":00000001FF";

// An Intel HEX record in upper case with its checksum, computed here from
// the values: the low byte of minus the sum of count, address, type and data.
// The count is given apart from the data, for the records of irregular lines.
std::string HexRecord(unsigned count, std::uint32_t address, unsigned type, const ByteList& data) {
  // Sixteen characters hold the eight of count, address and type plus the terminator.
  char field[16];
  // Only the low 16 address bits go in a record; the upper ones are carried by the extended linear
  // address records that Upper builds.
  std::snprintf(field, sizeof field, "%02X%04X%02X", count, address & 0xFFFF, type);
  std::string record = ":"s + field;
  // The checksum sums the two address bytes, not the 16-bit address. Worked example for
  // Data(0xC000, {0xAA}): 1 + 0xC0 + 0x00 + 0 + 0xAA = 363, low byte 107, 0x100 - 107 = 149, so
  // the record is ":01C00000AA95".
  unsigned sum = count + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
  for (const unsigned byte : data) {
    std::snprintf(field, sizeof field, "%02X", byte);
    record += field;
    sum += byte;
  }
  // The final mask turns a low byte of 0 into checksum 00 instead of 0x100. For ":02C000001F1F"
  // the sum is 2 + 0xC0 + 0x1F + 0x1F = 256, which gives "00".
  std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return record + field;
}

// A data record (type 0) whose count is the number of data bytes given.
std::string Data(std::uint32_t address, const ByteList& data) {
  return HexRecord(static_cast<unsigned>(data.size()), address, 0, data);
}

// The extended linear address record announcing the upper 16 address bits.
std::string Upper(unsigned bits) { return HexRecord(2, 0, 4, {bits >> 8, bits & 0xFF}); }

// Repeatable bytes for long lines: byte i is (7i + 3) mod 256, so the list starts 0x03, 0x0A, 0x11
// and goes through many values, letters among them.
ByteList SomeBytes(std::size_t count) {
  ByteList bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned>((i * 7 + 3) & 0xFF));
  return bytes;
}

// Half-open: bytes[from] up to but not including bytes[to].
ByteList Slice(const ByteList& bytes, std::size_t from, std::size_t to) {
  return ByteList(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// A TI-TXT data line as rakemo writes them: two digits per byte, single blanks.
std::string DataLine(const ByteList& bytes) {
  // Example: {0x01, 0xAB} gives "01 AB". Each byte takes three characters, the last two; byte k
  // therefore starts at character 3k, which the failure cases use to put a bad pair at a chosen
  // byte.
  std::string line;
  char digits[4];
  for (const unsigned byte : bytes) {
    if (!line.empty()) line += ' ';
    std::snprintf(digits, sizeof digits, "%02X", byte);
    line += digits;
  }
  return line;
}

// One run that must complete: its source lines, the records expected in the output, and the
// expected BytesConverted and AddressRanges.
struct Case {
  std::string name;
  LineList source;  // each line ends with CR LF
  LineList output;
  // Counts every byte put in a record, across all data lines, including those before the first
  // address line.
  int bytes;
  int ranges;
};

// Built at run time because several cases need long byte lists and lines made from them.
std::vector<Case> Cases() {
  const ByteList b300 = SomeBytes(300);
  const ByteList b600 = SomeBytes(600);
  return {
      // The worked examples.
      {"two address lines and an end line",
       {"@1100", "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", "11 12 13 14", "@FFFE", "00 11", "q"},
       {":101100000102030405060708090A0B0C0D0E0F1057", ":041110001112131491", ":02FFFE000011F0", kEnd},
       22, 2},
      {"data before the first address line, an empty line, no end line",
       {"A5 5A", "", "@2000", "FF"}, {":02000000A55AFF", ":01200000FFE0", kEnd}, 3, 1},
      {"irregular spacing, a space at the end of a line, lines after the end line",
       {"@E000", "0102 03", "01   02   03", "AB CD ", "q", "@1234", "55"},
       {Data(0xE000, {1, 2, 3}), Data(0xE003, {1, 2, 3}), Data(0xE006, {0xAB, 0xCD}), kEnd}, 8, 1},
      {"pairs that sum to a multiple of 256", {"@C000", "1F 1F", "q"}, {":02C000001F1F00", kEnd}, 2, 1},

      // Line kinds and counts.
      {"empty file", {}, {kEnd}, 0, 0},
      {"an end line alone", {"q"}, {kEnd}, 0, 0},
      {"nothing after the first end line is read", {"q", "q", "zz"}, {kEnd}, 0, 0},
      {"no address line, no end line", {"12 34"}, {":020000001234B8", kEnd}, 2, 0},
      {"an address line without data still counts", {"@C000", "@D000", "12 34", "q"}, {":02D000001234E8", kEnd}, 2, 2},
      {"the same address twice counts twice", {"@C000", "@C000", "AA"}, {Data(0xC000, {0xAA}), kEnd}, 1, 2},
      {"lines of one and two spaces give records of count 0",
       {"@C000", " ", "  ", "q"}, {":00C0000040", ":00C0000040", kEnd}, 0, 1},
      {"the running address grows by the count of each line",
       {"@C000", " ", "  ", "AA", "BB"}, {":00C0000040", ":00C0000040", Data(0xC000, {0xAA}), Data(0xC001, {0xBB}), kEnd},
       2, 1},
      {"quit is an end line", {"@C000", "quit", "55"}, {kEnd}, 0, 1},
      {"lower-case data keep their case", {"@C000", "0a 0b", "q"}, {":02C000000a0b29", kEnd}, 2, 1},
      {"an upper-case Q is an end line", {"@C000", "AA", "Q", "BB"}, {Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"so is a line beginning with Q", {"Quit", "BB"}, {kEnd}, 0, 0},
      {"two spaces after the last byte keep the count",
       {"@C000", "AA BB  "}, {Data(0xC000, {0xAA, 0xBB}), kEnd}, 2, 1},
      {"three spaces after the last byte keep the count",
       {"@C000", "AA BB   "}, {Data(0xC000, {0xAA, 0xBB}), kEnd}, 2, 1},
      {"the count is the number of pairs: pieces without blanks",
       {"@1000", "0102"}, {Data(0x1000, {1, 2}), kEnd}, 2, 1},
      {"blanks anywhere, also inside a piece, before and after",
       {"@1000", "  0 1 02    0304 ", "A B"}, {Data(0x1000, {1, 2, 3, 4}), Data(0x1004, {0xAB}), kEnd}, 5, 1},
      {"a trailing blank after a piece does not count", {"AB   "}, {Data(0, {0xAB}), kEnd}, 1, 0},
      {"a full line of pieces with a blank after it",
       {"@C000", DataLine(SomeBytes(16)) + " "}, {Data(0xC000, SomeBytes(16)), kEnd}, 16, 1},

      // The address is the whole field after the @.
      {"a five-digit address", {"@10000", "AA", "q"}, {Upper(1), Data(0x0000, {0xAA}), kEnd}, 1, 1},
      {"the fifth digit counts", {"@C0001", "AA", "q"}, {Upper(0xC), Data(0x0001, {0xAA}), kEnd}, 1, 1},
      {"a blank after the @ is trimmed", {"@ C000", "AA"}, {Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"a blank at the end is trimmed", {"@C000 ", "AA"}, {Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"tabs around the field are trimmed", {"@\tC000\t", "AA"}, {Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"a leading zero", {"@0C000", "AA"}, {Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"a lower-case address", {"@c000", "AA"}, {Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"a lower-case five-digit address and data", {"@1c400", "aa"}, {Upper(1), ":01C40000aa91", kEnd}, 1, 1},
      {"the top of the address space", {"@FFFFFFFF", "AA", "q"}, {Upper(0xFFFF), Data(0xFFFF, {0xAA}), kEnd}, 1, 1},
      {"the running address wraps at 2 to the 32",
       {"@FFFFFFFF", "AA BB", "q"},
       {Upper(0xFFFF), Data(0xFFFF, {0xAA}), ":020000040000FA", Data(0x0000, {0xBB}), kEnd}, 2, 1},

      // Extended linear addresses.
      {"a record of count 0 is announced too", {"@10000", " ", "q"}, {Upper(1), ":0000000000", kEnd}, 0, 1},
      {"coming back below 0x10000 announces 0",
       {"@10000", "AA", "@C000", "BB", "q"},
       {Upper(1), Data(0x0000, {0xAA}), ":020000040000FA", Data(0xC000, {0xBB}), kEnd}, 2, 2},
      {"the same upper bits are announced once",
       {"@10000", "AA", "@10010", "BB", "@1FFFF", "CC"},
       {Upper(1), Data(0x0000, {0xAA}), Data(0x0010, {0xBB}), Data(0xFFFF, {0xCC}), kEnd}, 3, 3},
      {"address lines alone announce nothing",
       {"@10000", "@20000", "@10000", "AA", "@30000", "q"}, {Upper(1), Data(0x0000, {0xAA}), kEnd}, 1, 4},
      {"a line crossing 0x10000 becomes two records",
       {"@FFFE", "01 02 03 04", "05", "q"},
       {Data(0xFFFE, {1, 2}), Upper(1), Data(0x0000, {3, 4}), Data(0x0002, {5}), kEnd}, 5, 1},
      {"a line ending at 0x10000 stays one record; the next line is announced",
       {"@FFFE", "01 02", "03"}, {Data(0xFFFE, {1, 2}), Upper(1), Data(0x0000, {3}), kEnd}, 3, 1},
      {"a line of 255 bytes is one record",
       {"@C000", DataLine(Slice(b300, 0, 255))}, {Data(0xC000, Slice(b300, 0, 255)), kEnd}, 255, 1},
      {"a line of 256 bytes is two records",
       {"@C000", DataLine(Slice(b300, 0, 256))},
       {Data(0xC000, Slice(b300, 0, 255)), Data(0xC0FF, Slice(b300, 255, 256)), kEnd}, 256, 1},
      {"a line of 600 bytes is records of 255, 255 and 90",
       {"@C000", DataLine(b600), "AA"},
       {Data(0xC000, Slice(b600, 0, 255)), Data(0xC0FF, Slice(b600, 255, 510)), Data(0xC1FE, Slice(b600, 510, 600)),
        Data(0xC258, {0xAA}), kEnd},
       601, 1},
      {"a long line crossing 0x10000 splits at both rules",
       {"@FF80", DataLine(b300)},
       {Data(0xFF80, Slice(b300, 0, 128)), Upper(1), Data(0x0000, Slice(b300, 128, 300)), kEnd}, 300, 1},
      {"an irregular line split at 0x10000",
       {"@FFFF", "0102 03"}, {Data(0xFFFF, {0x01}), Upper(1), Data(0x0000, {0x02, 0x03}), kEnd}, 3, 1},
      {"an irregular line ending at 0x10000 stays one record",
       {"@FFFF", "01    "}, {Data(0xFFFF, {0x01}), kEnd}, 1, 1},
  };
}

// Each case runs with the programs' buffer sizes; the output must match byte for byte, and no
// failure may be raised.
TEST(ConvertTiTxtToHex, Cases) {
  for (const Case& c : Cases()) {
    const LoopRun result = RunLoop(ConvertTiTxtToHex, Lines(c.source));
    EXPECT_FALSE(result.failed) << c.name << ": " << result.message;
    EXPECT_EQ(result.output, Lines(c.output)) << c.name;
    EXPECT_EQ(result.stats.BytesConverted, c.bytes) << c.name;
    EXPECT_EQ(result.stats.AddressRanges, c.ranges) << c.name;
  }
}

// Both runs must give the same records as CR LF would, including the case of the lower-case data
// and a trailing blank before each line end.
TEST(ConvertTiTxtToHex, LineEndsAsToolsWriteThem) {
  // LF alone, a blank before each line end, lower case, a final q without
  // a line end; and the same with CR alone.
  const std::string expected = Lines({Data(0xC000, {0xAA, 0xBB}), ":02C002000a0b27", kEnd});
  // The last "q" has no line end after it and must still end the source.
  EXPECT_EQ(RunLoop(ConvertTiTxtToHex, "@c000\nAA BB \n0a 0b \nq").output, expected);
  EXPECT_EQ(RunLoop(ConvertTiTxtToHex, "@c000\rAA BB \r0a 0b \rq").output, expected);
  // A Ctrl-Z ends the source like its end, and the end record follows.
  EXPECT_EQ(RunLoop(ConvertTiTxtToHex, "@C000\r\nAA BB\r\n\x1A" "CC\r\nq\r\n").output,
            Lines({Data(0xC000, {0xAA, 0xBB}), kEnd}));
}

// A run that must fail: the reason shown on failure, the source, the records written before the
// failure, the failure's message and the counts the loop reached.
struct BadCase {
  std::string why;
  LineList source;
  LineList output;  // written before the failure; never an end record
  std::string message;
  int bytes;
  int ranges;
};

// bad_tail is a 300-byte data line with byte 260 made "zz". At three characters per byte that is
// character 780; the first record holds bytes 0 to 254, so the bad pair falls in the second
// record. The expected output is the first record alone, and the case expects BytesConverted 0
// even so.
std::vector<BadCase> BadCases() {
  const ByteList b300 = SomeBytes(300);
  std::string bad_tail = DataLine(b300);
  bad_tail.replace(3 * 260, 2, "zz");  // byte 260, in the line's second record
  return {
      {"a character after the address", {"@C000x"}, {}, NotAnIntegerMessage("x"), 0, 0},
      {"a character after a blank after the address", {"@C000 x"}, {}, NotAnIntegerMessage("x"), 0, 0},
      {"a blank inside the address", {"@C0 00"}, {}, NotAnIntegerMessage(" "), 0, 0},
      {"g is no digit", {"@g000"}, {}, NotAnIntegerMessage("g"), 0, 0},
      {"an @ alone, before it is counted", {"@"}, {}, NotAnIntegerMessage(""), 0, 0},
      {"an @ and blanks", {"@  \t"}, {}, NotAnIntegerMessage(""), 0, 0},
      {"an @ alone after data", {"@C000", "AA", "@"}, {Data(0xC000, {0xAA})}, NotAnIntegerMessage(""), 1, 1},
      {"a blank before the @ makes a data line whose checksum reads @C",
       {" @C000"}, {}, NotAnIntegerMessage("@"), 0, 0},
      {"a letter in the data", {"@C000", "1g", "q"}, {}, NotAnIntegerMessage("g"), 0, 1},
      {"the failing record is not written, nor an end record",
       {"@C000", "11", "zz", "q"}, {":01C00000112E"}, NotAnIntegerMessage("z"), 1, 1},
      {"a failure in the second record of a long line",
       {"@C000", bad_tail}, {Data(0xC000, Slice(b300, 0, 255))}, NotAnIntegerMessage("z"), 0, 1},

      // The data text, the line without its blanks, is pairs of hexadecimal digits.
      {"a tab is no blank: it is named", {"@C000", "01\t02 03", "q"}, {}, NotAnIntegerMessage("\t"), 0, 1},
      {"a line beginning with a tab", {"\tAA"}, {}, NotAnIntegerMessage("\t"), 0, 0},
      {"a pair of two wrong characters names the second", {"GH"}, {}, NotAnIntegerMessage("H"), 0, 0},
      {"a pair with a wrong first character names it", {"G1"}, {}, NotAnIntegerMessage("G"), 0, 0},
      {"the first wrong pair is named", {"AA G1 XY"}, {}, NotAnIntegerMessage("G"), 0, 0},
      {"pairs are taken without the blanks between them", {"A G1"}, {}, NotAnIntegerMessage("G"), 0, 0},
      {"a wrong character in a full line of pieces", {"@C000", "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE F@"},
       {}, NotAnIntegerMessage("@"), 0, 1},
      {"a wrong character in a line of six pieces", {"00 11 22 33 x4 55"}, {}, NotAnIntegerMessage("x"), 0, 0},
      {"a character left over after the pairs", {"@C000", "AA B"}, {}, NotAnIntegerMessage(""), 0, 1},
      {"a line of one character", {"@C000", "A", "q"}, {}, NotAnIntegerMessage(""), 0, 1},
      {"a character left over is not read", {"AA G"}, {}, NotAnIntegerMessage(""), 0, 0},
      {"a lone last character after a split at 0x10000", {"@FFFF", "0 1 2"}, {Data(0xFFFF, {0x01})},
       NotAnIntegerMessage(""), 0, 1},
      {"a full record is written before the character left over",
       {"@C000", DataLine(Slice(b300, 0, 255)) + " 7"}, {Data(0xC000, Slice(b300, 0, 255))}, NotAnIntegerMessage(""),
       0, 1},
  };
}

// Unlike the completed cases, the output must never end with kEnd, since the loop is left through
// the failure.
TEST(ConvertTiTxtToHex, Failures) {
  for (const BadCase& c : BadCases()) {
    const LoopRun result = RunLoop(ConvertTiTxtToHex, Lines(c.source));
    EXPECT_TRUE(result.failed) << c.why;
    EXPECT_EQ(result.message, c.message) << c.why;
    EXPECT_EQ(result.output, Lines(c.output)) << c.why;
    EXPECT_EQ(result.stats.BytesConverted, c.bytes) << c.why;
    EXPECT_EQ(result.stats.AddressRanges, c.ranges) << c.why;
  }
}

// Each of the four lines is tried with every byte value in two places, giving up to 4 × 2 × 256
// runs, all at @C000.
TEST(ConvertTiTxtToHex, EveryByteIsTestedAlikeOnEveryWay) {
  // A line of sixteen pieces, one of six, one of three and one with a blank
  // at its end each take their own way through the loop: every byte value,
  // as the first character of the line and as the last of its pieces, is
  // taken exactly when it is a hexadecimal digit. Blanks, line ends and
  // Ctrl-Z are left out, and the characters that make a line an address or
  // end line are not put first.
  const ByteList sixteen = SomeBytes(16);
  // Sixteen, six and three pieces, and sixteen with a trailing blank, are the line shapes the
  // comment above names as taking their own ways.
  const std::string lines[] = {DataLine(sixteen), DataLine(Slice(sixteen, 0, 6)), DataLine(Slice(sixteen, 0, 3)),
                               DataLine(sixteen) + " "};
  for (const std::string& line : lines)
    for (int byte = 0; byte < 256; ++byte) {
      // These bytes would change the line's shape (a blank or a line end) or cut the source
      // (Ctrl-Z) rather than test a digit.
      if (byte == ' ' || byte == '\r' || byte == '\n' || byte == 0x1A) continue;
      const bool digit = std::isxdigit(byte) != 0;
      for (const bool last : {false, true}) {
        // Put first, @ would make an address line and q or Q an end line, so these are only tried
        // as the last character.
        if (!last && (byte == '@' || byte == 'q' || byte == 'Q')) continue;
        std::string changed = line;
        // find_last_not_of(' ') hits the last digit of the last piece even on the line with a
        // trailing blank.
        changed[last ? line.find_last_not_of(' ') : 0] = static_cast<char>(byte);
        const LoopRun result = RunLoop(ConvertTiTxtToHex, Lines({"@C000", changed}));
        // A non-digit must fail and name exactly that one character, whichever way the line takes.
        EXPECT_EQ(result.failed, !digit) << changed << ", byte " << byte;
        if (!digit) {
          EXPECT_EQ(result.message, NotAnIntegerMessage(std::string(1, static_cast<char>(byte)))) << changed;
        }
      }
    }
}

// ---- Lines longer than what is gathered whole ----

// The records of a data line of count bytes from address on, by the rules
// of the format: at most 255 bytes each, none across a 64 KiB boundary,
// the upper address bits announced where they change. The records take
// the bytes of data in turn, as far as they reach; the last takes all that
// are left.
void AddSplitRecords(LineList& records, std::uint32_t& announced, std::uint32_t address, std::size_t count,
                     const ByteList& data) {
  // Splits a line the way the format requires. Example: address 0xFFF0, count 100000. The first k
  // is min(100000, 255, 16) = 16; the address then reaches 0x10000, so Upper(1) is pushed before
  // the next record of 255.
  std::size_t at = 0;
  do {
    // The three limits: what is left of the line, the 255-byte record maximum, and the bytes left
    // before the next 64 KiB boundary.
    const std::size_t k = std::min<std::size_t>({count - at, 255, 0x10000 - (address & 0xFFFF)});
    // announced is shared with the caller, so a later line in the same range announces nothing
    // new.
    if (address >> 16 != announced) {
      announced = address >> 16;
      records.push_back(Upper(announced));
    }
    // When data is shorter than count, as for irregular lines, later records start past its end;
    // from is clamped so their slice is empty rather than out of range.
    const std::size_t from = std::min(at, data.size());
    // The last record takes every remaining byte of data, whatever k says.
    const std::size_t to = at + k == count ? data.size() : std::min(at + k, data.size());
    records.push_back(HexRecord(static_cast<unsigned>(k), address, 0, Slice(data, from, to)));
    at += k;
    address += static_cast<std::uint32_t>(k);
  } while (at < count);
}

// The records of one data line followed by the end record.
LineList SplitRecords(std::uint32_t address, std::size_t count, const ByteList& data) {
  LineList records;
  // Starts at 0, so an address below 0x10000 announces nothing, as in the hand-written cases.
  std::uint32_t announced = 0;
  AddSplitRecords(records, announced, address, count, data);
  records.push_back(kEnd);
  return records;
}

// Concatenates the parts in order.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// The pieces of the bytes closed up, without blanks.
std::string DigitText(const ByteList& bytes) {
  std::string line = DataLine(bytes);
  // Removes every blank, so each byte is two characters: byte k starts at character 2k.
  std::erase(line, ' ');
  return line;
}

// Lines far longer than the buffers. Each case is run below with a 7-byte read buffer and with the
// programs' size.
std::vector<Case> LongLineCases() {
  const ByteList b100k = SomeBytes(100000);
  // 300,000 zeros: padding for address and end lines, long enough to need many read blocks.
  const std::string zeros(300000, '0');
  return {
      {"a line of 100,000 pieces, across two 64 KiB boundaries and in records of 255",
       {"@FFF0", DataLine(b100k), "q"}, SplitRecords(0xFFF0, 100000, b100k), 100000, 1},
      {"the same without blanks", {"@FFF0", DigitText(b100k), "q"}, SplitRecords(0xFFF0, 100000, b100k), 100000, 1},
      {"a line of 300,000 blanks: one record of no data", {"@C000", std::string(300000, ' '), "AA"},
       {":00C0000040", Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"blanks first, then the data text without blanks",
       {"@0000", std::string(150000, ' ') + DigitText(b100k)}, SplitRecords(0, 100000, b100k), 100000, 1},
      {"the data text without blanks first, then blanks",
       {"@0000", DigitText(b100k) + std::string(150000, ' ')}, SplitRecords(0, 100000, b100k), 100000, 1},
      {"a line of 255 pairs in a record, a blank after each character",
       {"@C000", [&] {
          std::string spread;
          for (const char c : DigitText(Slice(b100k, 0, 510))) spread += std::string{c, ' '};
          return spread;
        }()},
       SplitRecords(0xC000, 510, Slice(b100k, 0, 510)), 510, 1},
      {"a long address line: the last eight digits weigh", {"@" + zeros + "1C000", "AA"},
       {Upper(1), Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"a long address line trimmed at both ends", {"@ \t" + zeros + "C000\t ", "AA"},
       {Data(0xC000, {0xAA}), kEnd}, 1, 1},
      {"a long end line", {"@C000", "AA", "q" + zeros}, {Data(0xC000, {0xAA}), kEnd}, 1, 1},
  };
}

// Size 0 makes RunLoop use the programs' buffer size.
TEST(ConvertTiTxtToHex, LongLines) {
  for (const Case& c : LongLineCases())
    for (const std::size_t size : {std::size_t{7}, std::size_t{0}})
      ExpectCompleted(RunLoop(ConvertTiTxtToHex, Lines(c.source), size), Lines(c.output), c.bytes, c.ranges, c.name);
}

// Failures far into lines longer than any buffer. Only the message, output and AddressRanges are
// compared here, not BytesConverted.
TEST(ConvertTiTxtToHex, LongLineFailures) {
  const ByteList b200k = SomeBytes(200000);
  std::string bad_far = DataLine(b200k);
  // Byte 100 × 255 + 7 = 25507 lies in the 101st record. Records of 255 from address 0 cross no 64
  // KiB boundary before byte 25500, so the first 100 records fill exactly 25500 bytes. The case
  // expects the message to name the pair's second character "Z".
  bad_far.replace(3 * (100 * 255 + 7), 2, "zZ");  // in the 101st record
  std::string bad_far_closed = DigitText(b200k);
  // The same byte in the line without blanks, at two characters per byte.
  bad_far_closed.replace(2 * (100 * 255 + 7), 2, "zZ");
  const std::string zeros(300000, '0');
  // The 100 records that must be written before the failure.
  LineList hundred_records = SplitRecords(0, 100 * 255, Slice(b200k, 0, 100 * 255));
  // A failed run writes no end record.
  hundred_records.pop_back();  // no end record
  const BadCase kBad[] = {
      {"a bad pair far into a long line", {"@0000", bad_far}, hundred_records, NotAnIntegerMessage("Z"), 0, 1},
      {"the same without blanks", {"@0000", bad_far_closed}, hundred_records, NotAnIntegerMessage("Z"), 0, 1},
      {"a long address line with a wrong first character", {"@G" + zeros + "C000", "AA"}, {},
       NotAnIntegerMessage("G"), 0, 0},
      {"a long address line with a wrong last character", {"@x" + zeros + "C00g", "AA"}, {},
       NotAnIntegerMessage("g"), 0, 0},
      {"a long address line with a blank inside", {"@" + zeros + " C000", "AA"}, {}, NotAnIntegerMessage(" "), 0,
       0},
      {"a long address line of blanks", {"@" + std::string(300000, ' '), "AA"}, {}, NotAnIntegerMessage(""), 0, 0},
      {"a long line with a character left over", {"@0000", DigitText(Slice(b200k, 0, 100 * 255)) + "   A   "},
       hundred_records, NotAnIntegerMessage(""), 0, 1},
      {"a long line of NUL bytes", {std::string(300000, '\0')}, {}, NotAnIntegerMessage(std::string(1, '\0')), 0, 0},
  };
  // The same checks as in Failures, but without BytesConverted.
  for (const BadCase& c : kBad) {
    const LoopRun result = RunLoop(ConvertTiTxtToHex, Lines(c.source));
    EXPECT_TRUE(result.failed) << c.why;
    EXPECT_EQ(result.message, c.message) << c.why;
    EXPECT_EQ(result.output, Lines(c.output)) << c.why;
    EXPECT_EQ(result.stats.AddressRanges, c.ranges) << c.why;
  }
}

// Expected values: 128 bytes in all, and two ranges from the two address lines.
TEST(ConvertTiTxtToHex, LinesOfSixteenPiecesWhereverABlockEnds) {
  // Lines of sixteen pieces with single blanks are taken from the source's
  // buffer and their records built in the output's; the lines beside them
  // (one that needs other upper address bits, one that crosses 64 KiB,
  // one with a blank behind it) go the general way. Every place where a
  // read block or a written one ends, with each line end, gives the same
  // records.
  const ByteList b = SomeBytes(16 * 8);
  // line(k) is bytes 16k to 16k + 15 of b.
  const auto line = [&b](std::size_t k) { return Slice(b, 16 * k, 16 * k + 16); };
  const LineList source = {"@FFD0",
                           DataLine(line(0)),
                           DataLine(line(1)),
                           DataLine(line(2)),
                           DataLine(line(3)),  // at 10000
                           DataLine(line(4)),
                           "@1FFF8",
                           DataLine(line(5)),  // crosses 64 KiB
                           DataLine(line(6)) + " ",
                           DataLine(line(7)),
                           "q"};
  const ByteList crossing = line(5);
  const std::string expected =
      Lines({Data(0xFFD0, line(0)), Data(0xFFE0, line(1)), Data(0xFFF0, line(2)), Upper(1), Data(0x0000, line(3)),
             Data(0x0010, line(4)), Data(0xFFF8, Slice(crossing, 0, 8)), Upper(2), Data(0x0000, Slice(crossing, 8, 16)),
             Data(0x0008, line(6)), Data(0x0018, line(7)), kEnd});
  // A line of sixteen pieces is 47 characters and its record 43, so the read sizes 44 to 110 and
  // the write sizes 45 to 60 put block ends at changing places within one or two lines and
  // records, for each of the three line ends.
  for (const char* end : {"\r\n", "\n", "\r"})
    for (std::size_t read = 44; read <= 110; ++read)
      for (const std::size_t write : {std::size_t{0}, std::size_t{45}, std::size_t{47}, std::size_t{60}})
        ExpectCompleted(RunLoop(ConvertTiTxtToHex, Lines(source, end), read, write), expected, 128, 2,
                        testing::PrintToString(end) + ", read " + std::to_string(read) + ", write " +
                            std::to_string(write));
  // A Ctrl-Z right behind a line of sixteen pieces ends it and the source.
  const std::string cut = "@C000\r\n" + DataLine(line(0)) + "\r\n" + DataLine(line(1)) + "\x1A" + DataLine(line(2));
  // line(1) is cut by the Ctrl-Z before any line end, and line(2) behind it must be ignored,
  // leaving 32 bytes.
  ExpectCompleted(RunLoop(ConvertTiTxtToHex, cut), Lines({Data(0xC000, line(0)), Data(0xC010, line(1)), kEnd}), 32,
                  1, "Ctrl-Z");
}

// A run through the programs' buffers is the reference; each small buffer must give an equal
// LoopRun: output, counts, and the failure's kind and message.
TEST(ConvertTiTxtToHex, LinesReadInPartsGiveTheRecordsOfWholeLines) {
  // However a line comes in parts, its records are those of the whole
  // line, and so is a failure.
  std::vector<std::string> sources;
  // Every completed and failing case from above is reused as a source.
  for (const Case& c : Cases()) sources.push_back(Lines(c.source));
  for (const BadCase& c : BadCases()) sources.push_back(Lines(c.source));
  const ByteList b600 = SomeBytes(600);
  const std::string blanks(1000, ' ');
  const std::string data = DataLine(b600);
  const std::string digits = DigitText(b600);
  for (const std::string& line : {data, digits, Joined({" ", data, "   "}), Joined({blanks, digits}),
                                  Joined({digits, blanks}), Joined({"0\t", data}),
                                  Joined({"@", std::string(600, '0'), "FFF0 "})})
    for (const char* address : {"@0000", "@FFFE", "@FF00", "@1FFFFF"})
      sources.push_back(Lines({address, line, "@FFF8", DigitText(b600), "1 2 3 4 5"}));
  // Among the added sources: a tab-led line that must fail, a 600-zero address line, and the
  // addresses @FFFE, @FF00 and @1FFFFF, where splits at 64 KiB and at 255 bytes fall close to
  // block ends.
  for (const std::string& source : sources) {
    // Buffer sizes of 1 and 3 split pairs, and even single characters' neighbours, across reads.
    const LoopRun whole = RunLoop(ConvertTiTxtToHex, source);
    for (const std::size_t size : {1, 3, 7, 64, 200})
      EXPECT_EQ(RunLoop(ConvertTiTxtToHex, source, size), whole)
          << testing::PrintToString(source.substr(0, 80)) << ", buffer " << size;
  }
}

// Only the byte 0x20 is removed. Tabs, CR, LF, NUL and 0xA0 stay, and the order of the rest is
// kept.
TEST(RemoveSpaces, OnlySpacesGo) {
  struct Case {
    std::string_view text;
    std::string_view rest;
  };
  // Each case gives a text and what must remain of it.
  constexpr Case kCases[] = {
      {"", ""},
      {"AA BB CC", "AABBCC"},
      {"   ", ""},
      {" A ", "A"},
      {"01   02   03", "010203"},
      {"\tA\t B\r\n", "\tA\tB\r\n"},  // tabs and other control bytes stay
      {"a\x00 b"sv, "a\x00" "b"sv},
      {"\xA0 \xFF", "\xA0\xFF"},  // a no-break space is no space
  };
  // PrintToString shows NUL and high bytes readably on failure.
  for (const Case& c : kCases) EXPECT_EQ(RemoveSpaces(c.text), c.rest) << testing::PrintToString(std::string(c.text));
}

// The checksum skips the first character, sums the hexadecimal pairs after it, and gives the low
// byte of minus the sum as two digits. Example: ":FFFF" is 255 + 255 = 510, which is 254 modulo
// 256, and 256 - 254 = 2, giving "02".
TEST(RecordChecksum, Values) {
  struct Case {
    std::string_view record;
    std::string_view checksum;
    const char* why;
  };
  // The cases show that a lone last character is never read, and that a pair trimmed of tabs,
  // blanks or control bytes is read from what remains.
  constexpr Case kCases[] = {
      {"", "00", "an empty text"},
      {":", "00", "nothing after the start code"},
      {":00000001", "FF", "the end record"},
      {":101100000102030405060708090A0B0C0D0E0F10", "57", "a full record"},
      {":02FFFE000011", "F0", "only the low byte of the sum counts"},
      {":02C000001F1F", "00", "a sum that is a multiple of 256"},
      {":FF", "01", "one pair"},
      {":FFFF", "02", "the sum is held modulo 256"},
      {":0", "00", "a lone last character takes no part"},
      {":01F", "FF", "a lone last character takes no part"},
      {":00C00000Q", "40", "a lone last character is not read"},
      {":02c000000a0b", "29", "lower-case digits"},
      {":03C0000001\t0203", "1C", "a pair of a tab and a digit is trimmed to the digit"},
      {":0 1 ", "FF", "a pair of a digit and a blank is trimmed"},
      {":\t\t", "01", "a pair of control bytes is empty after trimming: -1, which is 255 modulo 256"},
      {"X0101", "FE", "the start code is not read"},
  };
  // The why text tells which rule a failing case checks.
  for (const Case& c : kCases) EXPECT_EQ(RecordChecksum(c.record), c.checksum) << c.why;
}

// Each of these texts must raise EConvertError whose message names the single character that
// failed.
TEST(RecordChecksum, PairsThatAreNoNumberFail) {
  struct Case {
    std::string_view record;
    char named;
  };
  // ":G1H" names G, because the pair G1 fails before the lone H would be reached. The high byte
  // 0x81 must be named as it is.
  constexpr Case kBad[] = {{":0g", 'g'}, {":g0", 'g'}, {":00@C", '@'}, {":1x", 'x'}, {":G1H", 'G'}, {":01\x81" "0", '\x81'}};
  for (const Case& c : kBad) {
    // Reaching ADD_FAILURE means no exception was raised; any other exception type would escape
    // the test and fail it.
    try {
      RecordChecksum(c.record);
      // Any exception type other than EConvertError would escape the try and fail the test.
      ADD_FAILURE() << c.record << " was summed";
    } catch (const EConvertError& failure) {
      // NotAnIntegerMessage builds the text that the converter is expected to report for the named
      // character.
      EXPECT_EQ(failure.message, NotAnIntegerMessage(std::string(1, c.named))) << c.record;
    }
  }
}

}  // namespace
