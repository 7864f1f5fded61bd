// The console: the programs' own texts on standard output and standard
// error, each in the form its stream takes, and the pause on standard input.
#include "shell/console.h"

#include <algorithm>
#include <cstring>

#include "shell/platform.h"
#include "shell/texts.h"
#include "shell/utf8.h"

namespace {

constexpr std::size_t kConsoleBufferSize = 4096;

LineFile g_standard_output;
LineFile g_standard_input;
LineFile g_standard_error;

// The console streams' buffers are static: the console takes the report
// of exhausted memory, and the help pause reads without allocating.
char g_standard_output_buffer[kConsoleBufferSize];
char g_standard_input_buffer[kConsoleBufferSize];
char g_standard_error_buffer[kConsoleBufferSize];

// The console shows each line once it is ended on any character device;
// an output file gets its lines one by one only on a terminal, and any
// other device (/dev/null, say) takes whole blocks like a file.
LineFile& StandardOutput() {
  if (g_standard_output.mode == FileMode::Closed) {
    AttachConsoleStream(g_standard_output, PlatformStandardOutput(), FileMode::Writing, g_standard_output_buffer,
                        texts::kStandardOutputName);
    g_standard_output.console = PlatformIsCharacterDevice(g_standard_output.handle);
  }
  return g_standard_output;
}

// The form of one byte of a code page for a stream that does not take the
// held bytes; its length, at most kLongestUtf8Form.
std::size_t FormOf(TextForm form, CodePage page, char c, char* out) {
  static_assert(kLongestAsciiForm <= kLongestUtf8Form);
  const auto byte = static_cast<unsigned char>(c);
  return form == TextForm::Utf8 ? Utf8Form(page, byte, out) : AsciiForm(page, byte, out);
}

// Own text in the console's form, a character at a time: it takes no
// memory, so the console can be written when memory has run out.
void PutOwnText(LineFile& console, std::string_view text) {
  const TextForm form = PlatformOutputForm();
  if (form == TextForm::Held) {
    WriteText(console, text);
    return;
  }
  for (const char c : text) {
    char out[kLongestUtf8Form];
    WriteText(console, std::string_view(out, FormOf(form, CodePage::Cp850, c, out)));
  }
}

void EndConsoleLine(LineFile& console) {
  WriteText(console, "\r\n");
  if (console.console) FlushLineFile(console);
}

// Writes out what a LineFile in mode writing holds, whatever comes of it.
void FlushIgnoringFailure(LineFile& file) {
  if (file.held != 0) PlatformWrite(file.handle, file.buffer.get(), file.held);
  file.held = 0;
}

LineFile& StandardInput() {
  if (g_standard_input.mode == FileMode::Closed)
    AttachConsoleStream(g_standard_input, PlatformStandardInput(), FileMode::Reading, g_standard_input_buffer,
                        texts::kStandardInputName);
  return g_standard_input;
}

LineFile& StandardError() {
  if (g_standard_error.mode == FileMode::Closed)
    AttachConsoleStream(g_standard_error, PlatformStandardError(), FileMode::Writing, g_standard_error_buffer, {});
  return g_standard_error;
}

// A line of parts into a console stream's static buffer, each part in the
// stream's form, then written out whatever comes of it: it allocates
// nothing and raises no failure.
void WriteLastLine(LineFile& stream, TextForm form, std::span<const TextPart> parts) {
  const auto put = [&stream](const char* data, std::size_t size) {
    while (size > 0) {
      if (stream.held == stream.capacity) FlushIgnoringFailure(stream);
      const std::size_t part = std::min(size, stream.capacity - stream.held);
      std::memcpy(stream.buffer.get() + stream.held, data, part);
      stream.held += part;
      data += part;
      size -= part;
    }
  };
  for (const TextPart& part : parts) {
    if (form == TextForm::Held || part.kind == TextKind::Outside) {
      put(part.text.data(), part.text.size());
      continue;
    }
    const CodePage page = part.kind == TextKind::Own ? CodePage::Cp850 : CodePage::Windows1252;
    for (const char c : part.text) {
      char out[kLongestUtf8Form];
      put(out, FormOf(form, page, c, out));
    }
  }
  put("\r\n", 2);
  FlushIgnoringFailure(stream);
}

}  // namespace

void ConsoleWriteLine(std::string_view own_text) {
  if (PlatformOutputForm() == TextForm::Held) {
    WriteLine(StandardOutput(), own_text);
    return;
  }
  LineFile& console = StandardOutput();
  PutOwnText(console, own_text);
  EndConsoleLine(console);
}

void ConsoleWriteLine(std::string_view own_before, std::string_view outside, std::string_view own_after) {
  LineFile& console = StandardOutput();
  PutOwnText(console, own_before);
  WriteText(console, outside);
  PutOwnText(console, own_after);
  EndConsoleLine(console);
}

void ConsoleWriteLastLine(std::span<const TextPart> parts) {
  WriteLastLine(StandardOutput(), PlatformOutputForm(), parts);
}

void ErrorWriteLine(std::span<const TextPart> parts) { WriteLastLine(StandardError(), PlatformErrorForm(), parts); }

void ConsoleSkipLine() {
  LineFile& input = StandardInput();
  LinePart part;
  while (NextLinePart(input, part) && !part.line_ends) {
  }
}

void FlushConsole() {
  if (g_standard_output.mode == FileMode::Writing) FlushLineFile(g_standard_output);
}
