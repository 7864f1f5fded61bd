// The kernels, each in its plain form and, where this build and processor
// have it, its vector form: both must give what the kernel is defined to
// give, on the same inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lusivo/line_kernels.h"
#include "rakemo/piece_kernels.h"
#include "shell/line_file.h"

using namespace std::literals;

namespace {

// The plain table and the vector one, when there is one, with their names.
template <typename Table>
std::vector<std::pair<const char*, const Table*>> BothForms(const Table& plain, const Table* vector) {
  std::vector<std::pair<const char*, const Table*>> forms = {{"plain", &plain}};
  if (vector != nullptr) forms.emplace_back("vector", vector);
  return forms;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Bytes that are mostly hexadecimal digits and blanks, with now and then any
// other byte, line ends among them: what the kernels meet.
std::string SomeText(std::mt19937& rng, std::size_t size, int odd_in_100) {
  static constexpr std::string_view kUsual = "0123456789ABCDEFabcdef ";
  std::string text(size, '\0');
  for (char& c : text)
    c = static_cast<int>(rng() % 100) < odd_in_100 ? static_cast<char>(rng() % 256) : kUsual[rng() % kUsual.size()];
  return text;
}

// ---- The line-end scan ----

std::size_t FirstLineStop(std::string_view bytes) {
  const std::size_t at = bytes.find_first_of("\r\n\x1A"sv);
  return at == std::string_view::npos ? bytes.size() : at;
}

TEST(LineKernels, FindLineStop) {
  struct Case {
    std::string bytes;
    std::size_t stop;
  };
  const std::string hex64(64, 'A');
  const Case kCases[] = {
      {"", 0},
      {"\r", 0},
      {"ABC\n", 3},
      {"ABC", 3},
      {"\x1A", 0},
      {"\t\x0B\x0C\x19\x1B\x00\x80\xFF\n"s, 8},  // other low bytes and high ones are no line end
      {hex64 + "\r", 64},                            // behind a block of 64
      {hex64.substr(0, 63) + "\x1A" "DEF", 63},       // the last byte of a block of 64
      {hex64.substr(0, 20) + std::string(40, '\t') + "\n", 60},  // behind many bytes that look alike
      {hex64 + hex64.substr(0, 17) + "\n", 81},       // behind a block of 16
  };
  for (const auto& [name, kernels] : BothForms(kPlainLineKernels, VectorLineKernels()))
    for (const Case& c : kCases) {
      const char* stop = kernels->find_line_stop(c.bytes.data(), c.bytes.data() + c.bytes.size());
      EXPECT_EQ(static_cast<std::size_t>(stop - c.bytes.data()), c.stop) << name << ": "
                                                                         << testing::PrintToString(c.bytes);
    }
}

TEST(LineKernels, BothFormsFindTheSameStopAtEveryPlace) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = SomeText(rng, rng() % 300, 1 + round % 5);
    for (const auto& [name, kernels] : BothForms(kPlainLineKernels, VectorLineKernels()))
      for (std::size_t from = 0; from <= text.size(); from += 1 + rng() % 17) {
        const char* stop = kernels->find_line_stop(text.data() + from, text.data() + text.size());
        ASSERT_EQ(static_cast<std::size_t>(stop - text.data()), from + FirstLineStop(text.substr(from)))
            << name << ": " << testing::PrintToString(text) << " from " << from;
      }
  }
}

// ---- rakemo's pieces ----

// What the piece kernel is defined to put: each pair and a blank; and
// whether all characters are hexadecimal digits.
std::pair<std::string, bool> ExpectedPieces(std::string_view data) {
  std::string out;
  bool digits = true;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    out += data.substr(i, 2);
    out += ' ';
    digits = digits && IsHexDigit(data[i]) && IsHexDigit(data[i + 1]);
  }
  return {out, digits};
}

std::pair<std::string, bool> PutPieces(const PieceKernels& kernels, std::string_view data) {
  const std::size_t pieces = data.size() / 2;
  std::string out(3 * pieces + 2, '#');
  const bool digits = kernels.put_pieces(out.data(), data.data(), pieces);
  out.resize(3 * pieces);
  return {out, digits};
}

TEST(PieceKernels, PutPieces) {
  struct Case {
    std::string_view data;
    std::string_view out;
    bool digits;
  };
  const Case kCases[] = {
      {"", "", true},
      {"A0", "A0 ", true},
      {"0123456789abcdef", "01 23 45 67 89 ab cd ef ", true},
      {"0123456789ABCDEF0123", "01 23 45 67 89 AB CD EF 01 23 ", true},
      {"0123456789ABCDEF0123456789ABCDEF", "01 23 45 67 89 AB CD EF 01 23 45 67 89 AB CD EF ", true},
      {"0123456789ABCDEG", "01 23 45 67 89 AB CD EG ", false},  // in a run of eight
      {"G1234567", "G1 23 45 67 ", false},                      // in a run of four
      {"0123456789ABCDEF0123:5", "01 23 45 67 89 AB CD EF 01 23 :5 ", false},  // a single piece
      {"@0/9`aFg", "@0 /9 `a Fg ", false},  // the neighbours of every range
      {"0\x80\xB0\x41", "0\x80 \xB0\x41 ", false},  // a high byte is no digit, whatever its low bits
  };
  for (const auto& [name, kernels] : BothForms(kPlainPieceKernels, VectorPieceKernels()))
    for (const Case& c : kCases)
      EXPECT_EQ(PutPieces(*kernels, c.data), std::make_pair(std::string(c.out), c.digits))
          << name << ": " << testing::PrintToString(std::string(c.data));
}

