#include "readerlink/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "readerlink/clock.h"

using namespace readerlink;
namespace fs = std::filesystem;

namespace {

class FixedClock : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point t) : t_(t) {}
  std::chrono::system_clock::time_point WallNow() const override { return t_; }
  void Pause(std::chrono::milliseconds) override {}

 private:
  std::chrono::system_clock::time_point t_;
};

// 9 December, 08:05:03.042 local time.
std::chrono::system_clock::time_point NinthOfDecember() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 9;
  tm.tm_hour = 8;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(42);
}

constexpr const char* kStamp = "[12- 9  8: 5: 3_ 42]";

std::int16_t LogFrom(const char* source, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::int16_t LogFrom(const char* source, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const auto r = WriteLogV(source, format, args);
  va_end(args);
  return r;
}

std::string Line(const char* source, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string Line(const char* source, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatLogLine(source, format, args);
  va_end(args);
  return s;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/logtest-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    SetLogEnabled(true);
  }
  void TearDown() override {
    SetLogEnabled(false);
    fs::remove_all(dir_);
  }
  // Points the log at a file of the temp dir.
  fs::path UseLog(const std::string& name = "test.log") {
    const fs::path p = dir_ / name;
    EXPECT_EQ(SetLogFile(p.c_str()), 1);
    return p;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(LogTest, TimeStampIsBlankFilled) {
  FixedClock clock(NinthOfDecember());
  ScopedClock scoped(clock);
  EXPECT_EQ(Line(nullptr, "x"), std::string(kStamp) + "x");
  EXPECT_EQ(Line("", "x"), std::string(kStamp) + "x");
  EXPECT_EQ(Line("abc", "n=%d", 7), std::string(kStamp) + "[abc]n=7");
}

TEST_F(LogTest, EntriesAreCrLfSeparatedWithoutATrailingLineEnd) {
  FixedClock clock(NinthOfDecember());
  ScopedClock scoped(clock);
  const auto log = UseLog();
  EXPECT_EQ(WriteLog("a"), 1);
  EXPECT_EQ(WriteLog("b"), 1);
  EXPECT_EQ(ReadAll(log), std::string("\r\n") + kStamp + "a\r\n" + kStamp + "b");
}

TEST_F(LogTest, LineFeedsInsideMessagesBecomeCrLf) {
  FixedClock clock(NinthOfDecember());
  ScopedClock scoped(clock);
  const auto log = UseLog();
  // A message that already ends in CR LF gets CR CR LF, as the files of earlier versions look.
  EXPECT_EQ(LogFrom("abc", "one\ntwo\r\n"), 1);
  EXPECT_EQ(ReadAll(log), std::string("\r\n") + kStamp + "[abc]one\r\ntwo\r\r\n");
}

TEST_F(LogTest, LongMessagesAreWrittenWhole) {
  FixedClock clock(NinthOfDecember());
  ScopedClock scoped(clock);
  const auto log = UseLog();
  const std::string big(5000, 'x');
  // Two arguments after a long one: the message is formatted twice, so the argument list must be copied.
  EXPECT_EQ(WriteLog("%s|%d|%s", big.c_str(), 12345, "end"), 1);
  EXPECT_EQ(ReadAll(log), std::string("\r\n") + kStamp + big + "|12345|end");
}

TEST_F(LogTest, LoggingOffTouchesNothing) {
  const auto log = UseLog();
  SetLogEnabled(false);
  EXPECT_EQ(WriteLog("x"), -1);
  EXPECT_EQ(SetLogFile((dir_ / "other.log").c_str()), -1);
  EXPECT_EQ(Line(nullptr, "x"), "");
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(CurrentLogPath(), log.string());  // the path did not change either
}

TEST_F(LogTest, PathRules) {
  const std::string progDir = ProgramFilesDir();
  ASSERT_FALSE(progDir.empty());
  struct Case {
    const char* name;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"tool.log", progDir + "/tool.log"},
      {"/var/tmp/a.log", "/var/tmp/a.log"},
      {":x.log", progDir + "/:x.log"},
      {"sub/a.log", progDir + "/sub/a.log"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeLogPath(c.name), c.expected) << (c.name ? c.name : "(null)");

  EXPECT_EQ(SetLogFile(nullptr), 1);
  EXPECT_EQ(CurrentLogPath(), progDir + "/log.log");
  EXPECT_EQ(SetLogFile(""), 1);
  EXPECT_EQ(CurrentLogPath(), progDir + "/log.log");
  EXPECT_EQ(SetLogFile("tool.log"), 1);
  EXPECT_EQ(CurrentLogPath(), progDir + "/tool.log");
}

TEST_F(LogTest, ProgramDirectoryIsTheExecutablesWhenWritable) {
  const fs::path exe = fs::canonical("/proc/self/exe");
  EXPECT_EQ(GetModuleDir(), exe.parent_path().string());
  if (access(GetModuleDir().c_str(), W_OK) == 0) {
    EXPECT_EQ(ProgramFilesDir(), GetModuleDir());
  }
}

TEST_F(LogTest, UserDataDirFollowsXdgAndIsPrivate) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", dir_.c_str());
    const std::string d = UserDataDir("someprog");
    EXPECT_EQ(d, (dir_ / "someprog").string());
    struct stat st {};
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  {
    // Relative XDG values are invalid and ignored: the default under $HOME applies.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
    ScopedEnv home("HOME", dir_.c_str());
    EXPECT_EQ(UserDataDir("p2"), (dir_ / ".local/share/p2").string());
    EXPECT_TRUE(fs::is_directory(dir_ / ".local/share/p2"));
  }
}

TEST_F(LogTest, FileIsCreatedReadableByItsOwnerOnly) {
  const auto log = UseLog();
  const mode_t old = umask(0);  // so that only the mode we ask for counts
  EXPECT_EQ(WriteLog("secret"), 1);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, ExistingLogGrowsAcrossSetLogFile) {
  FixedClock clock(NinthOfDecember());
  ScopedClock scoped(clock);
  const auto log = UseLog();
  EXPECT_EQ(WriteLog("first run"), 1);
  UseLog();  // a new run names the same file again
  EXPECT_EQ(WriteLog("second run"), 1);
  EXPECT_EQ(ReadAll(log), std::string("\r\n") + kStamp + "first run\r\n" + kStamp + "second run");
}

TEST_F(LogTest, UnwritableTargetDropsTheEntry) {
  std::ofstream(dir_ / "plainfile") << "x";
  for (const auto& target : {dir_ / "missing" / "sub" / "log.log", dir_ / "plainfile" / "log.log"}) {
    SCOPED_TRACE(target.string());
    ASSERT_EQ(SetLogFile(target.c_str()), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WriteLog("lost"), 1);
    EXPECT_EQ(WriteLog("lost again"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));  // no directory is made for a log path
  EXPECT_EQ(ReadAll(dir_ / "plainfile"), "x");
}

TEST_F(LogTest, ConcurrentAppendsStayWhole) {
  const auto log = UseLog();
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  const std::string filler(120, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &filler] {
      for (int i = 0; i < kEach; ++i) WriteLog("t%d-%04d %s", t, i, filler.c_str());
    });
  }
  for (auto& th : threads) th.join();

  const std::string text = ReadAll(log);
  ASSERT_EQ(text.rfind("\r\n", 0), 0u);
  const std::regex entry(R"(\[[ \d]{2}-[ \d]{2} [ \d]{2}:[ \d]{2}:[ \d]{2}_[ \d]{3}\]t(\d)-(\d{4}) \.{120})");
  std::set<std::string> seen;
  std::size_t pos = 2;
  int count = 0;
  while (pos <= text.size()) {
    const std::size_t next = text.find("\r\n", pos);
    const std::string one = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(one, m, entry)) << "torn entry: " << one;
    EXPECT_TRUE(seen.insert(m[1].str() + "-" + m[2].str()).second);
    ++count;
    if (next == std::string::npos) break;
    pos = next + 2;
  }
  EXPECT_EQ(count, kThreads * kEach);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

// Holds the log's lock from a second process (a second running instance) until the object goes away.
class LockHolderProcess {
 public:
  explicit LockHolderProcess(const fs::path& file) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls in the child of a threaded process.
      close(ready[0]);
      close(release_[1]);  // so that the parent's close ends the read below
      const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(release_[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char ok = 'n';
    locked_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~LockHolderProcess() {
    close(release_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool locked_ = false;
};

// Another instance holds the lock the whole time: every entry is still appended whole, each without waiting
// for it (20 entries would take 20 s at a wait of 1 s each).
TEST_F(LogTest, AnotherInstancesLockDelaysNoEntry) {
  FixedClock clock(NinthOfDecember());
  ScopedClock scoped(clock);
  const auto log = UseLog();
  LockHolderProcess other(log);
  ASSERT_TRUE(other.Locked());
  constexpr int kEntries = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEntries; ++i) EXPECT_EQ(WriteLog("entry %02d", i), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::string expected;
  for (int i = 0; i < kEntries; ++i)
    expected += std::string("\r\n") + kStamp + "entry " + (i < 10 ? "0" : "") + std::to_string(i);
  EXPECT_EQ(ReadAll(log), expected);
}

TEST_F(LogTest, AStuckLockHolderDoesNotHangTheProgram) {
  FixedClock clock(NinthOfDecember());
  ScopedClock scoped(clock);
  const auto log = UseLog();
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // held for the whole test
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WriteLog("entry"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(fd);
  EXPECT_EQ(ReadAll(log), std::string("\r\n") + kStamp + "entry");  // appended whole all the same
}

// A log of ours that others could read (left by an older version or made by hand) becomes private again; its
// content stays and the entry is appended.
TEST_F(LogTest, OwnLogWithWiderRightsIsNarrowed) {
  const struct {
    mode_t before;
    mode_t after;
  } cases[] = {{0644, 0600}, {0666, 0600}, {0640, 0600}, {0604, 0600}, {0700, 0600}, {0600, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const auto log = UseLog("wide.log");
    fs::remove(log);
    std::ofstream(log) << "old";
    ASSERT_EQ(chmod(log.c_str(), c.before), 0);
    EXPECT_EQ(WriteLog("new"), 1);
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    const std::string text = ReadAll(log);
    EXPECT_EQ(text.rfind("old\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 3), "new");
  }
}

// Someone else's log is not ours to change: its rights stay (only a user who may write to it gets here).
TEST_F(LogTest, OthersLogKeepsItsRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  const auto log = UseLog("shared.log");
  std::ofstream(log) << "old";
  ASSERT_EQ(chown(log.c_str(), 12345, 12345), 0);
  ASSERT_EQ(chmod(log.c_str(), 0666), 0);
  EXPECT_EQ(WriteLog("new"), 1);
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_NE(ReadAll(log).find("new"), std::string::npos);
}

// A log path that is a symbolic link, a FIFO or a device is no log file: nothing is written through it or
// created behind it, the writer neither blocks nor fails, and a regular log named next works as before.
TEST_F(LogTest, OnlyARegularFileIsWritten) {
  std::ofstream(dir_ / "target.log") << "precious";
  fs::create_symlink(dir_ / "target.log", dir_ / "link.log");
  fs::create_symlink(dir_ / "created-through-link.log", dir_ / "dangling.log");
  ASSERT_EQ(mkfifo((dir_ / "fifo.log").c_str(), 0600), 0);
  std::vector<fs::path> paths{dir_ / "link.log", dir_ / "dangling.log", dir_ / "fifo.log"};
  // A device node of our own (a null device, as root can make one), so that no system file is at stake.
  if (mknod((dir_ / "device.log").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
      chmod((dir_ / "device.log").c_str(), 0666) == 0)
    paths.push_back(dir_ / "device.log");
  for (const fs::path& p : paths) {
    SCOPED_TRACE(p.string());
    ASSERT_EQ(SetLogFile(p.c_str()), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WriteLog("lost"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_EQ(ReadAll(dir_ / "target.log"), "precious");
  EXPECT_FALSE(fs::exists(dir_ / "created-through-link.log"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.log"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.log"));
  struct stat st {};
  if (stat((dir_ / "device.log").c_str(), &st) == 0) {
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "a device's rights are not the log's to change";
  }

  FixedClock clock(NinthOfDecember());
  ScopedClock scoped(clock);
  const auto log = UseLog();
  EXPECT_EQ(WriteLog("kept"), 1);
  EXPECT_EQ(ReadAll(log), std::string("\r\n") + kStamp + "kept");
}
