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

// Builds a null-terminated argv with "prog" as argv[0]. The pointers borrow from the strings in
// args, so the result is only usable while those strings live.
std::vector<const char*> Argv(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"prog"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

// Runs the option check as a program with two options of its own: --port, which takes a value, and
// --simulate, which takes none. It also accepts the hidden --crash-notice. The result is nullopt
// when every argument is accepted, or else the one refusal line.
std::optional<std::string> Refused(const std::vector<std::string>& args) {
  static constexpr ProgramOption kOwn[] = {{"--port PATH", "Port."}, {"--simulate", "Simulated readers."}};
  static constexpr std::string_view kHidden[] = {"--crash-notice"};
  const auto argv = Argv(args);
  // argc leaves out the trailing nullptr. For args {"--bogus"}, argv holds "prog", "--bogus" and
  // nullptr, so argc is 2.
  return RefusedArgument("prog", static_cast<int>(argv.size() - 1), argv.data(), kOwn, kHidden);
}

// The display variables of this process, set for one test and restored afterwards.
class ScopedDisplayEnv {
 public:
  // Saves each of the four variables and unsets it, so a case sees only what it sets itself. It
  // then points XDG_RUNTIME_DIR at a fresh folder of its own.
  ScopedDisplayEnv() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/display-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // A failed mkdtemp has already been recorded by the expectation above; dir_ then names /tmp.
    dir_ = made ? made : "/tmp";
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  // Closes the listening sockets and removes the folder that holds their files. It then puts each
  // variable back as it was, or unsets it if it was unset.
  ~ScopedDisplayEnv() {
    for (int fd : listening_) ::close(fd);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    // saved_ was filled in kNames order, so index i of both refers to the same variable.
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
  }
  // A copy would restore the variables twice and close the same descriptors twice.
  ScopedDisplayEnv(const ScopedDisplayEnv&) = delete;
  ScopedDisplayEnv& operator=(const ScopedDisplayEnv&) = delete;

  // A server that listens on this socket in the runtime folder; returns its path.
  std::string Listen(const std::string& name) {
    // The socket file lives in the runtime folder, where a WAYLAND_DISPLAY name set by a case is
    // resolved.
    const std::string path = dir_ + "/" + name;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // sa was zero-initialised and at most sizeof sun_path - 1 bytes are copied, so the path stays
    // null-terminated.
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    // SOCK_CLOEXEC keeps the descriptor out of any child process.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    // A bound socket that is not listening refuses connections. Listening is what makes the path
    // behave like a compositor that answers.
    EXPECT_EQ(::listen(fd, 4), 0);
    // Kept so the destructor closes it.
    listening_.push_back(fd);
    return path;
  }
  std::string Dir() const { return dir_; }

 private:
  // The variables a case may set. Each is saved and cleared before the case, and restored after
  // it.
  static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                           "XDG_RUNTIME_DIR"};
  // One slot per kNames entry; nullopt marks a variable that was unset.
  std::vector<std::optional<std::string>> saved_;
  std::vector<int> listening_;
  std::string dir_;
};

// A local X display number that no server listens on here.
std::string UnusedXDisplay() {
  // Counts up from 917 and returns the first number with no socket file in /tmp/.X11-unix. If X917
  // exists but X918 does not, it returns ":918". The loop ends only by that return.
  for (int n = 917;; ++n)
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
}

}  // namespace

// Each case pairs an argument list with the expected refusal, where nullopt means the list is
// accepted.
TEST(ProgramStart, TakesItsOwnOptionsEveryProgramsAndTheToolkitsAndRefusesTheRest) {
  // Every refusal ends with this pointer to the help.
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
      // An empty value is no value.
      {{"--reader-ids="}, "prog: --reader-ids needs a value" + help},
      {{"--simulate", "--port=", "/dev/ttyS0"}, "prog: --port needs a value" + help},
      {{"--reader-ids=="}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the first argument in a failure, or "(none)" for the empty list.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    // Comparing the optionals checks both whether there was a refusal and its exact text.
    EXPECT_EQ(Refused(c.args), c.refused);
  }
}