TEST(PieceKernels, BothFormsPutEveryCountAlike) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string data = SomeText(rng, 2 * (rng() % 40), round % 3);
    for (const auto& [name, kernels] : BothForms(kPlainPieceKernels, VectorPieceKernels()))
      ASSERT_EQ(PutPieces(*kernels, data), ExpectedPieces(data)) << name << ": " << testing::PrintToString(data);
  }
}

// ---- lusivo's regular lines ----

struct Taken {
  bool regular = false;
  std::string digits;  // when regular
  std::uint32_t sum = 0;
  bool operator==(const Taken&) const = default;
};

// What the kernel is defined to give for a line of 3 * count - 1 characters.
Taken ExpectedRegularLine(std::string_view line) {
  Taken taken{true, "", 0};
  for (std::size_t i = 0; i < line.size(); i += 3) {
    const bool blank_after = i + 2 >= line.size() || line[i + 2] == ' ';
    if (!IsHexDigit(line[i]) || !IsHexDigit(line[i + 1]) || !blank_after) return {};
    taken.digits += line.substr(i, 2);
    taken.sum += static_cast<std::uint32_t>(std::stoul(std::string(line.substr(i, 2)), nullptr, 16));
  }
  return taken;
}

Taken TakeRegularLine(const RegularLineKernels& kernels, std::string_view line) {
  const std::uint64_t count = (line.size() + 1) / 3;
  std::string digits(2 * count + 6, '#');
  Taken taken;
  taken.regular = kernels.take_regular_line(line, count, digits.data(), taken.sum);
  if (!taken.regular) return {};
  taken.digits = digits.substr(0, 2 * count);
  return taken;
}

// A regular line of count pieces.
std::string RegularLine(std::mt19937& rng, std::size_t count) {
  static constexpr std::string_view kDigits = "0123456789ABCDEFabcdef";
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line += ' ';
    line += kDigits[rng() % kDigits.size()];
    line += kDigits[rng() % kDigits.size()];
  }
  return line;
}

TEST(RegularLineKernels, TakeRegularLine) {
  struct Case {
    std::string_view line;
    Taken taken;
  };
  const Case kCases[] = {
      {"00 01 02 03 04 05", {true, "000102030405", 15}},
      {"ff FF a0 0a 9F F9", {true, "ffFFa00a9FF9", 255 + 255 + 160 + 10 + 159 + 249}},
      {"00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF",
       {true, "00112233445566778899AABBCCDDEEFF", 0x11 * (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15)}},
      {"00 01 02 03 04 0G", {}},
      {"G0 01 02 03 04 05", {}},
      {"00 01 02\t03 04 05", {}},  // a blank that is a tab
      {"00 01 02 0304 05 ", {}},   // a blank out of place
      {"00 01 02 03 04 0 ", {}},
      {"00 01 02 03 04\x80" "05", {}},
      {"@0 01 02 03 04 05", {}},
      {"00 01 02 03 04 /5", {}},
  };
  for (const auto& [name, kernels] : BothForms(kPlainRegularLineKernels, VectorRegularLineKernels()))
    for (const Case& c : kCases) {
      const Taken taken = TakeRegularLine(*kernels, c.line);
      EXPECT_EQ(taken.regular, c.taken.regular) << name << ": " << c.line;
      EXPECT_EQ(taken.digits, c.taken.digits) << name << ": " << c.line;
      EXPECT_EQ(taken.sum, c.taken.sum) << name << ": " << c.line;
    }
}

TEST(RegularLineKernels, BothFormsTakeEveryLineAlike) {
  // Regular lines of every count the kernel takes, and the same with one
  // byte changed anywhere.
  std::mt19937 rng(13);
  for (std::size_t count = 6; count <= 255; ++count)
    for (int round = 0; round < 12; ++round) {
      std::string line = RegularLine(rng, count);
      if (round % 2 == 1) line[rng() % line.size()] = static_cast<char>(rng() % 256);
      for (const auto& [name, kernels] : BothForms(kPlainRegularLineKernels, VectorRegularLineKernels()))
        ASSERT_EQ(TakeRegularLine(*kernels, line), ExpectedRegularLine(line))
            << name << ": " << testing::PrintToString(line);
    }
}

}  // namespace
