// The text layer: reading and writing lines, the console, hexadecimal
// fields, number formatting and the failures with their messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/console.h"
#include "shell/hex.h"
#include "shell/line_file.h"
#include "tests/shell_internals.h"
#include "test_files.h"

using namespace std::literals;

namespace {

// 1, 2, 3 and 7 put every line end of the cases on a block boundary
// somewhere; 64 KiB is the size the programs use for files.
constexpr std::size_t kBufferSizes[] = {1, 2, 3, 7, 64 * 1024};

constexpr char kCtrlZ[] = "\x1A";

// The next line, made of its parts; false at the end of the input. Each
// part lies in the buffer, and only the last part of a line may be empty.
bool ReadWholeLine(LineFile& file, std::string& line) {
  line.clear();
  for (LinePart part; NextLinePart(file, part);) {
    EXPECT_LE(part.text.size(), file.capacity);
    EXPECT_TRUE(part.line_ends || !part.text.empty());
    line += part.text;
    if (part.line_ends) return true;
  }
  EXPECT_TRUE(line.empty()) << "a line without its last part";
  return false;
}

std::vector<std::string> ReadByLoopPattern(LineFile& file) {
  std::vector<std::string> lines;
  for (std::string line; ReadWholeLine(file, line);) lines.push_back(line);
  return lines;
}

// The lines of bytes read through a temporary file with this buffer size.
std::vector<std::string> ReadFromFile(std::string_view bytes, std::size_t buffer_size) {
  TempDir dir;
  const std::string path = dir.Write("source", bytes);
  LineFile file;
  AttachForReading(file, open(path.c_str(), O_RDONLY), buffer_size);
  std::vector<std::string> lines = ReadByLoopPattern(file);
  // Once at the end, the end stays.
  LinePart part;
  EXPECT_FALSE(NextLinePart(file, part));
  EXPECT_FALSE(NextLinePart(file, part));
  CloseLineFile(file);
  return lines;
}

// The same through a pipe whose writer hands over one byte per write, so a
// read may end anywhere.
std::vector<std::string> ReadFromPipe(std::string_view bytes, std::size_t buffer_size) {
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  std::thread writer([&bytes, out = ends[1]] {
    for (const char c : bytes)
      if (write(out, &c, 1) != 1) break;
    close(out);
  });
  LineFile file;
  AttachForReading(file, ends[0], buffer_size);
  std::vector<std::string> lines;
  try {
    lines = ReadByLoopPattern(file);
  } catch (const Failure& failure) {
    ADD_FAILURE() << failure.KindName() << ": " << failure.message;
  }
  // What stands behind a Ctrl-Z is never read by the loop: drain it, so the
  // writer can finish.
  char sink[256];
  while (read(ends[0], sink, sizeof sink) > 0) {
  }
  writer.join();
  CloseLineFile(file);
  return lines;
}

std::string Bytes(std::size_t size, std::uint32_t seed) {
  // Every byte but CR, LF and Ctrl-Z, in an order that repeats rarely.
  std::string text(size, '\0');
  for (char& c : text) {
    seed = seed * 1103515245u + 12345u;
    unsigned char b = static_cast<unsigned char>(seed >> 23);
    if (b == 0x0D || b == 0x0A || b == 0x1A) b = 0x00;
    c = static_cast<char>(b);
  }
  return text;
}

struct ReadCase {
  std::string bytes;
  std::vector<std::string> lines;
};

const ReadCase kReadCases[] = {
    {"", {}},
    {"\r\n", {""}},
    {"A\r\nB", {"A", "B"}},
    {"A\r\n", {"A"}},
    {"A\rB", {"A", "B"}},
    {"A\nB\n", {"A", "B"}},  // a lone LF ends a line
    {"A\r\r\nB", {"A", "", "B"}},
    {"A\r\n\nB", {"A", "", "B"}},
    {"AB"s + kCtrlZ + "CD\r\n", {"AB"}},
    {kCtrlZ + "A\r\n"s, {}},
    {"A\r\n"s + kCtrlZ, {"A"}},
    // More line ends, each one line end.
    {"A\n\rB", {"A", "", "B"}},  // LF CR is two
    {"\n", {""}},
    {"\r", {""}},
    {"A\r", {"A"}},
    {"A\n", {"A"}},
    {"\n\n", {"", ""}},
    {"\r\r", {"", ""}},
    {"A\r\n\r\n", {"A", ""}},
    {"A\n\r\nB", {"A", "", "B"}},
    {"A\r"s + kCtrlZ + "B", {"A"}},
    {"A"s + kCtrlZ, {"A"}},
    {"one\r\ntwo\rthree\nfour\n\rfive\r\r\nsix", {"one", "two", "three", "four", "", "five", "", "six"}},
    {"\x00\x81\xFF\r\n\x00"s, {"\x00\x81\xFF"s, "\x00"s}},  // no byte is translated
    {"\t \x1B\x0C\r", {"\t \x1B\x0C"}},
};

TEST(NextLinePart, ReadingCasesFromAFile) {
  for (const ReadCase& c : kReadCases)
    for (const std::size_t size : kBufferSizes)
      EXPECT_EQ(ReadFromFile(c.bytes, size), c.lines) << "bytes " << testing::PrintToString(c.bytes)
                                                      << ", buffer " << size;
}

TEST(NextLinePart, ReadingCasesFromAPipe) {
  for (const ReadCase& c : kReadCases)
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{4096}})
      EXPECT_EQ(ReadFromPipe(c.bytes, size), c.lines) << "bytes " << testing::PrintToString(c.bytes)
                                                      << ", buffer " << size;
}

