// Hexadecimal fields read in parts, and the numbers the programs write.
#include "shell/hex.h"

#include "shell/failures.h"

// Bytes of 0x20 or less are trimmed at both ends: one between other bytes
// is wrong like any other non-digit, which is known only once a byte above
// 0x20 follows it. The sum shifts the older digits out, so only the last
// eight weigh.
void AddToHexField(HexField& field, std::string_view part) {
  for (const char c : part) {
    if (static_cast<unsigned char>(c) <= 0x20) {
      field.blanks = field.content;
      field.last_blank = c;
      continue;
    }
    if (field.blanks) {
      field.wrong = true;
      field.last_wrong = field.last_blank;
      field.blanks = false;
    }
    field.content = true;
    const int value = kHexDigits.value[static_cast<unsigned char>(c)];
    if (value < 0) {
      field.wrong = true;
      field.last_wrong = c;
    }
    field.sum = field.sum << 4 | static_cast<std::uint32_t>(value & 0xF);
  }
}

std::int32_t HexFieldValue(const HexField& field) {
  if (!field.content) return -1;
  if (field.wrong) RaiseConvertError(std::string_view(&field.last_wrong, 1));
  return static_cast<std::int32_t>(field.sum);
}

std::int32_t RequiredHexFieldValue(const HexField& field) {
  if (!field.content) RaiseConvertError({});
  return HexFieldValue(field);
}

std::int32_t HexToInt(std::string_view text) {
  HexField field;
  AddToHexField(field, text);
  return HexFieldValue(field);
}

std::int32_t RequiredHexToInt(std::string_view text) {
  HexField field;
  AddToHexField(field, text);
  return RequiredHexFieldValue(field);
}

std::string FormatDecimal(std::int32_t value) {
  std::int64_t rest = value;
  const bool negative = rest < 0;
  if (negative) rest = -rest;
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  std::string text = negative ? "-" : "";
  while (n > 0) text += digits[--n];
  return text;
}

void AppendHex(std::string& out, std::uint32_t value, int min_digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int pad = min_digits - n; pad > 0; --pad) out += '0';
  while (n > 0) out += digits[--n];
}
