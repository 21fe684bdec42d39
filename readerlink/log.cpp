#include "readerlink/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "readerlink/clock.h"

namespace readerlink {

namespace {

constexpr const char* kDefaultLogName = "log.log";
// The file lock only keeps our entries apart from those of another running instance; one O_APPEND write of a
// whole entry is whole without it. So an entry waits no longer than this for the lock, and a second instance
// (or a stopped one holding it) never slows the entries down, a firmware update's many lines included.
constexpr auto kFileLockWait = std::chrono::milliseconds(3);

std::atomic<bool> g_enabled{false};

// Serialises appends within the process and guards the path. A function-local static, so the first use from
// any thread is safe.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

std::string& LogPath() {
  static std::string path;
  return path;
}

std::string ExecutablePath() {
  std::vector<char> buf(512);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string ProgramName() {
  const std::string exe = ExecutablePath();
  const auto slash = exe.rfind('/');
  std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
  return name.empty() ? std::string(program_invocation_short_name) : name;
}

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(4096);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      pw.pw_dir != nullptr)
    return pw.pw_dir;
  return {};
}

// mkdir -p with mode 0700 for the directories it creates.
void MakeDirs(const std::string& dir) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at == dir.size() || dir[at] == '/') mkdir(dir.substr(0, at).c_str(), 0700);
  }
}

// "\n" + line, with every LF written as CR LF (a message ending "\r\n" thus ends "\r\r\n").
std::string EntryBytes(const std::string& line) {
  std::string out = "\r\n";
  out.reserve(line.size() + 8);
  for (char c : line) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool LockFile(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kFileLockWait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Opens the log for one append. Only a regular file is written: a symbolic link in the last place of the path
// is not followed (the log cannot be turned into a write to another file), and a FIFO or device never blocks
// the open. A log of ours that others may read is made private again. -1 when it cannot be written.
int OpenLog(const std::string& path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (st.st_uid == geteuid() && (st.st_mode & 07777 & ~mode_t{0600}) != 0) fchmod(fd, 0600);
  return fd;
}

void AppendEntry(const std::string& path, const std::string& entry) {
  const int fd = OpenLog(path);
  if (fd < 0) return;  // the entry is dropped, as a log must never stop the program
  const bool locked = LockFile(fd);
  std::size_t done = 0;
  while (done < entry.size()) {
    const ssize_t n = write(fd, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (locked) flock(fd, LOCK_UN);
  close(fd);
}

std::string FormatMessage(const char* format, va_list args) {
  if (format == nullptr) return {};
  std::string out(256, '\0');
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    out.resize(static_cast<std::size_t>(n) + 1);
  }
}

std::string TimeStamp() {
  using namespace std::chrono;
  const auto now = GetClock().WallNow();
  const std::time_t secs = system_clock::to_time_t(time_point_cast<seconds>(now));
  auto ms = duration_cast<milliseconds>(now - time_point_cast<seconds>(now)).count();
  std::time_t whole = secs;
  if (ms < 0) {  // before 1970: to_time_t rounded toward zero
    ms += 1000;
    --whole;
  }
  std::tm tm{};
  localtime_r(&whole, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%2d-%2d %2d:%2d:%2d_%3d]", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

}  // namespace

int SetLogEnabled(bool enabled) {
  g_enabled.store(enabled, std::memory_order_release);
  return 1;
}

std::int16_t SetLogFile(const char* name) {
  if (!g_enabled.load(std::memory_order_acquire)) return -1;
  std::string path = MakeLogPath(name == nullptr || name[0] == '\0' ? kDefaultLogName : name);
  std::lock_guard lock(LogMutex());
  LogPath() = std::move(path);
  return 1;
}

std::int16_t WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::int16_t r = WriteLogV(nullptr, format, args);
  va_end(args);
  return r;
}

std::int16_t WriteLogV(const char* source, const char* format, va_list args) {
  if (!g_enabled.load(std::memory_order_acquire)) return -1;
  std::lock_guard lock(LogMutex());
  if (LogPath().empty()) LogPath() = MakeLogPath(kDefaultLogName);
  const std::string path = LogPath();
  // Formatted under the lock, so the time stamps in the file never go backwards.
  const std::string line = FormatLogLine(source, format, args);
  AppendEntry(path, EntryBytes(line));
  return 1;
}

std::string GetModuleDir() {
  const std::string exe = ExecutablePath();
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string UserDataDir(const std::string& program) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;  // relative values are invalid by the XDG rules and ignored
  } else {
    base = HomeDir() + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string dir = base + "/" + program;
  MakeDirs(dir);
  return dir;
}

std::string ProgramFilesDir() {
  const std::string module = GetModuleDir();
  if (!module.empty() && access(module.c_str(), W_OK) == 0) return module;
  return UserDataDir(ProgramName());
}

std::string MakeLogPath(const char* name) {
  if (name == nullptr || name[0] == '\0') return {};
  if (name[0] == '/') return name;
  std::string dir = ProgramFilesDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name;
}

std::string FormatLogLine(const char* source, const char* format, va_list args) {
  if (!g_enabled.load(std::memory_order_acquire)) return {};
  std::string line = TimeStamp();
  if (source != nullptr && source[0] != '\0') {
    line += '[';
    line += source;
    line += ']';
  }
  line += FormatMessage(format, args);
  return line;
}

std::string CurrentLogPath() {
  std::lock_guard lock(LogMutex());
  return LogPath();
}

bool IsNonRegularFile(const char* path) {
  struct stat st {};
  return path != nullptr && stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace readerlink