TEST(NextLinePart, ManyLinesOfEveryLengthAndEveryLineEnd) {
  // One line of each length from 0 to 300 bytes, ended in turn by CR LF, CR
  // and LF. A CR before an empty line ended by LF would make one CR LF, so
  // such a line gets CR.
  std::vector<std::string> lines;
  std::string bytes;
  const std::string_view kEnds[] = {"\r\n", "\r", "\n"};
  std::string_view previous_end;
  for (std::uint32_t i = 0; i < 301; ++i) {
    const std::string line = Bytes((i * 37) % 301, i);
    std::string_view end = kEnds[i % 3];
    if (line.empty() && previous_end == "\r") end = "\r";
    lines.push_back(line);
    bytes += line;
    bytes += end;
    previous_end = end;
  }
  for (const std::size_t size : kBufferSizes) EXPECT_EQ(ReadFromFile(bytes, size), lines) << "buffer " << size;
  EXPECT_EQ(ReadFromPipe(bytes, 64 * 1024), lines);
}

TEST(NextLinePart, LongLinesWithEveryLineEnd) {
  // Lines far longer than the buffer, with every byte value but the line
  // ends among them, read as any other line.
  const std::string line = Bytes(300000, 2);
  ASSERT_NE(line.find('\x00'), std::string::npos);
  ASSERT_NE(line.find('\x81'), std::string::npos);
  ASSERT_NE(line.find('\xFF'), std::string::npos);
  const std::vector<std::string> lines = {line, "", "B", line.substr(0, 64 * 1024), line.substr(0, 64 * 1024 + 1),
                                          line};
  for (const std::string_view end : {"\r\n"sv, "\r"sv, "\n"sv}) {
    const std::string bytes = Lines(lines, end);
    for (const std::size_t size : {std::size_t{7}, std::size_t{4096}, std::size_t{64 * 1024}})
      EXPECT_EQ(ReadFromFile(bytes, size), lines) << "buffer " << size;
  }
  for (const std::size_t size : kBufferSizes) {
    EXPECT_EQ(ReadFromFile(line + "\r\nB", size), (std::vector<std::string>{line, "B"})) << "buffer " << size;
    EXPECT_EQ(ReadFromFile(line, size), std::vector<std::string>{line}) << "buffer " << size;
    // a Ctrl-Z after a long line still ends the input
    EXPECT_EQ(ReadFromFile("A\r\n" + line + "\rB\n" + line + kCtrlZ + "E\r\n", size),
              (std::vector<std::string>{"A", line, "B", line}))
        << "buffer " << size;
  }
}

// The parts of the input, each as its bytes and "|" where its line ends.
std::vector<std::string> PartsOf(std::string_view bytes, std::size_t buffer_size) {
  TempDir dir;
  LineFile file;
  AttachForReading(file, open(dir.Write("source", bytes).c_str(), O_RDONLY), buffer_size);
  std::vector<std::string> parts;
  for (LinePart part; NextLinePart(file, part);) parts.push_back(std::string(part.text) + (part.line_ends ? "|" : ""));
  CloseLineFile(file);
  return parts;
}

