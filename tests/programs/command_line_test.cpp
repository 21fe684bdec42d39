// A command line that a program cannot take, or a window where there is no display, run as a process on
// each program: one line on stderr that says what to do, a non-zero exit, and never the toolkit's abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/programs/program_run.h"
#include "tests/readerlink/reader_ids_test_support.h"

namespace {

struct Program {
  std::string exe;
  std::string name;
  std::vector<std::string> ownOption;  // an option only this program takes, with its value
  std::string otherOption;             // an option only another program takes
};

const std::vector<Program>& ThreePrograms() {
  static const std::vector<Program> programs = {
      {TESMAR_DEMO_EXE, "tesmar-demo", {"--simulate"}, "--port"},
      {TOLVANE_EXE, "tolvane", {"--port", "/dev/ttyUSB7"}, "--simulate"},
      {JW640_EXE, "jw640", {"--simulate"}, "--port"},
  };
  return programs;
}

bool OneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// A local X display number that no server listens on here.
std::string UnusedXDisplay() {
  for (int n = 917;; ++n)
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
}

}  // namespace

TEST(CommandLine, EveryProgramRefusesWhatItDoesNotTakeInOneLineWithoutADisplay) {
  readeridtest::ScopedReaderIdConfig cfg;
  struct Case {
    const Program* program;
    programtest::Invocation invocation;
  };
  std::vector<Case> cases;
  for (const Program& p : ThreePrograms()) {
    const std::vector<std::vector<std::string>> refused = {
        {"--bogus"}, {p.otherOption}, {"--udev-rules", "-x"}, {"stray"}, {"--reader-ids"},
    };
    for (const auto& args : refused) cases.push_back({&p, {p.exe, args, {}}});
  }
  const std::vector<programtest::ProgramRun> runs = programtest::RunRows(cases, cfg.Dir(""));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Program& p = *cases[i].program;
    const std::vector<std::string>& args = cases[i].invocation.args;
    const programtest::ProgramRun& run = runs[i];
    SCOPED_TRACE(p.name + " " + args.front());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, -1) << "ended by a signal";
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_TRUE(run.err.starts_with(p.name + ": ")) << run.err;
    EXPECT_NE(run.err.find(p.name + " --help"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(args.back()), std::string::npos) << run.err;
  }
}

TEST(CommandLine, AProgramWithoutADisplaySaysSoInOneLine) {
  readeridtest::ScopedReaderIdConfig cfg;
  const std::string runtime = "XDG_RUNTIME_DIR=" + cfg.Dir("");
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::string named;  // what the line names
  } ways[] = {
      {"no display set", {runtime}, "DISPLAY is not set"},
      {"an X display no server answers on", {runtime, "DISPLAY=" + UnusedXDisplay()}, UnusedXDisplay()},
      {"Wayland asked for, no compositor", {runtime, "QT_QPA_PLATFORM=wayland"}, "wayland-0"},
  };
  struct Case {
    const Program* program;
    const char* what;
    std::string named;
    programtest::Invocation invocation;
  };
  std::vector<Case> cases;
  for (const Program& p : ThreePrograms())
    for (const auto& way : ways)
      for (const std::vector<std::string>& args : {std::vector<std::string>{}, p.ownOption})
        cases.push_back({&p, way.what, way.named, {p.exe, args, way.env}});
  const std::vector<programtest::ProgramRun> runs = programtest::RunRows(cases, cfg.Dir(""));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Program& p = *c.program;
    const std::vector<std::string>& args = c.invocation.args;
    const programtest::ProgramRun& run = runs[i];
    SCOPED_TRACE(p.name + ", " + c.what + (args.empty() ? "" : ", " + args.front()));
    EXPECT_EQ(run.exitCode, 1) << "not the toolkit's abort (134)";
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_TRUE(run.err.starts_with(p.name + ": no display")) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
  }
}
