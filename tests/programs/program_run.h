// The three programs run as processes, directly (no shell) and without a display, as a technician starts
// them from a terminal.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace programtest {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One start of a program: its arguments and what is set on top of the environment ("NAME=value").
struct Invocation {
  std::string exe;
  std::vector<std::string> args;
  std::vector<std::string> extraEnv;
};

// Runs the programs directly (no shell) without a display, all at once: a program that created its
// application object here would fail. On a busy machine each start of a sanitized program takes seconds of
// its share of the processors; side by side they take those seconds once, not once each. `tmp` holds their
// output.
inline std::vector<ProgramRun> RunPrograms(const std::vector<Invocation>& invocations,
                                           const std::string& tmp) {
  std::vector<std::string> inherited;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("QT_QPA_PLATFORM="))
      continue;
    inherited.push_back(v);
  }
  struct Started {
    pid_t pid = -1;
    std::string outPath, errPath;
    int status = 0;
    bool ended = false;
  };
  std::vector<Started> started(invocations.size());
  for (std::size_t i = 0; i < invocations.size(); ++i) {
    const Invocation& inv = invocations[i];
    std::vector<std::string> env = inherited;
    env.insert(env.end(), inv.extraEnv.begin(), inv.extraEnv.end());
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {inv.exe};
    all.insert(all.end(), inv.args.begin(), inv.args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Started& s = started[i];
    s.outPath = tmp + "/stdout-" + std::to_string(i);
    s.errPath = tmp + "/stderr-" + std::to_string(i);
    s.pid = ::fork();
    if (s.pid == 0) {
      if (!std::freopen(s.outPath.c_str(), "w", stdout) || !std::freopen(s.errPath.c_str(), "w", stderr))
        _exit(126);
      ::execve(inv.exe.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    s.ended = s.pid < 0;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool waiting = true; waiting;) {
    waiting = false;
    for (Started& s : started) {
      if (s.ended) continue;
      if (::waitpid(s.pid, &s.status, WNOHANG) != 0) {
        s.ended = true;
      } else if (std::chrono::steady_clock::now() > end) {
        ::kill(s.pid, SIGKILL);
        ::waitpid(s.pid, &s.status, 0);
        s.ended = true;
        ADD_FAILURE() << invocations[static_cast<std::size_t>(&s - started.data())].exe << " did not end";
      } else {
        waiting = true;
      }
    }
    if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<ProgramRun> runs(invocations.size());
  for (std::size_t i = 0; i < started.size(); ++i) {
    if (started[i].pid < 0) continue;
    if (WIFEXITED(started[i].status)) runs[i].exitCode = WEXITSTATUS(started[i].status);
    runs[i].out = ReadAll(started[i].outPath);
    runs[i].err = ReadAll(started[i].errPath);
  }
  return runs;
}

// The runs of a table whose rows hold their `invocation`, in the table's order.
template <class Row>
std::vector<ProgramRun> RunRows(const std::vector<Row>& rows, const std::string& tmp) {
  std::vector<Invocation> invocations;
  for (const Row& r : rows) invocations.push_back(r.invocation);
  return RunPrograms(invocations, tmp);
}

inline ProgramRun RunProgram(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& tmp, const std::vector<std::string>& extraEnv = {}) {
  return RunPrograms({{exe, args, extraEnv}}, tmp).front();
}

inline const std::vector<std::string>& Programs() {
  static const std::vector<std::string> programs = {TESMAR_DEMO_EXE, TOLVANE_EXE, JW640_EXE};
  return programs;
}

}  // namespace programtest
