// The console streams of a run: standard output, standard error and the
// pause on standard input.
#pragma once

#include <span>
#include <string_view>

#include "shell/line_file.h"

// The console. The programs' own texts are held in code page 850 and the
// failure messages in Windows-1252; each console stream takes them in its
// own form (PlatformOutputForm, PlatformErrorForm): as held, in UTF-8, or
// in ASCII. Text from outside, a file name or the programmer's parameter
// string, is always written as it stands.
void ConsoleWriteLine(std::string_view own_text);
void ConsoleWriteLine(std::string_view own_before, std::string_view outside, std::string_view own_after);

// A piece of a line written at the end of a run, and how it is held.
enum class TextKind { Own, Message, Outside };
struct TextPart {
  std::string_view text;
  TextKind kind = TextKind::Own;
};
// The last console line of a run that ends at once: what the console
// holds, then this line made of its parts. It allocates nothing and raises
// no failure, so it works when memory has run out or the console cannot
// be written.
void ConsoleWriteLastLine(std::span<const TextPart> parts);
// The same for standard error, which holds nothing: the line that tells
// where a run failed.
void ErrorWriteLine(std::span<const TextPart> parts);
// Reads one line of standard input and drops it: the pause for Enter.
void ConsoleSkipLine();
// Writes out the console's buffer: before another program takes over the
// console, and at the end of a run.
void FlushConsole();