TEST(NextLinePart, ALineIsOnePartWhereItLiesInTheBuffer) {
  // A line that ends in the buffer is one part; one that reaches the end
  // of a block goes on in the next, and the end of the data ends it.
  struct Case {
    std::string_view bytes;
    std::size_t buffer;
    std::vector<std::string> parts;
  };
  const Case kCases[] = {
      {"ABCDEFGH\r\nIJ\r\n", 64, {"ABCDEFGH|", "IJ|"}},
      {"ABCDEFGH\r\nIJ", 64, {"ABCDEFGH|", "IJ", "|"}},
      {"ABCDEFGH\r\nIJ", 10, {"ABCDEFGH|", "IJ", "|"}},
      {"ABCDEFGH\r\nIJ", 9, {"ABCDEFGH|", "IJ", "|"}},  // the LF of a CR that ends a block is the next's first byte
      {"ABCDEFGH\r\nIJ", 8, {"ABCDEFGH", "|", "IJ", "|"}},
      {"ABCDEFGH\r\nIJ", 5, {"ABCDE", "FGH|", "IJ", "|"}},
      {"AB\r\nCD", 1, {"A", "B", "|", "C", "D", "|"}},
      {"AB\x1A" "CD", 2, {"AB", "|"}},
      {"AB\x1A" "CD", 3, {"AB|"}},
      {"\x1A" "CD", 3, {}},
      {"\n\n", 1, {"|", "|"}},
      {"", 1, {}},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(PartsOf(c.bytes, c.buffer), c.parts) << testing::PrintToString(std::string(c.bytes)) << ", buffer "
                                                   << c.buffer;
}

TEST(NextLinePart, EachLineCountsOnceInTheLineNumber) {
  // The number of the line being read, counted from 1, whatever its line
  // end and however many parts it comes in; a Ctrl-Z still ends the input
  // and the count.
  const std::string long_line = Bytes(200000, 3);
  const std::string bytes = "A\r\n" + long_line + "\rB\n\r\nC\r" + long_line + "\r\nD\n" + long_line + "\x1A" "E\r\n";
  for (const std::size_t size : kBufferSizes) {
    TempDir dir;
    LineFile file;
    AttachForReading(file, open(dir.Write("source", bytes).c_str(), O_RDONLY), size);
    EXPECT_EQ(file.line_number, 0u);
    std::vector<std::string> lines(1);
    std::vector<std::uint64_t> numbers;
    for (LinePart part; NextLinePart(file, part);) {
      ASSERT_EQ(file.line_number, numbers.size() + 1) << "buffer " << size;
      lines.back() += part.text;
      if (!part.line_ends) continue;
      numbers.push_back(file.line_number);
      lines.emplace_back();
    }
    EXPECT_EQ(file.line_number, 8u) << "buffer " << size;
    CloseLineFile(file);
    lines.pop_back();
    EXPECT_EQ(lines, (std::vector<std::string>{"A", long_line, "B", "", "C", long_line, "D", long_line}))
        << "buffer " << size;
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8})) << "buffer " << size;
  }
}

TEST(NextLinePart, CtrlZEndsTheInputAndIsNeverConsumed) {
  TempDir dir;
  const std::string path = dir.Write("source", "A"s + kCtrlZ + "B\r\nC\r\n");
  LineFile file;
  AttachForReading(file, open(path.c_str(), O_RDONLY), 2);
  std::string line;
  EXPECT_TRUE(ReadWholeLine(file, line));
  EXPECT_EQ(line, "A");
  for (int i = 0; i < 3; ++i) {
    LinePart part;
    EXPECT_FALSE(NextLinePart(file, part));  // the read stops at the Ctrl-Z again
  }
  CloseLineFile(file);
}

// What a console reader needs: a line is delivered once its line end has
// arrived, without waiting for the next byte (a CR may be followed by an LF
// or by nothing for a long time), and the LF of a CR LF that comes in a
// later read is still taken as part of that line end.
TEST(NextLinePart, LineIsDeliveredAtItsLineEndWithoutWaiting) {
  struct Case {
    std::string first;
    std::string later;
    std::vector<std::string> rest;
  };
  const Case kCases[] = {
      {"abc\r", "\ndef\r\n", {"def"}},
      {"abc\r", "def\r\n", {"def"}},
      {"abc\r\n", "\ndef", {"", "def"}},
      {"abc\n", "\rdef", {"", "def"}},
      {"abc\r", "", {}},
  };
  for (const Case& c : kCases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], c.first.data(), c.first.size()), static_cast<ssize_t>(c.first.size()));
    LineFile file;
    AttachForReading(file, ends[0], 4096);
    auto first = std::async(std::launch::async, [&file] {
      std::string line;
      ReadWholeLine(file, line);
      return line;
    });
    if (first.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      close(ends[1]);  // lets the read end, so the test can fail instead of hang
      ADD_FAILURE() << "the line was not delivered before more input after " << testing::PrintToString(c.first);
      first.wait();
      CloseLineFile(file);
      continue;
    }
    EXPECT_EQ(first.get(), "abc");
    ASSERT_EQ(write(ends[1], c.later.data(), c.later.size()), static_cast<ssize_t>(c.later.size()));
    close(ends[1]);
    EXPECT_EQ(ReadByLoopPattern(file), c.rest) << testing::PrintToString(c.first + c.later);
    CloseLineFile(file);
  }
}

