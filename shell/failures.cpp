// Raising the failures: each records the place it was raised from.
#include "shell/failures.h"

#include "shell/hex.h"
#include "shell/platform.h"
#include "shell/texts.h"

namespace {
// Raise throws the concrete kind, so a handler for Failure& still gets the right KindName.
template <typename Kind>
[[noreturn]] void Raise(Kind failure, const void* site) {
  failure.site = PlatformCodeOffset(site);
  throw failure;
}

// The message as it is held, in Windows-1252.
std::string InOutMessage(int code) {
  switch (code) {
    case kErrorFileNotFound: return texts::kFileNotFound;
    case kErrorPathNotFound: return texts::kInvalidFileName;
    case kErrorTooManyOpenFiles: return texts::kTooManyOpenFiles;
    case kErrorAccessDenied: return texts::kAccessDenied;
    case kRefusedSourceAsOutput: return texts::kSourceAsOutput;
    case kRefusedConsoleAsOutput: return texts::kConsoleAsOutput;
    // Any code without its own text gets the general text followed by the code in decimal, for
    // example "...123" for code 123.
    default: return texts::kInOutError + FormatDecimal(code);
  }
}

}  // namespace

// noinline keeps __builtin_return_address(0) pointing into the caller, not into a body inlined
// into it.
[[gnu::noinline]] void RaiseConvertError(std::string_view offending) {
  EConvertError failure;
  failure.message = "'";
  failure.message += offending;  // a character of the source, as it stands
  // The range skips the opening quote at byte 0. For offending "G" it covers bytes 1 to 2, which
  // is just the G.
  failure.outside_begin = 1;
  failure.outside_end = 1 + offending.size();
  failure.message += texts::kNotAnInteger;
  Raise(std::move(failure), __builtin_return_address(0));
}

[[gnu::noinline]] void RaiseInOutError(int code, std::string_view file) {
  EInOutError failure;
  failure.code = code;
  failure.message = InOutMessage(code);
  failure.file = file;
  Raise(std::move(failure), __builtin_return_address(0));
}

[[gnu::noinline]] void RaiseOutOfMemory() {
  EOutOfMemory failure;
  failure.message = texts::kOutOfMemory;
  Raise(std::move(failure), __builtin_return_address(0));
}
