#include "demo/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cxxabi.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QString>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>

extern char** environ;

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

// Everything the handler reads is prepared here at install time: it must not allocate.
char g_reportPath[PATH_MAX];
bool g_reportEnabled = false;
char g_exePath[PATH_MAX];
char g_noticeOption[sizeof kCrashNoticeOption];
char* g_noticeArgv[3];
bool g_noticeEnabled = false;

// The thread that writes the report. A second crash on another thread waits for it; a crash inside the
// handler itself (same thread) goes straight to the default action.
std::atomic<pid_t> g_reportingTid{0};
std::atomic<bool> g_reportDone{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

pid_t CurrentTid() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "unknown";
  }
}

// Formatting with write() only: no stdio, no allocation.
class SafeWriter {
 public:
  explicit SafeWriter(int fd) : fd_(fd) {}

  void Str(const char* s) { Raw(s, strlen(s)); }

  void Dec(long long v) {
    char buf[24];
    size_t i = sizeof buf;
    const bool neg = v < 0;
    unsigned long long u =
        neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      buf[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (neg) buf[--i] = '-';
    Raw(buf + i, sizeof buf - i);
  }

  void Hex(uintptr_t v) {
    char buf[2 + 2 * sizeof v];
    size_t i = sizeof buf;
    do {
      buf[--i] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    buf[--i] = 'x';
    buf[--i] = '0';
    Raw(buf + i, sizeof buf - i);
  }

 private:
  void Raw(const char* p, size_t n) {
    while (n > 0) {
      const ssize_t w = write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      p += w;
      n -= static_cast<size_t>(w);
    }
  }
  int fd_;
};

bool EnterReport() {
  const pid_t self = CurrentTid();
  pid_t expected = 0;
  if (g_reportingTid.compare_exchange_strong(expected, self)) return true;
  if (expected != self) {
    // Another thread is writing the report: give it a few seconds before this crash ends the process.
    const timespec slice{0, 10 * 1000 * 1000};
    for (int i = 0; i < 300 && !g_reportDone.load(); ++i) nanosleep(&slice, nullptr);
  }
  return false;
}

int OpenReport() {
  if (!g_reportEnabled) return -1;
  // O_TRUNC replaces an older report; fchmod because an existing file keeps its old mode on open.
  const int fd = open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) fchmod(fd, 0600);
  return fd;
}

void WriteThreadAndBacktrace(SafeWriter& w, int fd) {
  w.Str("thread id: ");
  w.Dec(CurrentTid());
  w.Str("\nprocess id: ");
  w.Dec(getpid());
  w.Str("\nbacktrace:\n");
  void* frames[kMaxFrames];
  const int n = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, n, fd);
}

// Starts the program again with the notice option: the crashed process cannot safely show a window.
void SpawnNotice() {
  if (!g_noticeEnabled) return;
  const pid_t pid = _Fork();
  if (pid != 0) return;  // parent (or fork failure): carry on dying
  for (int sig : kCrashSignals) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Its own session, so the notice outlives the end of the crashed process's terminal session, and none of
  // the crashed process's descriptors (an open reader) stays held while the box is shown.
  setsid();
  if (close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 4096; ++fd) close(fd);
  }
  execve(g_exePath, g_noticeArgv, environ);
  _exit(127);
}

void LeaveReport() {
  g_reportDone.store(true);
}

void CrashSignalHandler(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (EnterReport()) {
    const int fd = OpenReport();
    if (fd >= 0) {
      SafeWriter w(fd);
      w.Str("Tesmar Demo crash report\nsignal: ");
      w.Dec(sig);
      w.Str(" (");
      w.Str(SignalName(sig));
      w.Str(")\ncode: ");
      w.Dec(info ? info->si_code : 0);
      w.Str("\n");
      if (info && info->si_code > 0 && sig != SIGABRT) {
        w.Str("fault address: ");
        w.Hex(reinterpret_cast<uintptr_t>(info->si_addr));
        w.Str("\n");
      } else if (info) {
        w.Str("sent by process: ");
        w.Dec(info->si_pid);
        w.Str("\n");
      }
      WriteThreadAndBacktrace(w, fd);
      close(fd);
    }
    SpawnNotice();
    LeaveReport();
  }
  // Default action from here on: a fault re-raises when the instruction runs again, a sent signal is raised
  // again now and delivered once the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  errno = savedErrno;
  raise(sig);
}

