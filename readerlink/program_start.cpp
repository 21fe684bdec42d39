/*
 * Checks a program's command line and its display before the toolkit starts, so that a problem
 * ends the program with one line instead of an abort. StartProgram runs the checks in order.
 * RefusedArgument matches each argument against the program's own options, the hidden ones and
 * those of every program, and only then against the toolkit's through ToolkitOption.
 * StartReaderIds answers --help and --udev-rules. MissingDisplay walks the platform list and
 * probes the X11 and Wayland sockets through ServerListens.
 */
#include "readerlink/program_start.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "readerlink/device_ids.h"

namespace readerlink {

namespace {

// One option name, and whether it takes a value, either as the next argument or after '='.
struct Known {
  std::string_view name;
  bool takesValue;
};

// The toolkit's own options, as it reads them with one dash or two.
constexpr Known kToolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"name", true},
    {"title", true},           {"geometry", true},
    {"style", true},           {"stylesheet", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};

constexpr std::size_t kShownChars = 60;

std::string Shown(std::string_view arg) {
  return PrintableText(arg, kShownChars);
}

// The toolkit's option that `arg` names ("-style", "--style", "-style=x"), if any.
const Known* ToolkitOption(std::string_view arg, bool& valueAttached) {
  // Both "--style=x" and "-style=x" reduce to "style=x", so eq is 5, valueAttached is true and the
  // name is "style". A lone "-" leaves an empty name that matches nothing.
  if (!arg.starts_with('-')) return nullptr;
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  const auto eq = arg.find('=');
  valueAttached = eq != std::string_view::npos;
  const std::string_view name = arg.substr(0, eq);
  for (const Known& known : kToolkitOptions) {
    // Only the style options take their value after '='.
    if (name == known.name && (!valueAttached || name == "style" || name == "stylesheet")) return &known;
  }
  return nullptr;
}

// Connects to a local socket (a path, or with a leading '@' an abstract name): is a server there?
bool ServerListens(const std::string& address) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // The name needs room in sun_path, which is zero-filled, so a path keeps its terminating zero.
  if (address.empty() || address.size() >= sizeof sa.sun_path) return false;
  std::memcpy(sa.sun_path, address.data(), address.size());
  // The length covers only the name's own bytes, because an abstract name is matched by its exact
  // length. Its '@' becomes the leading zero byte, and no terminator is counted.
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
  if (address[0] == '@')
    sa.sun_path[0] = '\0';
  else
    ++length;  // with its terminating zero
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return true;  // cannot tell: let the toolkit try
  // The connect is non-blocking, so EAGAIN or EINPROGRESS means a listener exists but has not
  // accepted yet. Refused or missing sockets give other errors and count as absent.
  const bool there = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), length) == 0 || errno == EAGAIN ||
                     errno == EINPROGRESS;
  ::close(fd);
  return there;
}

// X11: DISPLAY names a server that is there. Only a local display (":0", "unix:0.1") is looked for; one on
// another host is left to the toolkit. Otherwise says why not.
bool X11Reachable(std::vector<std::string>& why) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !display[0]) {
    why.push_back("DISPLAY is not set");
    return false;
  }
  const std::string_view d = display;
  // The last ':' splits host from number. With "localhost:10.0" the host is "localhost", which is
  // remote, so it is left to the toolkit. With ":1.0" the host is empty, the number is "1", and
  // the socket is /tmp/.X11-unix/X1.
  const auto colon = d.rfind(':');
  const std::string_view host = colon == std::string_view::npos ? d : d.substr(0, colon);
  if (colon == std::string_view::npos || !(host.empty() || host == "unix")) return true;
  std::string_view number = d.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return true;
  const std::string socket = "/tmp/.X11-unix/X" + std::string(number);
  // The abstract name is tried first, then the file of the same path.
  if (ServerListens("@" + socket) || ServerListens(socket)) return true;
  why.push_back("no X server answers on DISPLAY " + Shown(d));
  return false;
}

// Wayland: the compositor's socket, WAYLAND_DISPLAY in XDG_RUNTIME_DIR, is there. Its default name,
// wayland-0, counts only when Wayland was asked for: a desktop session sets WAYLAND_DISPLAY.
bool WaylandReachable(bool asked, std::vector<std::string>& why) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if ((!name || !name[0]) && !asked) {
    why.push_back("WAYLAND_DISPLAY is not set");
    return false;
  }
  // When a platform was named but WAYLAND_DISPLAY is unset, wayland-0 is tried.
  const std::string socket = name && name[0] ? name : "wayland-0";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An absolute name is used as it stands. A relative one needs an absolute XDG_RUNTIME_DIR,
  // otherwise it counts as unreachable.
  if (socket[0] == '/' ? ServerListens(socket)
                       : runtime && runtime[0] == '/' && ServerListens(std::string(runtime) + "/" + socket))
    return true;
  why.push_back("no Wayland compositor answers on " + Shown(socket));
  return false;
}

}  // namespace