TEST(NextLinePart, ReadFailureIsAnInOutError) {
  // Reading a folder fails at the device: access refused, code 5.
  TempDir dir;
  LineFile file;
  AttachForReading(file, open(dir.Path("").c_str(), O_RDONLY | O_DIRECTORY), 64);
  LinePart part;
  try {
    NextLinePart(file, part);
    ADD_FAILURE() << "NextLinePart read a folder";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.code, 5);
    EXPECT_EQ(failure.message, "Dateizugriff verweigert");
  }
  CloseLineFile(file);
}

// Standard input is read once per process, so this is the only test of it:
// the pause for Enter takes one line, returns at its line end without
// waiting for more, and returns at once at the end of the input.
TEST(ConsoleSkipLine, TakesOneLineAndReturnsAtItsEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(dup2(ends[0], STDIN_FILENO), 0);
  close(ends[0]);
  ASSERT_EQ(write(ends[1], "abc\r", 4), 4);
  auto skipped = std::async(std::launch::async, [] { ConsoleSkipLine(); });
  if (skipped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the pause waited for more input after a CR";
    close(ends[1]);  // lets the read end, so the test can fail instead of hang
    skipped.wait();
  } else {
    ASSERT_EQ(write(ends[1], "\ndef\r\n", 7), 7);
    close(ends[1]);
    ConsoleSkipLine();  // "def": the LF went with the CR before it
    ConsoleSkipLine();  // at the end of standard input: at once, no failure
  }
  dup2(saved, STDIN_FILENO);
  close(saved);
}

// ---- Writing ----

std::string WriteThroughBuffer(const std::vector<std::string>& lines, std::size_t buffer_size) {
  TempDir dir;
  const std::string path = dir.Path("output");
  LineFile file;
  AttachForWriting(file, open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), buffer_size);
  for (const std::string& line : lines) WriteLine(file, line);
  CloseLineFile(file);
  return ReadFileBytes(path);
}

TEST(WriteLine, AddsCrLfAndChangesNoByte) {
  const std::vector<std::string> lines = {
      "",
      "A",
      "line\nwith LF",
      "\x00\x81\xFF"s,
      "lone\rCR",
      std::string(200, 'x'),
      Bytes(70000, 3),  // larger than every buffer
      "",
      "end",
  };
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  for (const std::size_t size : kBufferSizes) EXPECT_EQ(WriteThroughBuffer(lines, size), expected) << "buffer " << size;
}

TEST(WriteLine, EmptyLineIsCrLfAlone) {
  EXPECT_EQ(WriteThroughBuffer({""}, 64 * 1024), "\r\n");
  EXPECT_EQ(WriteThroughBuffer({}, 64 * 1024), "");
}

TEST(WriteLine, CloseWritesOutWhatTheBufferHolds) {
  TempDir dir;
  const std::string path = dir.Write("output", "an older and longer content\r\n");
  LineFile file;
  CreateForWriting(file, path);
  WriteLine(file, "@C000");
  WriteLine(file, "q");
  // Until the close the existing file keeps its content.
  EXPECT_EQ(ReadFileBytes(path), "an older and longer content\r\n");
  CloseLineFile(file);
  EXPECT_EQ(file.mode, FileMode::Closed);
  EXPECT_EQ(ReadFileBytes(path), "@C000\r\nq\r\n");
}

TEST(WriteLine, DiscardedOutputLeavesNoTrace) {
  // A run that fails never closes its output: the cleanup at the end of
  // the process removes the held file.
  TempDir dir;
  const std::string existing = dir.Write("existing.txt", "keep\r\n");
  for (const std::string& name : {existing, dir.Path("new.txt")}) {
    LineFile file;
    CreateForWriting(file, name);
    for (int i = 0; i < 40000; ++i) WriteLine(file, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    PlatformRemoveHeldFiles();
    EXPECT_EQ(PlatformClose(file.handle), 0) << "the close of a removed held file puts nothing in place";
  }
  EXPECT_EQ(ReadFileBytes(existing), "keep\r\n");
  struct stat info;
  EXPECT_NE(stat(dir.Path("new.txt").c_str(), &info), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"existing.txt"});
}

