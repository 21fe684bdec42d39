// The reader id file, card-readers/reader-ids.conf: a technician gives the readers' real USB ids without a
// rebuild. One INI group per table entry, each with its vendor and product id in hex (0x optional):
//
//   [hid1]
//   vendor = 0x1209
//   product = 0001
//
// Looked up in $XDG_CONFIG_HOME (default ~/.config), then in each folder of $XDG_CONFIG_DIRS (default
// /etc/xdg); the first file that gives an entry wins, an entry that no file gives keeps its built-in ids.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "readerlink/device_ids.h"

namespace readerlink {

// A file is a handful of lines; anything larger is not one of ours.
inline constexpr std::size_t kMaxReaderIdFileBytes = 64 * 1024;
// Errors listed per file; a file that is not a reader id file at all would fill a box otherwise.
inline constexpr std::size_t kMaxReaderIdErrorsPerFile = 20;

struct ReaderIdFile {
  std::vector<ReaderId> entries;    // the entries given whole (vendor and product), in file order
  std::vector<std::string> errors;  // "FILE:LINE: reason", or "FILE: reason" for the file as a whole
};

// Parses the text of one file; `file` names it in the errors.
ReaderIdFile ParseReaderIdFile(std::string_view text, const std::string& file);
// Reads and parses one file. A file that does not exist is an error unless `mayBeAbsent`.
ReaderIdFile ReadReaderIdFile(const std::string& path, bool mayBeAbsent);
// Where the lookup searches, first first, from the environment.
std::vector<std::string> ReaderIdFilePaths();
// The same lookup for any file below the settings folders (`relativePath` begins with '/'): the user's
// folder first, then each system folder, each folder once.
std::vector<std::string> ConfigFilePaths(std::string_view relativePath);

struct ReaderIdTable {
  std::vector<ReaderId> ids;         // every entry: a file's ids, or the built-in ones
  std::vector<std::string> sources;  // the files that gave at least one entry
  std::vector<std::string> errors;   // of every file read
  bool someBuiltIn = true;           // some entry was given by no file
};
// Reads the files in order; for each entry the first file that gives it whole wins.
ReaderIdTable LoadReaderIdTable(const std::vector<std::string>& paths, bool mayBeAbsent);

// What every program does first, before it creates its application object: reads the reader id table
// (`--reader-ids FILE` in place of the lookup) and installs it. With `--udev-rules` it writes the rules for
// the ids in effect to `out`, or the errors to `err`, and gives the exit code; a window has nothing to do.
// With `--help` (or `-h`) it writes `help` to `out` and gives the exit code before any file is read.
struct ReaderIdStart {
  std::optional<int> exitCode;      // set with --help and --udev-rules: 0, or 1 on an error
  std::vector<std::string> errors;  // for the program to show in one box
};
// Help is asked when "--help" or "-h" is one of the arguments, wherever it stands: "--reader-ids --help"
// asks for help, never for a file of that name.
bool HelpAsked(int argc, const char* const* argv);
ReaderIdStart StartReaderIds(int argc, const char* const* argv, std::string_view help,
                             std::FILE* out = stdout, std::FILE* err = stderr);

// One option of a program, for its --help text.
struct ProgramOption {
  std::string_view name;  // as typed, with its argument: "--port PATH"
  std::string_view text;
};
// A program's --help text: its usage line and what it is, then its own options and those that
// StartReaderIds reads for every program.
std::string ProgramHelp(std::string_view program, std::string_view about, std::span<const ProgramOption> own);
// The error lines as a program's box lists them below its heading: a blank line, then one line each.
std::string ReaderIdErrorList(const std::vector<std::string>& errors);

// The --reader-ids file of this run, absolute; empty when the lookup was used. A restart passes it on.
const std::string& ReaderIdFileOption();

}  // namespace readerlink