std::optional<std::string> RefusedArgument(std::string_view program, int argc, const char* const* argv,
                                           std::span<const ProgramOption> own,
                                           std::span<const std::string_view> hidden) {
  // "--port PATH" becomes the name "--port" with a value. Hidden options never take one.
  std::vector<Known> ours;
  for (const ProgramOption& option : own) {
    const auto space = option.name.find(' ');
    ours.push_back({option.name.substr(0, space), space != std::string_view::npos});
  }
  for (std::string_view name : hidden) ours.push_back({name, false});
  ours.insert(ours.end(),
              {{"--reader-ids", true}, {"--udev-rules", false}, {"--help", false}, {"-h", false}});

  // Help wins over any other argument, even one that would be refused.
  if (HelpAsked(argc, argv)) return std::nullopt;

  const std::string seeHelp = "; " + std::string(program) + " --help lists the options";
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    const Known* known = nullptr;
    bool valueAttached = false;
    // An exact name or a "name=" prefix matches, and the last match in the list wins. For example,
    // "--port=x" matches "--port" with its value attached.
    for (const Known& option : ours) {
      if (arg == option.name) known = &option;
      if (option.takesValue && arg.starts_with(option.name) && arg.size() > option.name.size() &&
          arg[option.name.size()] == '=') {
        known = &option;
        valueAttached = true;
      }
    }
    // Only these options are checked for an empty "name=" value; the toolkit's are not.
    const bool ownOrEveryProgram = known != nullptr;
    if (!known) known = ToolkitOption(arg, valueAttached);
    if (!known) {
      // A lone "-" counts as an unexpected argument, not an option.
      const char* what = arg.starts_with('-') && arg.size() > 1 ? "unknown option" : "unexpected argument";
      return std::string(program) + ": " + what + " '" + Shown(arg) + "'" + seeHelp;
    }
    // "--reader-ids=" gives no more of a value than "--reader-ids" at the end.
    if (ownOrEveryProgram && valueAttached && arg.size() == known->name.size() + 1)
      return std::string(program) + ": " + Shown(known->name) + " needs a value" + seeHelp;
    // A value-taking option without '=' uses up the next argument. In "--port /dev/x", "/dev/x" is
    // skipped rather than checked.
    if (!known->takesValue || valueAttached) continue;
    if (i + 1 >= argc || argv[i + 1] == nullptr)
      return std::string(program) + ": " + Shown(arg) + " needs a value" + seeHelp;
    ++i;
  }
  return std::nullopt;
}

std::optional<std::string> MissingDisplay(std::string_view program, int argc, const char* const* argv) {
  const char* env = std::getenv("QT_QPA_PLATFORM");
  std::string platforms = env ? env : "";
  // The loop stops before the last argument, since -platform needs one after it. The last
  // -platform overrides QT_QPA_PLATFORM.
  for (int i = 1; i + 1 < argc && argv[i] != nullptr && argv[i + 1] != nullptr; ++i) {
    std::string_view arg = argv[i];
    // "--platform" becomes "-platform", so both spellings compare alike.
    if (arg.starts_with("--")) arg.remove_prefix(1);
    if (arg == "-platform") platforms = argv[i + 1];
    if (arg == "-display")
      return std::nullopt;  // an X server named on the command line: the toolkit tries it
  }
  // Whether a platform was named at all is passed on so that Wayland's default socket name counts.
  const bool asked = !platforms.empty();
  if (!asked) platforms = "xcb;wayland";

  std::vector<std::string> why;
  std::string_view list = platforms;
  // The entries are tried in order; the first reachable one ends the check with nothing. Empty
  // entries, as in "xcb;;wayland", are skipped.
  while (true) {
    const auto semicolon = list.find(';');
    const std::string_view entry = list.substr(0, semicolon);
    const std::string_view name = entry.substr(0, entry.find(':'));  // "xcb:option=value"
    if (name == "xcb") {
      if (X11Reachable(why)) return std::nullopt;
    } else if (name.starts_with("wayland")) {
      if (WaylandReachable(asked, why)) return std::nullopt;
    } else if (!name.empty()) {
      return std::nullopt;  // offscreen, a frame buffer, ...: not ours to judge
    }
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  std::string reasons;
  for (const std::string& reason : why) reasons += (reasons.empty() ? "" : ", ") + reason;
  // This is reached only when every entry was empty, as with QT_QPA_PLATFORM=";".
  if (reasons.empty()) reasons = "QT_QPA_PLATFORM names none";
  return std::string(program) + ": no display to open the window on (" + reasons +
         "); --help and --udev-rules need none";
}

ReaderIdStart StartProgram(std::string_view program, std::string_view about, int argc,
                           const char* const* argv, std::span<const ProgramOption> own,
                           std::span<const std::string_view> hidden, std::FILE* out, std::FILE* err) {
  // A refusal ends the program before StartReaderIds reads any file.
  if (auto refused = RefusedArgument(program, argc, argv, own, hidden)) {
    std::fprintf(err, "%s\n", refused->c_str());
    return {kCommandLineRefused, {}};
  }
  ReaderIdStart start = StartReaderIds(argc, argv, ProgramHelp(program, about, own), out, err);
  // The display is checked only after this, so --help and --udev-rules need no display. The
  // reader-id errors stay in start when the display is missing.
  if (start.exitCode) return start;
  if (auto missing = MissingDisplay(program, argc, argv)) {
    std::fprintf(err, "%s\n", missing->c_str());
    start.exitCode = kNoDisplay;
  }
  return start;
}

}  // namespace readerlink