TEST(WriteLine, CommitReplacesOnlyWhatTheOutputStepFound) {
  // Another program changes the name while the output is held: the close
  // fails and leaves that program's file alone.
  struct Case {
    bool existing;
    const char* meanwhile;  // "create", "replace", "remove" or nothing
    int code;
    const char* left;  // what the name holds afterwards; nullptr: nothing
  };
  const Case cases[] = {
      {false, "", 0, "new\r\n"},
      {true, "", 0, "new\r\n"},
      {false, "create", kErrorAlreadyExists, "other"},
      {true, "replace", kErrorAlreadyExists, "other"},
      {true, "remove", kErrorFileNotFound, nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Path("out.txt");
    if (c.existing) dir.Write("out.txt", "old");
    LineFile file;
    CreateForWriting(file, path);
    WriteLine(file, "new");
    const std::string_view meanwhile = c.meanwhile;
    if (meanwhile == "create" || meanwhile == "replace") std::filesystem::rename(dir.Write("other", "other"), path);
    if (meanwhile == "remove") std::filesystem::remove(path);
    int code = 0;
    try {
      CloseLineFile(file);
    } catch (const EInOutError& failure) {
      code = failure.code;
    }
    const std::string what = std::string(c.existing ? "existing" : "new") + " output, " + c.meanwhile;
    EXPECT_EQ(code, c.code) << what;
    if (c.left != nullptr)
      EXPECT_EQ(ReadFileBytes(path), c.left) << what;
    else
      EXPECT_FALSE(std::filesystem::exists(path)) << what;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), c.left != nullptr ? 1u : 0u) << what << ": no held file stays";
  }
}

TEST(WriteLine, FullDeviceFailsWithCode112) {
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "this system has no /dev/full";
  LineFile file;
  CreateForWriting(file, "/dev/full");
  // A device that is no terminal takes whole blocks: the line is held and
  // fails when the buffer is passed on.
  EXPECT_FALSE(file.console);
  WriteLine(file, "q");
  try {
    FlushLineFile(file);
    ADD_FAILURE() << "a line was written to /dev/full";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.code, 112);
    EXPECT_EQ(failure.message, "E/A-Fehler 112");
    EXPECT_STREQ(failure.KindName(), "EInOutError");
  }
  // The failure was reported once; nothing is left for the close to report.
  EXPECT_NO_THROW(CloseLineFile(file));
}

TEST(WriteLine, FailureAtCloseIsAnInOutError) {
  // A descriptor open for reading only: the write of the buffer at the
  // close is refused (EBADF, code 6).
  TempDir dir;
  const std::string path = dir.Write("output", "");
  LineFile file;
  AttachForWriting(file, open(path.c_str(), O_RDONLY), 64 * 1024);
  WriteLine(file, "held in the buffer");
  try {
    CloseLineFile(file);
    ADD_FAILURE() << "the close wrote through a read-only descriptor";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.code, 6);
    EXPECT_EQ(failure.message, "E/A-Fehler 6");
  }
}

// An output's first block reaches the file at 64 KiB, and its later ones
// at 256 KiB; a file attached with a buffer of the caller's size keeps
// that size for every block. Lines of 64 bytes with their CR LF fill a
// block exactly, so the line after a block's last is the one that writes
// it out.
TEST(WriteLine, BlockSizesOfAnOutputAndOfAnAttachedFile) {
  constexpr std::size_t kFirst = 64 * 1024;
  constexpr std::size_t kLater = 256 * 1024;
  const std::string line(62, 'w');
  const auto size_on_disk = [](const LineFile& file) {
    struct stat info;
    return fstat(file.handle, &info) == 0 ? static_cast<std::size_t>(info.st_size) : std::size_t(-1);
  };
  struct Case {
    bool created;             // CreateForWriting, or attached with a 64 KiB buffer
    std::size_t lines;        // written, of 64 bytes each
    std::size_t on_disk;      // bytes in the file before the close
  };
  constexpr Case kCases[] = {
      {true, kFirst / 64, 0},
      {true, kFirst / 64 + 1, kFirst},
      {true, (kFirst + kLater) / 64, kFirst},
      {true, (kFirst + kLater) / 64 + 1, kFirst + kLater},
      {false, kFirst / 64 + 1, kFirst},
      {false, 2 * kFirst / 64 + 1, 2 * kFirst},
      {false, 5 * kFirst / 64 + 1, 5 * kFirst},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    const std::string path = dir.Path("output");
    LineFile file;
    if (c.created)
      CreateForWriting(file, path);
    else
      AttachForWriting(file, open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), kFirst);
    for (std::size_t i = 0; i < c.lines; ++i) WriteLine(file, line);
    EXPECT_EQ(size_on_disk(file), c.on_disk) << (c.created ? "created, " : "attached, ") << c.lines << " lines";
    CloseLineFile(file);
    EXPECT_EQ(ReadFileBytes(path).size(), 64 * c.lines) << "every line is in the file after the close";
  }
}

