// A command line that a program cannot take, or a window where there is no display, run as a process on
// each program: one line on stderr that says what to do, a non-zero exit, and never the toolkit's abort.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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

// An X display on this host, reached over TCP as ssh forwarding gives it ("localhost:10"), that no server
// answers on.
std::string UnusedTcpXDisplay() {
  for (int n = 917;; ++n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listening = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    if (!listening) return "localhost:" + std::to_string(n);
  }
}

// One test per program, so that the runs of one program stay far from the time limit on a busy machine.
class CommandLine : public ::testing::TestWithParam<std::size_t> {
 protected:
  const Program& program() const { return ThreePrograms().at(GetParam()); }
};

}  // namespace

TEST_P(CommandLine, RefusesWhatItDoesNotTakeInOneLineWithoutADisplay) {
  readeridtest::ScopedReaderIdConfig cfg;
  const Program& p = program();
  struct Row {
    programtest::Invocation invocation;
  };
  std::vector<Row> rows;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                                    {p.otherOption},
                                                                                    {"--udev-rules", "-x"},
                                                                                    {"stray"},
                                                                                    {"--reader-ids"},
                                                                                    {"--reader-ids="}})
    rows.push_back({{p.exe, args, {}}});
  const std::vector<programtest::ProgramRun> runs = programtest::RunRows(rows, cfg.Dir(""));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string>& args = rows[i].invocation.args;
    const programtest::ProgramRun& run = runs[i];
    SCOPED_TRACE(p.name + " " + args.front());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, -1) << "ended by a signal";
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_TRUE(run.err.starts_with(p.name + ": ")) << run.err;
    EXPECT_NE(run.err.find(p.name + " --help"), std::string::npos) << run.err;
    // An empty value is refused as a missing one.
    const std::string named =
        args.back().ends_with('=') ? args.back().substr(0, args.back().size() - 1) : args.back();
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    if (named == "--reader-ids") {
      EXPECT_NE(run.err.find("--reader-ids needs a value"), std::string::npos) << run.err;
    }
  }
}

TEST_P(CommandLine, WithoutADisplaySaysSoInOneLine) {
  readeridtest::ScopedReaderIdConfig cfg;
  const std::string runtime = "XDG_RUNTIME_DIR=" + cfg.Dir("");
  const std::string tcpDisplay = UnusedTcpXDisplay();
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::string named;              // what the line names
    std::vector<std::string> args;  // given before the program's own
  } ways[] = {
      {"no display set", {runtime}, "DISPLAY is not set", {}},
      {"an X display no server answers on", {runtime, "DISPLAY=" + UnusedXDisplay()}, UnusedXDisplay(), {}},
      {"Wayland asked for, no compositor", {runtime, "QT_QPA_PLATFORM=wayland"}, "wayland-0", {}},
      // What only the toolkit can find out: its start fails, and it would abort.
      {"an X display over TCP (ssh) no server answers on",
       {runtime, "DISPLAY=" + tcpDisplay},
       tcpDisplay,
       {}},
      {"-display naming a server that is not there",
       {runtime},
       UnusedXDisplay(),
       {"-display", UnusedXDisplay()}},
      {"xcb asked for, a dead display",
       {runtime, "QT_QPA_PLATFORM=xcb", "DISPLAY=" + tcpDisplay},
       tcpDisplay,
       {}},
      {"a platform plugin that cannot start",
       {runtime, "QT_QPA_PLATFORM=no-such-platform"},
       "no-such-platform",
       {}},
  };
  const Program& p = program();
  struct Row {
    const char* what;
    std::string named;
    programtest::Invocation invocation;
  };
  std::vector<Row> rows;
  for (const auto& way : ways) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, p.ownOption}) {
      args.insert(args.begin(), way.args.begin(), way.args.end());
      rows.push_back({way.what, way.named, {p.exe, args, way.env}});
    }
  }
  const std::vector<programtest::ProgramRun> runs = programtest::RunRows(rows, cfg.Dir(""));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::vector<std::string>& args = row.invocation.args;
    const programtest::ProgramRun& run = runs[i];
    SCOPED_TRACE(p.name + ", " + row.what + (args.empty() ? "" : ", " + args.back()));
    EXPECT_EQ(run.exitCode, 1) << "not the toolkit's abort (134)";
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_TRUE(run.err.starts_with(p.name + ": no display")) << run.err;
    EXPECT_NE(run.err.find(row.named), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, CommandLine, ::testing::Range<std::size_t>(0, 3),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = ThreePrograms().at(info.param).name;
                           std::erase(name, '-');
                           return name;
                         });
