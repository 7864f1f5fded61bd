// The UTF-8 and ASCII forms of the code pages the programs' own texts are
// held in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "shell/utf8.h"

namespace {

// Utf8Form writes the form into the buffer and returns its length, so the string takes only the
// bytes that were written.
std::string FormOf(CodePage page, unsigned char byte) {
  char form[kLongestUtf8Form];
  return std::string(form, Utf8Form(page, byte, form));
}

// One UTF-8 sequence of 1 to 3 bytes, in its shortest form, and no
// surrogate.
bool IsOneUtf8Character(std::string_view form) {
  // Casting to unsigned char keeps bytes of 0x80 and above from comparing as negative where char
  // is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(form[i]); };
  // A continuation byte has 10 in its top two bits.
  const auto follows = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  switch (form.size()) {
    case 1: return byte(0) < 0x80;
    // Lead bytes 0xC0 and 0xC1 could only carry values below 0x80, a longer form than needed, so
    // two-byte forms must start at 0xC2.
    case 2: return byte(0) >= 0xC2 && byte(0) <= 0xDF && follows(1);
    case 3: {
      if ((byte(0) & 0xF0) != 0xE0 || !follows(1) || !follows(2)) return false;
      // Four bits of the lead byte and six of each continuation byte give the code point. For
      // example, E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
      const unsigned c = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
      // A value below 0x800 would fit in two bytes. Values from 0xD800 to 0xDFFF are surrogates.
      return c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
    }
    // Empty forms and forms of four or more bytes are refused.
    default: return false;
  }
}

TEST(Utf8Form, LettersOfTheTexts) {
  struct Case {
    CodePage page;
    unsigned char byte;
    std::string_view form;
    const char* letter;
  };
  // Each case gives a byte, its expected UTF-8 form and a name printed on failure. An unassigned
  // Windows-1252 byte such as 0x81 maps to the control character U+0081, which is C2 81.
  const Case kCases[] = {
      {CodePage::Cp850, 0x81, "\xC3\xBC", "u-umlaut"},
      {CodePage::Cp850, 0x94, "\xC3\xB6", "o-umlaut"},
      {CodePage::Cp850, 0x9A, "\xC3\x9C", "U-umlaut"},
      {CodePage::Cp850, 0x84, "\xC3\xA4", "a-umlaut"},
      {CodePage::Cp850, 0x8E, "\xC3\x84", "A-umlaut"},
      {CodePage::Cp850, 0x99, "\xC3\x96", "O-umlaut"},
      {CodePage::Cp850, 0xE1, "\xC3\x9F", "sharp s"},
      {CodePage::Cp850, 0xB0, "\xE2\x96\x91", "light shade, three bytes"},
      {CodePage::Cp850, 0xFF, "\xC2\xA0", "no-break space"},
      {CodePage::Windows1252, 0xFC, "\xC3\xBC", "u-umlaut"},
      {CodePage::Windows1252, 0xF6, "\xC3\xB6", "o-umlaut"},
      {CodePage::Windows1252, 0xDC, "\xC3\x9C", "U-umlaut"},
      {CodePage::Windows1252, 0xDF, "\xC3\x9F", "sharp s"},
      {CodePage::Windows1252, 0x80, "\xE2\x82\xAC", "euro sign, three bytes"},
      {CodePage::Windows1252, 0x9F, "\xC5\xB8", "Y-diaeresis"},
      {CodePage::Windows1252, 0x81, "\xC2\x81", "unassigned: the control character of that number"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(FormOf(c.page, c.byte), c.form) << c.letter << " " << static_cast<int>(c.byte);
}

TEST(Utf8Form, EveryByteIsOneCharacterOfItsOwn) {
  // For each page, every byte must map to a single valid character, and each byte below 0x80 must
  // map to itself.
  for (const CodePage page : {CodePage::Cp850, CodePage::Windows1252}) {
    std::set<std::string> forms;
    for (int byte = 0; byte < 256; ++byte) {
      const std::string form = FormOf(page, static_cast<unsigned char>(byte));
      EXPECT_TRUE(IsOneUtf8Character(form)) << byte;
      if (byte < 0x80) {
        EXPECT_EQ(form, std::string(1, static_cast<char>(byte))) << "ASCII stays itself";
      }
      forms.insert(form);
    }
    // If there are 256 distinct forms, no two bytes share one, so a form leads back to exactly one
    // byte.
    EXPECT_EQ(forms.size(), 256u) << "two bytes with one form";
  }
}

std::string AsciiFormOf(CodePage page, unsigned char byte) {
  char form[kLongestAsciiForm];
  return std::string(form, AsciiForm(page, byte, form));
}

TEST(AsciiForm, GermanLettersTransliteratedEverythingElseAQuestionMark) {
  struct Case {
    CodePage page;
    unsigned char byte;
    std::string_view form;
  };
  // Only the umlauts and sharp s get two ASCII letters. Other bytes above 0x7F, such as Cp850 0x82
  // or Windows-1252 0xE9, become "?".
  const Case kCases[] = {
      {CodePage::Cp850, 0x81, "ue"}, {CodePage::Cp850, 0x94, "oe"}, {CodePage::Cp850, 0x84, "ae"},
      {CodePage::Cp850, 0xE1, "ss"}, {CodePage::Cp850, 0x9A, "Ue"}, {CodePage::Cp850, 0x99, "Oe"},
      {CodePage::Cp850, 0x8E, "Ae"}, {CodePage::Cp850, 0x82, "?"},  {CodePage::Cp850, 0xB0, "?"},
      {CodePage::Windows1252, 0xFC, "ue"}, {CodePage::Windows1252, 0xF6, "oe"},
      {CodePage::Windows1252, 0xE4, "ae"}, {CodePage::Windows1252, 0xDF, "ss"},
      {CodePage::Windows1252, 0xDC, "Ue"}, {CodePage::Windows1252, 0xD6, "Oe"},
      {CodePage::Windows1252, 0xC4, "Ae"}, {CodePage::Windows1252, 0x81, "?"},
      {CodePage::Windows1252, 0xE9, "?"},
  };
  for (const Case& c : kCases) EXPECT_EQ(AsciiFormOf(c.page, c.byte), c.form) << static_cast<int>(c.byte);
  for (const CodePage page : {CodePage::Cp850, CodePage::Windows1252})
    for (int byte = 0; byte < 256; ++byte) {
      const std::string form = AsciiFormOf(page, static_cast<unsigned char>(byte));
      if (byte < 0x80) {
        EXPECT_EQ(form, std::string(1, static_cast<char>(byte))) << "ASCII stays itself";
      }
      // A form can be two letters long, so each of its bytes must stay below 0x80.
      for (const char c : form) {
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << byte;
      }
    }
}

}  // namespace
