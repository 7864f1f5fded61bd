/*
 * Splits command-line text into words in two ways: SplitCommandLine honours double quotes, drops
 * the program's name and stops at the first empty word, while SplitAtBlanks only cuts at blanks.
 * SetParameters stores a list in the file-level g_parameters, which ParameterCount, ParameterText
 * and HasSwitch then read. So SetParameters must run before any of them, or they see no
 * parameters.
 */
#include "shell/command_line.h"

namespace {

std::vector<std::string> g_parameters;

bool IsBlank(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    // Blanks, and empty quoted words, give no word.
    for (;;) {
      while (i < n && IsBlank(line[i])) ++i;
      // A pair of quotes at the start of a word is skipped, so `a "" b` gives the words a and b.
      if (i + 1 < n && line[i] == '"' && line[i + 1] == '"') {
        i += 2;
        continue;
      }
      break;
    }
    if (i == n) break;
    std::string word;
    while (i < n && !IsBlank(line[i])) {
      if (line[i] != '"') {
        word += line[i++];
        continue;
      }
      ++i;  // a quoted stretch, up to the next quote or the end of the text
      while (i < n && line[i] != '"') word += line[i++];
      // An unclosed quote runs to the end of the text. `x"b c"d` gives the one word `xb cd`.
      if (i < n) ++i;
    }
    words.push_back(std::move(word));
  }
  std::vector<std::string> parameters;
  // Word 0 is the program's name. A lone quote at the end of the text makes an empty word, so
  // `prog a "` gives only a.
  for (std::size_t w = 1; w < words.size() && !words[w].empty(); ++w)
    parameters.push_back(std::move(words[w]));
  return parameters;
}

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t begin = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > begin) words.emplace_back(text.substr(begin, i - begin));
  }
  return words;
}

void SetParameters(std::vector<std::string> parameters) { g_parameters = std::move(parameters); }

int ParameterCount() { return static_cast<int>(g_parameters.size()); }

const std::string& ParameterText(int n) {
  static const std::string kNone;
  // Any n outside 1 to the count returns a static empty string, so the reference stays valid.
  return n >= 1 && n <= ParameterCount() ? g_parameters[static_cast<std::size_t>(n - 1)] : kNone;
}

bool HasSwitch(char letter) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const std::string& p : g_parameters)
    if (p.size() == 2 && (p[0] == '-' || p[0] == '/') && lower(p[1]) == lower(letter)) return true;
  return false;
}