// ---- Opening ----

TEST(OpenAndCreate, FailuresCarryTheirCodeAndMessage) {
  TempDir dir;
  const std::string existing = dir.Write("existing.txt", "keep\r\n");
  struct Case {
    bool create;
    std::string name;
    int code;
    std::string message;
  };
  const Case kCases[] = {
      {false, dir.Path("missing.hex"), 2, "Datei nicht gefunden"},
      {false, dir.Path("no-folder/a.hex"), 3, "Ung\xFC" "ltiger Dateiname"},
      {false, dir.Path(""), 5, "Dateizugriff verweigert"},  // a folder
      {false, existing + "/a.hex", 3, "Ung\xFC" "ltiger Dateiname"},  // a file as a folder
      {false, dir.Path(std::string(5000, 'n')), 3, "Ung\xFC" "ltiger Dateiname"},  // a name too long
      {true, dir.Path("no-folder/b.txt"), 3, "Ung\xFC" "ltiger Dateiname"},
      {true, dir.Path(""), 5, "Dateizugriff verweigert"},
  };
  for (const Case& c : kCases) {
    LineFile file;
    try {
      if (c.create)
        CreateForWriting(file, c.name);
      else
        OpenForReading(file, c.name);
      ADD_FAILURE() << c.name << " was opened";
      CloseLineFile(file);
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.code, c.code) << c.name;
      EXPECT_EQ(failure.message, c.message) << c.name;
      EXPECT_EQ(file.mode, FileMode::Closed) << c.name;
    }
  }
  EXPECT_EQ(ReadFileBytes(existing), "keep\r\n");
}

TEST(OpenAndCreate, TooManyOpenFiles) {
  TempDir dir;
  const std::string path = dir.Write("source.hex", "");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(64, saved.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;  // every descriptor below the limit
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  for (const bool create : {false, true}) {
    LineFile file;
    try {
      if (create)
        CreateForWriting(file, dir.Path("output.txt"));
      else
        OpenForReading(file, path);
      ADD_FAILURE() << "a file was opened beyond the limit";
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.code, 4);
      EXPECT_EQ(failure.message, "Zu viele ge\xF6" "ffnete Dateien");
    }
  }
  for (const int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(OpenAndCreate, OpenSourceCannotBeCreated) {
  TempDir dir;
  const std::string source_path = dir.Write("source.hex", ":00000001FF\r\n");
  ASSERT_EQ(symlink(source_path.c_str(), dir.Path("link.hex").c_str()), 0);
  LineFile source;
  OpenForReading(source, source_path);
  for (const std::string& name : {source_path, dir.Path("link.hex")}) {
    LineFile output;
    try {
      CreateForWriting(output, name);
      ADD_FAILURE() << name << " was created while open as the source";
      CloseLineFile(output);
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.code, kRefusedSourceAsOutput) << name;
      EXPECT_EQ(failure.message, "Quelldatei und Ausgabedatei sind dieselbe Datei") << name;
      EXPECT_EQ(failure.file, name);
    }
  }
  LinePart part;
  ASSERT_TRUE(NextLinePart(source, part));
  EXPECT_EQ(part.text, ":00000001FF");
  CloseLineFile(source);
  EXPECT_EQ(ReadFileBytes(source_path), ":00000001FF\r\n");
}

// ---- Failures ----

TEST(InOutError, MessageByCode) {
  struct Case {
    int code;
    std::string_view message;
  };
  constexpr Case kCases[] = {
      {2, "Datei nicht gefunden"},
      {3, "Ung\xFC" "ltiger Dateiname"},
      {4, "Zu viele ge\xF6" "ffnete Dateien"},
      {5, "Dateizugriff verweigert"},
      {1, "E/A-Fehler 1"},
      {6, "E/A-Fehler 6"},
      {32, "E/A-Fehler 32"},
      {112, "E/A-Fehler 112"},
      {1117, "E/A-Fehler 1117"},
  };
  for (const Case& c : kCases) {
    try {
      RaiseInOutError(c.code);
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.code, c.code);
      EXPECT_EQ(failure.message, c.message);
    }
  }
}