[[noreturn]] void CrashTerminateHandler() {
  if (EnterReport()) {
    const int fd = OpenReport();
    if (fd >= 0) {
      SafeWriter w(fd);
      w.Str("Tesmar Demo crash report\nreason: std::terminate");
      if (const std::type_info* t = abi::__cxa_current_exception_type()) {
        w.Str(" (uncaught exception of type ");
        w.Str(t->name());
        w.Str(")");
      }
      w.Str("\n");
      WriteThreadAndBacktrace(w, fd);
      close(fd);
    }
    SpawnNotice();
    LeaveReport();
  }
  // The SIGABRT handler sees that this thread already reported and only re-raises.
  abort();
}

bool CopyInto(char* dst, size_t cap, const std::string& src) {
  if (src.size() >= cap || src.find('\0') != std::string::npos) return false;
  memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

struct ThreadAltStack {
  void* mem = nullptr;
  size_t mapped = 0;
  char* stack = nullptr;

  ~ThreadAltStack() {
    if (mem == nullptr) return;
    stack_t cur{};
    if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == stack) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(mem, mapped);
  }
};

thread_local ThreadAltStack t_altStack;

}  // namespace

void EnableCrashAltStackForThisThread() {
  if (t_altStack.mem != nullptr) return;
  stack_t cur{};
  // A thread that already has a big enough alternate stack (a sanitizer runtime gives threads one) keeps it.
  if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE) && cur.ss_size >= kAltStackSize / 2)
    return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t mapped = kAltStackSize + page;
  void* mem = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return;
  // A guard page below the stack, so an overflow of the handler itself faults instead of corrupting memory.
  mprotect(mem, page, PROT_NONE);
  stack_t ss{};
  ss.ss_sp = static_cast<char*>(mem) + page;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, mapped);
    return;
  }
  t_altStack.mem = mem;
  t_altStack.mapped = mapped;
  t_altStack.stack = static_cast<char*>(ss.ss_sp);
}

void InstallCrashHandler(const std::string& reportDir, const std::string& exePath) {
  std::string path = reportDir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kCrashReportName;
  g_reportEnabled = CopyInto(g_reportPath, sizeof g_reportPath, path);

  g_noticeEnabled = !exePath.empty() && CopyInto(g_exePath, sizeof g_exePath, exePath);
  memcpy(g_noticeOption, kCrashNoticeOption, sizeof kCrashNoticeOption);
  g_noticeArgv[0] = g_exePath;
  g_noticeArgv[1] = g_noticeOption;
  g_noticeArgv[2] = nullptr;

  // The first backtrace() loads the unwinder, which allocates; do it now rather than inside the handler.
  void* warm[4];
  backtrace(warm, 4);

  EnableCrashAltStackForThisThread();

  struct sigaction sa {};
  sa.sa_sigaction = CrashSignalHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
  std::set_terminate(CrashTerminateHandler);
}

std::string DefaultCrashReportDir() {
  const QString exeDir = QCoreApplication::applicationDirPath();
  if (!exeDir.isEmpty() && access(QFile::encodeName(exeDir).constData(), W_OK) == 0)
    return QFile::encodeName(exeDir).toStdString();
  const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  QDir().mkpath(dataDir);
  return QFile::encodeName(dataDir).toStdString();
}

int ShowCrashNotice() {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("错误"),
                  QString::fromUtf8("***又双叒叕崩溃了，惊不惊喜？意不意外？***"), QMessageBox::Ok);
  box.exec();
  return 0;
}
