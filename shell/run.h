// The run shared by both programs: banner, help, the two file steps, the
// conversion, the statistic and the hand-off, and the fatal error report.
#pragma once

#include <span>
#include <string_view>

#include "shell/conversion.h"

// What sets one program apart in the run.
struct ProgramProfile {
  std::string_view TitleLine;
  std::span<const std::string_view> HelpFirstPage;
  std::span<const std::string_view> HelpSecondPage;  // shown after a pause; may be empty
  ConversionLoop Convert;
};

// Exit statuses.
enum ExitStatus : int {
  kExitCompleted = 0,  // help shown, or conversion completed
  kExitFatal = 1,      // the fatal error report was written
  kExitFileStep = 2,   // source not opened, or output not created
};

int RunConverter(const ProgramProfile& profile, int argc, char** argv);