TEST(OutOfMemory, KindAndMessage) {
  try {
    RaiseOutOfMemory();
  } catch (const EOutOfMemory& failure) {
    EXPECT_STREQ(failure.KindName(), "EOutOfMemory");
    EXPECT_EQ(failure.message, "Zu wenig Arbeitsspeicher");
  }
}

// ---- Hexadecimal fields ----

// The digit table the hot paths read, and a field of each single byte:
// a digit is its value, a byte of 0x20 or less a blank field, any other
// byte the failure that names it.
TEST(HexDigits, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    int expected = -1;
    if (b >= '0' && b <= '9') expected = b - '0';
    if (b >= 'A' && b <= 'F') expected = b - 'A' + 10;
    if (b >= 'a' && b <= 'f') expected = b - 'a' + 10;  // lower case is read as well
    EXPECT_EQ(kHexDigits.value[b], expected) << "byte " << b;
    if (expected >= 0 || b <= 0x20) {
      EXPECT_EQ(HexToInt(std::string_view(&c, 1)), expected) << "byte " << b;
      continue;
    }
    try {
      HexToInt(std::string_view(&c, 1));
      ADD_FAILURE() << "byte " << b << " was taken as a digit";
    } catch (const EConvertError& failure) {
      EXPECT_EQ(failure.message, NotAnIntegerMessage(std::string(1, c))) << "byte " << b;
      EXPECT_STREQ(failure.KindName(), "EConvertError");
    }
  }
}

struct HexValueCase {
  std::string_view field;
  std::int32_t value;
};
constexpr HexValueCase kHexValues[] = {
    {"1F", 31},
    {" 00C0 ", 192},
    {"", -1},
    {" \t ", -1},
    {"\x00\x01\r\n "sv, -1},  // everything of code 32 or less is trimmed
    {"00", 0},
    {"7FFFFFFF", 2147483647},
    {"FFFFFFFF", -1},
    {"80000000", INT32_MIN},
    {"1FFFFFFFF", -1},  // nine characters: the last eight count
    {"0000000012", 18},
    {"1f", 31},
    {"c000", 0xC000},
    {"aBcD", 0xABCD},
    {"\x00" "1F\x00"sv, 31},
    {"\t\r\nC000\r\n", 0xC000},
    {"0", 0},
    {"F", 15},
};

struct HexFailureCase {
  std::string_view field;
  char named;
  const char* why;
};
constexpr HexFailureCase kHexFailures[] = {
    {"G1H", 'H', "the last offending character is named"},
    {"1 2", ' ', "a blank inside a field"},
    {"1\t2", '\t', "a tab inside a field"},
    {"+1", '+', "no sign"},
    {"-1", '-', "no sign"},
    {"$1F", '$', "no prefix"},
    {"0x1F", 'x', "no prefix"},
    {"0X1F", 'X', "no prefix"},
    {"1g", 'g', "g is no digit"},
    {"1\x00" "2"sv, '\x00', "a zero byte inside a field"},
    {"\x81", '\x81', "bytes above 0x7F are no digits"},
    {"1\xFF", '\xFF', "bytes above 0x7F are no digits"},
    {"G00000000", 'G', "characters left of the last eight are tested too"},
    {" 1 \t2 G ", 'G', "blanks inside, a wrong character after them"},
    {" G \t2\t ", '\t', "the last of the blanks inside"},
};

TEST(HexToInt, Values) {
  for (const HexValueCase& c : kHexValues)
    EXPECT_EQ(HexToInt(c.field), c.value) << testing::PrintToString(std::string(c.field));
}

TEST(HexToInt, Failures) {
  for (const HexFailureCase& c : kHexFailures) {
    try {
      const std::int32_t value = HexToInt(c.field);
      ADD_FAILURE() << testing::PrintToString(std::string(c.field)) << " gave " << value << ": " << c.why;
    } catch (const EConvertError& failure) {
      EXPECT_EQ(failure.message, NotAnIntegerMessage(std::string(1, c.named))) << c.why;
    }
  }
}

// HexFieldValue of a field added in two parts, split at split.
std::int32_t FieldInTwoParts(std::string_view field, std::size_t split) {
  HexField scan;
  AddToHexField(scan, field.substr(0, split));
  AddToHexField(scan, field.substr(split));
  return HexFieldValue(scan);
}

