// The log writer: timestamped entries appended to one file, CR LF line ends, one write() per entry.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace readerlink {

// Always 1.
int SetLogEnabled(bool enabled);
// -1 while logging is off, else 1. Null or "" names "log.log" in the program's file directory.
std::int16_t SetLogFile(const char* name);
// -1 while logging is off, else 1 (also when the file cannot be written: the entry is dropped).
std::int16_t WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::int16_t WriteLogV(const char* source, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
// The directory of the program file.
std::string GetModuleDir();
// Where the program keeps its files (log, crash report, records): GetModuleDir() when writable, else
// $XDG_DATA_HOME/<program>/ (default ~/.local/share/<program>/), created on demand.
std::string ProgramFilesDir();
// The per-user fallback of ProgramFilesDir(): $XDG_DATA_HOME/<program> (default ~/.local/share/<program>),
// created with mode 0700 when missing.
std::string UserDataDir(const std::string& program);
// "" stays ""; a path starting with '/' stays as it is; any other name goes into ProgramFilesDir().
std::string MakeLogPath(const char* name);
// Time stamp "[%2d-%2d %2d:%2d:%2d_%3d]", "[source]" when given, then the message. Empty while logging is
// off.
std::string FormatLogLine(const char* source, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
// The current log file path ("" until set or first written).
std::string CurrentLogPath();
// True when path names something other than a regular file: a directory, FIFO, socket or device, also behind
// a symbolic link. Files the programs read by name are skipped then: open() of a FIFO blocks until a writer
// comes, and a device may never end a read.
bool IsNonRegularFile(const char* path);

}  // namespace readerlink