// The echoed word is cut between characters, never inside one, and shows no control character: C0, DEL,
// C1 (as UTF-8 or as a lone byte) and bytes that are no UTF-8 show as '?'.
TEST(ProgramStart, TheEchoedWordIsCutBetweenCharactersAndShowsNoControlCharacter) {
  // The cases below show the echo is cut at 60 characters, not bytes. "--" plus 57 x's plus one
  // two-byte ü is 60 characters. "-" plus 59 three-byte characters is also 60.
  const std::string help = "; prog --help lists the options";
  // "--" and the 57 x's make 59 characters, so the 60th is the first ü and the rest is cut. With
  // the four-byte character, the argument is exactly 60 characters and shows whole, with no "...".
  const std::string x57(57, 'x');
  // The dash plus 70 characters is 71 characters. The shown dash plus 59 characters (han60 less
  // its last three bytes) is 60.
  std::string han;
  for (int i = 0; i < 70; ++i) han += "\u6587";
  std::string han60;
  for (int i = 0; i < 60; ++i) han60 += "\u6587";
  const struct {
    const char* what;
    std::string arg;
    std::string shown;
  } cases[] = {
      {"two-byte character across byte 60", "--" + x57 + "\u00fc\u00fc\u00fc", "--" + x57 + "\u00fc..."},
      {"three-byte characters", "-" + han, "-" + han60.substr(0, han60.size() - 3) + "..."},
      {"four-byte character at the end", "--" + x57 + "\U0001F600", "--" + x57 + "\U0001F600"},
      {"C1 control as UTF-8 (CSI, NEL)", "-a\u009b31m\u0085b", "-a?31m?b"},
      {"C1 control as a lone byte",
       "-a\x9b"
       "31m",
       "-a?31m"},
      {"DEL and C0", "-a\x7f\x07\tb", "-a???b"},
      {"a character cut off at the end", "-ab\xe6\x96", "-ab??"},
      {"an overlong form of '/'",
       "-a\xc0\xaf"
       "b",
       "-a??b"},
      {"a surrogate", "-a\xed\xa0\x80z", "-a???z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every argument starts with a dash, so each is refused as an unknown option rather than an
    // unexpected argument.
    EXPECT_EQ(Refused({c.arg}), "prog: unknown option '" + c.shown + "'" + help);
  }
}

// "--reader-ids --help" asks for help, in the option check and in the reader of the reader ids alike; an
// empty value is refused as a missing one before anything is read.
TEST(ProgramStart, HelpAfterReaderIdsIsHelpAndAnEmptyValueIsRefused) {
  // Only --simulate is the program's own option. --reader-ids and --udev-rules come from the
  // options every program accepts.
  static constexpr ProgramOption kOwn[] = {{"--simulate", "Simulated readers."}};
  const struct {
    std::vector<std::string> args;
    int exitCode;
    // Compared with starts_with, since the help text continues past its usage line.
    std::string out;  // how it begins
    std::string err;
  } cases[] = {
      {{"--reader-ids", "--help"}, 0, "Usage: prog [options]\n", ""},
      {{"--reader-ids", "-h", "--udev-rules"}, 0, "Usage: prog [options]\n", ""},
      {{"--reader-ids="},
       kCommandLineRefused,
       "",
       "prog: --reader-ids needs a value; prog --help lists the options\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
    // Temporary files stand in for stdout and stderr, so the test can read back what was written.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    const auto argv = Argv(c.args);
    // An empty hidden-option list, since no case here uses one.
    const ReaderIdStart start = StartProgram("prog", "A program.", static_cast<int>(argv.size() - 1),
                                             argv.data(), kOwn, {}, out, err);
    // Rewinds, reads at most 4096 bytes and closes the file, so each file can be read only once.
    const auto text = [](std::FILE* f) {
      std::string all(4096, '\0');
      std::rewind(f);
      all.resize(std::fread(all.data(), 1, all.size(), f));
      std::fclose(f);
      return all;
    };
    const std::string outText = text(out), errText = text(err);
    // A refusal exits with kCommandLineRefused; help exits with 0.
    EXPECT_EQ(start.exitCode, c.exitCode);
    EXPECT_TRUE(outText.starts_with(c.out)) << outText;
    EXPECT_EQ(errText, c.err);
    // Even the refusal leaves errors empty; its message goes to the err stream instead.
    EXPECT_TRUE(start.errors.empty());
  }
}

// Each case sets display variables, arguments and listening sockets, and expects either no
// complaint or the one line that names each display that was tried.
TEST(ProgramStart, AWindowWithoutADisplayIsOneLineNeverTheToolkitsAbort) {
  // Every complaint ends with this, after the closing parenthesis of its list of reasons.
  const std::string tail = "); --help and --udev-rules need none";
  // Found once, before any case runs; ScopedDisplayEnv does not touch /tmp/.X11-unix.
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
    // A fresh environment per case undoes whatever the previous case set and gives it an empty
    // runtime folder.
    ScopedDisplayEnv env;
    // Set after the constructor has cleared the variables and set XDG_RUNTIME_DIR. A case could
    // override that folder this way.
    for (const auto& [name, value] : c.env) ::setenv(name, value.c_str(), 1);
    // Only names listed here get a listener. A WAYLAND_DISPLAY with no matching socket is a
    // compositor that does not answer.
    for (const std::string& socket : c.sockets) env.Listen(socket);
    const auto argv = Argv(c.args);
    // argc again leaves out argv's trailing nullptr.
    EXPECT_EQ(MissingDisplay("prog", static_cast<int>(argv.size() - 1), argv.data()), c.missing);
  }
}
