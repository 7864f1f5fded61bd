// The failure kinds of both programs. A failure is raised where it is met
// and reported in one place, the fatal error report of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/texts.h"

struct Failure {
  std::string message;  // held in Windows-1252; each console stream takes its own form of it
  // The bytes of the message that come from outside, a character of the
  // source: they stand as they are in every form.
  std::size_t outside_begin = 0;
  std::size_t outside_end = 0;
  std::string file;        // the file whose reading or writing failed, if any
  std::uint32_t site = 0;  // where it was raised, as an offset in the program
  virtual ~Failure() = default;
  virtual const char* KindName() const = 0;
};

struct EConvertError : Failure {
  const char* KindName() const override { return texts::kConvertErrorKind; }
};

struct EInOutError : Failure {
  int code = 0;  // Windows system error code
  const char* KindName() const override { return texts::kInOutErrorKind; }
};

struct EOutOfMemory : Failure {
  const char* KindName() const override { return texts::kOutOfMemoryKind; }
};

// Each raise records its own call site, so the report names a stable place.
[[noreturn]] void RaiseConvertError(std::string_view offending);
[[noreturn]] void RaiseInOutError(int code, std::string_view file = {});
[[noreturn]] void RaiseOutOfMemory();
