/*
 * Helpers for the unit tests. They give each test its own temporary folder, read and write files
 * byte for byte, join lines with a line end, build the expected conversion message and check a
 * finished loop run. Each helper reports a problem with ADD_FAILURE, so the test keeps running.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/line_file.h"

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; mkdtemp fills in the XXXXXX of the pattern in place.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/unit-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder: " << pattern;
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Path(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  const std::string path = Path(name);
  // trunc drops any older content of that name.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
  return path;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Lines(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    // The end follows every line, the last included: {"A","B"} gives "A\r\nB\r\n".
    text += end;
  }
  return text;
}

std::string NotAnIntegerMessage(std::string_view offending) {
  std::string message = "'";
  message += offending;
  message += "' ist kein g\xFC" "ltiger Integerwert";
  return message;
}

void ExpectCompleted(const LoopRun& result, std::string_view output, int bytes, int ranges,
                     std::string_view name) {
  EXPECT_FALSE(result.failed) << name << ": " << result.message;
  EXPECT_EQ(result.output, output) << name;
  EXPECT_EQ(result.stats.BytesConverted, bytes) << name;
  EXPECT_EQ(result.stats.AddressRanges, ranges) << name;
}
