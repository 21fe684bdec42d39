// What every program checks on its command line before it reads a file or creates its application object:
// an option it does not take, and a window it could not open. Either one ends the program with one line on
// stderr, never with the toolkit's abort.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "readerlink/reader_ids_conf.h"

namespace readerlink {

// Exit code of a refused command line.
inline constexpr int kCommandLineRefused = 2;
// Exit code of a program that needs a display and has none.
inline constexpr int kNoDisplay = 1;

// The line for the first argument that is not an option the program takes: its own (`own`, a value
// where the name shows one: "--port PATH"), `hidden` ones it starts itself with, those of every program
// and the toolkit's own (-style, -platform, ...). Nothing when every argument is taken, or when help is
// asked (help is answered whatever else is given).
std::optional<std::string> RefusedArgument(std::string_view program, int argc, const char* const* argv,
                                           std::span<const ProgramOption> own,
                                           std::span<const std::string_view> hidden = {});

// The line for a program that would open a window where there is no display: the platform the toolkit
// would take (-platform, QT_QPA_PLATFORM, or X11 and Wayland by default) is X11 or Wayland, and no server
// of it can be reached. Nothing when a display can be reached or the platform needs none (offscreen).
std::optional<std::string> MissingDisplay(std::string_view program, int argc, const char* const* argv);

// All of the above, in order, as a program's main() does it first: a refused argument, then --help and
// --udev-rules with the reader ids (StartReaderIds), then the display. Writes the line of a refusal to
// `err` and sets the exit code; the program ends when one is set.
ReaderIdStart StartProgram(std::string_view program, std::string_view about, int argc,
                           const char* const* argv, std::span<const ProgramOption> own,
                           std::span<const std::string_view> hidden = {}, std::FILE* out = stdout,
                           std::FILE* err = stderr);

}  // namespace readerlink