TEST(HexField, InPartsGivesWhatHexToIntGivesWhole) {
  for (const HexValueCase& c : kHexValues)
    for (std::size_t split = 0; split <= c.field.size(); ++split)
      EXPECT_EQ(FieldInTwoParts(c.field, split), c.value) << testing::PrintToString(std::string(c.field)) << " at "
                                                          << split;
  for (const HexFailureCase& c : kHexFailures)
    for (std::size_t split = 0; split <= c.field.size(); ++split) {
      try {
        FieldInTwoParts(c.field, split);
        ADD_FAILURE() << c.why << " at " << split;
      } catch (const EConvertError& failure) {
        EXPECT_EQ(failure.message, NotAnIntegerMessage(std::string(1, c.named))) << c.why << " at " << split;
      }
    }
}

TEST(HexField, AFieldOfAMillionCharactersInSmallParts) {
  // The value of the last eight digits, the last wrong character named,
  // and blanks trimmed at both ends however the parts fall.
  const std::string zeros(1000000, '0');
  struct Case {
    std::string field;
    std::int32_t value;   // when named is 0
    char named;
  };
  const Case kCases[] = {
      {"  " + zeros + "12345678\t ", 0x12345678, 0},
      {"9" + zeros + "C000", 0xC000, 0},
      {"G" + zeros + "C000", 0, 'G'},
      {zeros + "C00g", 0, 'g'},
      {"x" + zeros + "C00g", 0, 'g'},
      {zeros + " C000", 0, ' '},
      {std::string(1000000, ' '), -1, 0},
  };
  for (const Case& c : kCases) {
    HexField field;
    try {
      for (std::size_t at = 0; at < c.field.size(); at += 4093) AddToHexField(field, std::string_view(c.field).substr(at, 4093));
      EXPECT_EQ(HexFieldValue(field), c.value);
      EXPECT_EQ(c.named, 0);
    } catch (const EConvertError& failure) {
      EXPECT_EQ(failure.message, NotAnIntegerMessage(std::string(1, c.named)));
    }
  }
}

TEST(RequiredHexToInt, EmptyFieldFails) {
  EXPECT_EQ(RequiredHexToInt("1F"), 31);
  EXPECT_EQ(RequiredHexToInt(" 0001"), 1);
  EXPECT_EQ(RequiredHexToInt("FFFFFFFF"), -1);  // a value of -1 is no empty field
  for (const std::string_view field : {""sv, " "sv, "\t\r\n"sv, "\x00"sv}) {
    try {
      RequiredHexToInt(field);
      ADD_FAILURE() << testing::PrintToString(std::string(field)) << " was taken";
    } catch (const EConvertError& failure) {
      EXPECT_EQ(failure.message, "'' ist kein g\xFC" "ltiger Integerwert");
    }
  }
  try {
    RequiredHexToInt("G");
    ADD_FAILURE() << "G was taken";
  } catch (const EConvertError& failure) {
    EXPECT_EQ(failure.message, NotAnIntegerMessage("G"));
  }
}

// ---- Numbers ----

TEST(FormatDecimal, Values) {
  struct Case {
    std::int32_t value;
    std::string_view text;
  };
  constexpr Case kCases[] = {
      {0, "0"},
      {-5, "-5"},
      {7, "7"},
      {1000, "1000"},
      {1234567, "1234567"},
      {INT32_MIN, "-2147483648"},
      {INT32_MAX, "2147483647"},
  };
  for (const Case& c : kCases) EXPECT_EQ(FormatDecimal(c.value), c.text) << c.value;
}

TEST(AppendHex, Values) {
  struct Case {
    std::uint32_t value;
    int minimum;
    std::string_view text;
  };
  constexpr Case kCases[] = {
      {0, 2, "00"},
      {10, 2, "0A"},
      {255, 2, "FF"},
      {256, 2, "100"},
      {0x1234, 2, "1234"},
      {5, 4, "0005"},
      {0xC000, 4, "C000"},
      {0x10000, 4, "10000"},
      {static_cast<std::uint32_t>(-1), 4, "FFFFFFFF"},
      {0, 1, "0"},
      {0xABCDEF, 1, "ABCDEF"},
      {0x1F, 16, "000000000000001F"},
  };
  for (const Case& c : kCases) {
    std::string text;
    AppendHex(text, c.value, c.minimum);
    EXPECT_EQ(text, c.text) << c.value << " " << c.minimum;
    std::string appended = ":02";  // what the text holds stays
    AppendHex(appended, c.value, c.minimum);
    EXPECT_EQ(appended, ":02" + std::string(c.text));
  }
}

}  // namespace
