// Hexadecimal fields as both file formats hold them, and the numbers the
// programs write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The value of a hexadecimal field, trimmed of bytes of 0x20 or less at
// both ends: -1 when nothing is left, the last eight digits weighing, or
// the failure naming a byte that is no digit.
std::int32_t HexToInt(std::string_view text);

// A hexadecimal field read in parts, left to right, with the result of
// HexToInt over all of them: nothing of the text is kept, so a field of
// any length takes the same memory.
struct HexField {
  std::uint32_t sum = 0;   // the value of the digits so far, the last eight weighing
  bool content = false;    // a byte above 0x20 was met
  bool blanks = false;     // bytes of 0x20 or less follow the last such byte
  char last_blank = 0;     // the last of them: wrong unless the field ends with it
  bool wrong = false;      // a byte of the field is no digit
  char last_wrong = 0;     // the last such byte so far
};
void AddToHexField(HexField& field, std::string_view part);
// HexToInt of the whole field: -1 when it is blank, or the failure naming
// its last wrong byte.
std::int32_t HexFieldValue(const HexField& field);
// The same for a field that must hold a value.
std::int32_t RequiredHexFieldValue(const HexField& field);
// HexToInt for a field that must hold a value: empty after trimming fails.
std::int32_t RequiredHexToInt(std::string_view text);
std::string FormatDecimal(std::int32_t value);
// The value in upper-case hexadecimal digits, at least min_digits of them,
// at the end of out.
void AppendHex(std::string& out, std::uint32_t value, int min_digits);

// The value of each byte as a hexadecimal digit, or -1: the hot paths test
// digits through this table instead of calling a function per byte.
struct HexDigitTable {
  std::int8_t value[256];
};
constexpr HexDigitTable MakeHexDigitTable() {
  HexDigitTable table{};
  for (int c = 0; c < 256; ++c) table.value[c] = -1;
  for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table.value[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table.value[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return table;
}
inline constexpr HexDigitTable kHexDigits = MakeHexDigitTable();
