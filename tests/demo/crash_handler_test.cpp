// Each crash runs in a forked child, so the test process keeps its own signal handling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "demo/crash_handler.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

pid_t Tid() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

class CrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/crash_handler_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Stands in for the program: records the arguments it was started with instead of showing a box.
    notice_ = dir_ / "notice.sh";
    WriteFile(notice_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/notice-args\"\n");
    fs::permissions(notice_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Report() const { return dir_ / "CrashDumpFile.dmp"; }

  // Runs body in a forked child with the handler installed; returns the wait status. A child that hangs is
  // killed after a generous bound, which fails the caller's signal check.
  int RunCrashingChild(const std::function<void()>& body, const std::string& notice = {}) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      InstallCrashHandler(dir_.string(), notice);
      body();
      _exit(0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
  }

  // The crashing thread leaves its id here so the parent can look for it in the report.
  void RecordTid() const { WriteFile(dir_ / "tid", std::to_string(Tid())); }
  std::string RecordedTid() const { return ReadFile(dir_ / "tid"); }

  fs::path dir_;
  fs::path notice_;
};

std::string Hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

MATCHER_P(KilledBy, sig, "") {
  return WIFSIGNALED(arg) && WTERMSIG(arg) == sig;
}

}  // namespace

TEST_F(CrashHandlerTest, FaultOnAWorkerThreadIsReportedAndStillKillsTheProcess) {
  // A page that faults on any access, mapped before the fork so parent and child agree on its address.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  const int status = RunCrashingChild(
      [&] {
        std::thread worker([&] {
          EnableCrashAltStackForThisThread();
          RecordTid();
          *static_cast<volatile int*>(page) = 1;
        });
        worker.join();
      },
      notice_.string());
  munmap(page, 4096);

  EXPECT_THAT(status, KilledBy(SIGSEGV));
  ASSERT_TRUE(fs::exists(Report()));
  const std::string report = ReadFile(Report());
  EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("fault address: " + Hex(page) + "\n"), std::string::npos) << report;
  const std::string tid = RecordedTid();
  ASSERT_FALSE(tid.empty());
  EXPECT_NE(report.find("thread id: " + tid + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
  EXPECT_EQ(fs::status(Report()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The notice is the program started again with the notice option (asynchronously: wait for it).
  const fs::path args = dir_ / "notice-args";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(args).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFile(args), std::string(kCrashNoticeOption) + "\n");
}

TEST_F(CrashHandlerTest, LaterCrashReplacesTheReportAndRestoresItsMode) {
  EXPECT_THAT(RunCrashingChild([] { raise(SIGSEGV); }), KilledBy(SIGSEGV));
  ASSERT_NE(ReadFile(Report()).find("SIGSEGV"), std::string::npos);
  // An older report left readable by others (say, from a copy made by hand) must not stay so.
  fs::permissions(Report(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
  WriteFile(Report(), ReadFile(Report()) + std::string(100000, 'x'));

  EXPECT_THAT(RunCrashingChild([] { raise(SIGFPE); }), KilledBy(SIGFPE));
  const std::string report = ReadFile(Report());
  EXPECT_NE(report.find("signal: 8 (SIGFPE)"), std::string::npos) << report;
  EXPECT_EQ(report.find("SIGSEGV"), std::string::npos);
  EXPECT_EQ(report.find("xxxx"), std::string::npos);
  EXPECT_LT(report.size(), 100000u);
  EXPECT_EQ(fs::status(Report()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CrashHandlerTest, UncaughtExceptionIsReportedAndAborts) {
  const int status = RunCrashingChild([&] {
    std::thread worker([&] {
      RecordTid();
      throw std::runtime_error("card data must not reach the report");
    });
    worker.join();
  });
  EXPECT_THAT(status, KilledBy(SIGABRT));
  const std::string report = ReadFile(Report());
  EXPECT_NE(report.find("reason: std::terminate"), std::string::npos) << report;
  EXPECT_NE(report.find("runtime_error"), std::string::npos) << report;
  EXPECT_NE(report.find("thread id: " + RecordedTid() + "\n"), std::string::npos) << report;
  // Only the type is named; the exception's message is not copied out of memory.
  EXPECT_EQ(report.find("card data"), std::string::npos);
  // The abort that follows does not write a second report over the first.
  EXPECT_EQ(report.find("SIGABRT"), std::string::npos);
}

namespace {
// Recurses until the thread's stack is gone; the volatile buffer keeps each frame real, the volatile limit
// keeps the compiler from seeing the recursion as endless.
volatile int g_recursionLimit = 1 << 30;
int Recurse(int depth) {
  if (depth > g_recursionLimit) return 0;
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}
}  // namespace

TEST_F(CrashHandlerTest, StackOverflowOnAWorkerThreadIsStillReported) {
  const int status = RunCrashingChild([&] {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    pthread_create(
        &t, &attr,
        [](void*) -> void* {
          EnableCrashAltStackForThisThread();
          return reinterpret_cast<void*>(static_cast<intptr_t>(Recurse(0)));
        },
        nullptr);
    pthread_join(t, nullptr);
  });
  EXPECT_THAT(status, KilledBy(SIGSEGV));
  EXPECT_NE(ReadFile(Report()).find("(SIGSEGV)"), std::string::npos);
}

TEST_F(CrashHandlerTest, ReportDoesNotFollowASymlinkPlantedAtItsPath) {
  const fs::path target = dir_ / "elsewhere";
  WriteFile(target, "keep");
  fs::create_symlink(target, Report());
  EXPECT_THAT(RunCrashingChild([] { raise(SIGBUS); }), KilledBy(SIGBUS));
  EXPECT_EQ(ReadFile(target), "keep");
}
