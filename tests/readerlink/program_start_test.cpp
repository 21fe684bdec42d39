// The checks every program makes on its command line and its display before it creates its application
// object (the programs themselves run in tests/programs).
#include "readerlink/program_start.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace readerlink;

namespace {

std::vector<const char*> Argv(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"prog"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

std::optional<std::string> Refused(const std::vector<std::string>& args) {
  static constexpr ProgramOption kOwn[] = {{"--port PATH", "Port."}, {"--simulate", "Simulated readers."}};
  static constexpr std::string_view kHidden[] = {"--crash-notice"};
  const auto argv = Argv(args);
  return RefusedArgument("prog", static_cast<int>(argv.size() - 1), argv.data(), kOwn, kHidden);
}

// The display variables of this process, set for one test and restored afterwards.
class ScopedDisplayEnv {
 public:
  ScopedDisplayEnv() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    char pattern[] = "/tmp/display-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    dir_ = made ? made : "/tmp";
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  ~ScopedDisplayEnv() {
    for (int fd : listening_) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
  }
  ScopedDisplayEnv(const ScopedDisplayEnv&) = delete;
  ScopedDisplayEnv& operator=(const ScopedDisplayEnv&) = delete;

  // A server that listens on this socket in the runtime folder; returns its path.
  std::string Listen(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    listening_.push_back(fd);
    return path;
  }
  std::string Dir() const { return dir_; }

 private:
  static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                           "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> saved_;
  std::vector<int> listening_;
  std::string dir_;
};

// A local X display number that no server listens on here.
std::string UnusedXDisplay() {
  for (int n = 917;; ++n)
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
}

}  // namespace

TEST(ProgramStart, TakesItsOwnOptionsEveryProgramsAndTheToolkitsAndRefusesTheRest) {
  const std::string help = "; prog --help lists the options";
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> refused;
  } cases[] = {
      {{}, std::nullopt},
      {{"--simulate", "--port", "/dev/ttyUSB1", "--port=/dev/ttyS0", "--crash-notice"}, std::nullopt},
      {{"--reader-ids", "a.conf", "--reader-ids=b.conf", "--udev-rules"}, std::nullopt},
      // The toolkit's options, with one dash or two; the value of one is never taken for an option.
      {{"-style", "fusion", "-style=fusion", "--platform", "offscreen", "-reverse", "-qwindowtitle", "--x"},
       std::nullopt},
      // Help is answered whatever else is given.
      {{"--bogus", "-h"}, std::nullopt},
      {{"extra", "--help"}, std::nullopt},
      {{"--bogus"}, "prog: unknown option '--bogus'" + help},
      {{"--simulate", "--udev-rules", "-x"}, "prog: unknown option '-x'" + help},
      {{"--simulate=yes"}, "prog: unknown option '--simulate=yes'" + help},
      {{"-platform=offscreen"}, "prog: unknown option '-platform=offscreen'" + help},
      {{"--reader-idsX"}, "prog: unknown option '--reader-idsX'" + help},
      {{"file.conf"}, "prog: unexpected argument 'file.conf'" + help},
      {{"-"}, "prog: unexpected argument '-'" + help},
      {{"--port"}, "prog: --port needs a value" + help},
      {{"--simulate", "--reader-ids"}, "prog: --reader-ids needs a value" + help},
      {{"-\x1b[2J"}, "prog: unknown option '-?[2J'" + help},
      {{std::string(100, 'x')}, "prog: unexpected argument '" + std::string(60, 'x') + "...'" + help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    EXPECT_EQ(Refused(c.args), c.refused);
  }
}

TEST(ProgramStart, AWindowWithoutADisplayIsOneLineNeverTheToolkitsAbort) {
  const std::string tail = "); --help and --udev-rules need none";
  const std::string noDisplay = UnusedXDisplay();
  const struct {
    const char* what;
    std::vector<std::pair<const char*, std::string>> env;
    std::vector<std::string> args;
    std::vector<std::string> sockets;  // servers listening in the runtime folder
    std::optional<std::string> missing;
  } cases[] = {
      {"nothing set",
       {},
       {},
       {},
       "prog: no display to open the window on (DISPLAY is not set, WAYLAND_DISPLAY is "
       "not set" +
           tail},
      {"an X display no server answers on",
       {{"DISPLAY", noDisplay}},
       {},
       {},
       "prog: no display to open the window on (no X server answers on DISPLAY " + noDisplay +
           ", WAYLAND_DISPLAY is not set" + tail},
      {"an X display on another host is left to the toolkit", {{"DISPLAY", "localhost:10.0"}}, {}, {}, {}},
      {"a display on the command line is left to the toolkit", {}, {"-display", noDisplay}, {}, {}},
      {"a compositor that answers", {{"WAYLAND_DISPLAY", "wl-test"}}, {}, {"wl-test"}, {}},
      {"a compositor that does not",
       {{"WAYLAND_DISPLAY", "wl-test"}},
       {},
       {},
       "prog: no display to open the window on (DISPLAY is not set, no Wayland compositor answers on "
       "wl-test" +
           tail},
      {"Wayland asked for: its default socket counts",
       {{"QT_QPA_PLATFORM", "wayland"}},
       {},
       {"wayland-0"},
       {}},
      {"Wayland asked for, and no compositor",
       {{"QT_QPA_PLATFORM", "wayland"}},
       {},
       {},
       "prog: no display to open the window on (no Wayland compositor answers on wayland-0" + tail},
      {"X11 asked for, only a compositor answers",
       {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wl-test"}},
       {},
       {"wl-test"},
       "prog: no display to open the window on (DISPLAY is not set" + tail},
      {"offscreen needs none", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, {}, {}},
      {"a platform list with offscreen in it", {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, {}, {}, {}},
      {"-platform on the command line wins",
       {{"QT_QPA_PLATFORM", "xcb"}},
       {"--platform", "offscreen"},
       {},
       {}},
      {"... both ways",
       {{"QT_QPA_PLATFORM", "offscreen"}},
       {"-platform", "xcb:nomitshm"},
       {},
       "prog: no display to open the window on (DISPLAY is not set" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedDisplayEnv env;
    for (const auto& [name, value] : c.env) ::setenv(name, value.c_str(), 1);
    for (const std::string& socket : c.sockets) env.Listen(socket);
    const auto argv = Argv(c.args);
    EXPECT_EQ(MissingDisplay("prog", static_cast<int>(argv.size() - 1), argv.data()), c.missing);
  }
}
