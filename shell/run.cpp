#include "shell/run.h"

#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <typeinfo>

#include "shell/command_line.h"
#include "shell/console.h"
#include "shell/failures.h"
#include "shell/handoff.h"
#include "shell/hex.h"
#include "shell/platform.h"
#include "shell/texts.h"

namespace {

void WriteLines(std::span<const std::string_view> lines) {
  for (const std::string_view line : lines) ConsoleWriteLine(line);
}

void WriteBanner(const ProgramProfile& profile) {
  ConsoleWriteLine(profile.TitleLine);
  ConsoleWriteLine(texts::kNotice);
  ConsoleWriteLine("");
}

// The pause shows the page before it: whatever standard output is, what
// the console holds is written out first.
void WriteHelpScreen(const ProgramProfile& profile) {
  WriteLines(profile.HelpFirstPage);
  if (profile.HelpSecondPage.empty()) return;
  FlushConsole();
  ConsoleSkipLine();  // the pause for Enter
  WriteLines(profile.HelpSecondPage);
}

// The file step under way, if any: exhausted memory there ends the run
// with that step's own failure line.
struct FileStepUnderWay {
  const char* failed = nullptr;
  const std::string* name = nullptr;
};
FileStepUnderWay g_file_step;

// The source while the conversion runs: a failure on one of its lines is
// placed there.
const LineFile* g_source = nullptr;

// The program's file name without its folder, or a word in its place
// where the system does not tell it.
std::string_view ModuleName() {
  const std::string_view name = PlatformModuleName();
  return name.empty() ? std::string_view(texts::kUnknownModule) : name;
}

// A line of parts, gathered without allocating.
struct LineParts {
  TextPart part[16];
  std::size_t count = 0;
};

void AddPart(LineParts& line, std::string_view text, TextKind kind = TextKind::Own) {
  if (line.count < std::size(line.part)) line.part[line.count++] = {text, kind};
}

// A failure's message with the period the report ends it with, if asked:
// its bytes from outside stand as they are.
void AddMessage(LineParts& line, std::string_view message, std::size_t outside_begin, std::size_t outside_end,
                bool period) {
  AddPart(line, message.substr(0, outside_begin), TextKind::Message);
  AddPart(line, message.substr(outside_begin, outside_end - outside_begin), TextKind::Outside);
  AddPart(line, message.substr(outside_end), TextKind::Message);
  if (period && !message.empty() && message.back() != '.') AddPart(line, ".");
}

// The fatal error report, written from its parts into the console's static
// buffer: it allocates nothing, so it can tell that memory ran out.
void WriteFatalReport(const char* kind, std::uint32_t site, std::string_view message, std::size_t outside_begin,
                      std::size_t outside_end) {
  char address[8];
  for (int i = 0; i < 8; ++i) address[i] = "0123456789ABCDEF"[(site >> (28 - 4 * i)) & 0xF];
  LineParts line;
  AddPart(line, texts::kReportException);
  AddPart(line, kind);
  AddPart(line, texts::kReportInModule);
  AddPart(line, ModuleName(), TextKind::Outside);
  AddPart(line, texts::kReportAt);
  AddPart(line, std::string_view(address, 8));
  AddPart(line, ".\n");
  AddMessage(line, message, outside_begin, outside_end, true);
  ConsoleWriteLastLine({line.part, line.count});
}

// The program's name as a command line gives it: without ".exe".
std::string_view ProgramName() {
  std::string_view name = ModuleName();
  const std::string_view exe = ".exe";
  if (name.size() > exe.size()) {
    const std::string_view end = name.substr(name.size() - exe.size());
    bool same = true;
    for (std::size_t i = 0; i < exe.size(); ++i) same = same && (end[i] | 0x20) == exe[i];
    if (same) name.remove_suffix(exe.size());
  }
  return name;
}

// The one line on standard error of a run that fails, in the form
// compilers use: "program: file:line: message", or without the line, or
// without the file where there is none. It allocates nothing.
void WriteFailureLine(std::string_view file, std::uint64_t line_number, std::string_view message,
                      std::size_t outside_begin, std::size_t outside_end, bool period) {
  char digits[20];
  std::size_t first = sizeof digits;
  for (std::uint64_t rest = line_number; rest != 0; rest /= 10) digits[--first] = static_cast<char>('0' + rest % 10);
  LineParts line;
  AddPart(line, ProgramName(), TextKind::Outside);
  AddPart(line, ": ");
  if (!file.empty()) {
    AddPart(line, file, TextKind::Outside);
    if (line_number != 0) {
      AddPart(line, ":");
      AddPart(line, std::string_view(digits + first, sizeof digits - first));
    }
    AddPart(line, ": ");
  }
  AddMessage(line, message, outside_begin, outside_end, period);
  ErrorWriteLine({line.part, line.count});
}

// The place of a failure the report tells of: a content failure on the
// source line being read, a failed read or write in its file, exhausted
// memory in the source being converted.
void WriteFailureLine(const Failure& failure) {
  std::string_view file = failure.file;
  std::uint64_t line_number = 0;
  if (g_source != nullptr && typeid(failure) == typeid(EConvertError)) {
    file = g_source->name;
    line_number = g_source->line_number;
  } else if (file.empty() && g_source != nullptr) {
    file = g_source->name;
  }
  WriteFailureLine(file, line_number, failure.message, failure.outside_begin, failure.outside_end, true);
}

// Ends the run when memory has run out. It is the program's new handler,
// so no allocation fails by a throw, which would itself need memory; it
// allocates nothing and ends at once (the end of the process removes a
// held output).
[[noreturn]] void EndRunOutOfMemory() {
  const std::string_view message = texts::kOutOfMemory;
  if (g_file_step.failed != nullptr) {
    ConsoleWriteLastLine({{{g_file_step.failed}, {*g_file_step.name, TextKind::Outside}, {"\""}}});
    WriteFailureLine(*g_file_step.name, 0, message, 0, 0, false);
    std::exit(kExitFileStep);
  }
  const EOutOfMemory failure;
  WriteFatalReport(failure.KindName(), PlatformCodeOffset(reinterpret_cast<const void*>(&EndRunOutOfMemory)),
                   message, 0, 0);
  WriteFailureLine(g_source != nullptr ? std::string_view(g_source->name) : std::string_view(), 0, message, 0, 0,
                   true);
  std::exit(kExitFatal);
}

// The end of a run that failed: the report and the line on standard error.
int FatalErrorReport(const Failure& failure) {
  WriteFatalReport(failure.KindName(), failure.site, failure.message, failure.outside_begin, failure.outside_end);
  WriteFailureLine(failure);
  return kExitFatal;
}

// The two file steps turn any failure into a line of their own, and name
// the failure on standard error as the step caught it.
using OpenStep = void (*)(LineFile& file, const std::string& name);

bool FileStep(LineFile& file, OpenStep open, const std::string& name, const char* confirmed,
              const char* failed) {
  g_file_step = {failed, &name};
  try {
    open(file, name);
  } catch (const Failure& failure) {
    g_file_step = {};
    ConsoleWriteLine(failed, name, "\"");
    WriteFailureLine(name, 0, failure.message, failure.outside_begin, failure.outside_end, false);
    return false;
  } catch (const std::bad_alloc&) {
    g_file_step = {};
    ConsoleWriteLine(failed, name, "\"");
    WriteFailureLine(name, 0, texts::kOutOfMemory, 0, 0, false);
    return false;
  }
  g_file_step = {};
  ConsoleWriteLine(confirmed, name, ">");
  return true;
}

void WriteStatistic(const ConversionStats& stats) {
  ConsoleWriteLine("");
  ConsoleWriteLine(texts::kStatistic);
  ConsoleWriteLine("  " + FormatDecimal(stats.BytesConverted) + texts::kBytesConverted);
  ConsoleWriteLine("  " + FormatDecimal(stats.AddressRanges) + texts::kAddressRanges);
  ConsoleWriteLine("");
}

// The conversion up to the closed files. Its failures are reported while
// the source is still there to tell on which line they were met.
int ConvertAndClose(const ProgramProfile& profile, LineFile& source, LineFile& output) {
  try {
    ConversionStats stats;
    profile.Convert(source, output, stats);
    WriteStatistic(stats);
    CloseLineFile(source);
    CloseLineFile(output);
    return kExitCompleted;
  } catch (const Failure& failure) {
    return FatalErrorReport(failure);
  } catch (const std::bad_alloc&) {  // a size no allocation can take
    EndRunOutOfMemory();
  }
}

int RunSteps(const ProgramProfile& profile) {
  WriteBanner(profile);
  if (HasSwitch('h') || ParameterCount() < 2) {
    WriteHelpScreen(profile);
    return kExitCompleted;
  }
  LineFile source;
  if (!FileStep(source, OpenForReading, ParameterText(1), texts::kSourceOpened,
                texts::kSourceFailed))
    return kExitFileStep;
  LineFile output;
  if (!FileStep(output, CreateForWriting, ParameterText(2), texts::kOutputCreated,
                texts::kOutputFailed))
    return kExitFileStep;
  g_source = &source;
  const int status = ConvertAndClose(profile, source, output);
  g_source = nullptr;
  // With -p the programmer takes the last parameter and the output.
  if (status == kExitCompleted && HasSwitch('p'))
    HandOffToProgrammer(ParameterText(ParameterCount()), ParameterText(2));
  return status;
}

}  // namespace

int RunConverter(const ProgramProfile& profile, int argc, char** argv) {
  PlatformStart();
  std::set_new_handler(EndRunOutOfMemory);
  try {
    SetParameters(PlatformParameters(argc, argv));
    const int status = RunSteps(profile);
    FlushConsole();
    return status;
  } catch (const Failure& failure) {
    return FatalErrorReport(failure);
  } catch (const std::bad_alloc&) {  // a size no allocation can take
    EndRunOutOfMemory();
  }
}
