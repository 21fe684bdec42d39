#include "readerlink/reader_ids_conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace readerlink {

namespace {

constexpr char kRelativePath[] = "/card-readers/reader-ids.conf";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kShownValueChars = 40;

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// What the file said, as it can be shown in an error line: bounded, and without control bytes.
std::string Shown(std::string_view text) {
  std::string out = WithoutControlBytes(text.substr(0, kShownValueChars));
  if (text.size() > kShownValueChars) out += "...";
  return out;
}

std::string KnownNames() {
  std::string out;
  for (const ReaderId& id : BuiltInReaderIds()) out += std::string(out.empty() ? "" : ", ") + id.name;
  return out;
}

// Hex digits with an optional 0x; an error text when the value is not one.
std::optional<std::string> ParseId(std::string_view value, std::uint16_t& id) {
  std::string_view digits = value;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.remove_prefix(2);
  if (digits.empty()) return "bad number '" + Shown(value) + "' (hex digits expected, 0x optional)";
  unsigned long v = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return "bad number '" + Shown(value) + "' (hex digits expected, 0x optional)";
    // Stops growing once above the bound, so no length of digits can overflow.
    if (v <= 0xFFFF) v = v * 16 + static_cast<unsigned long>(d);
  }
  if (v > 0xFFFF) return "id '" + Shown(value) + "' is above 0xFFFF";
  id = static_cast<std::uint16_t>(v);
  return std::nullopt;
}

class Parser {
 public:
  Parser(const std::string& file, ReaderIdFile& result) : file_(WithoutControlBytes(file)), result_(result) {}

  void Line(std::string_view raw, std::size_t number) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    // Shown as it stands, the mark is invisible: the line would seem to say what it should.
    if (line.find(kByteOrderMark) != std::string_view::npos) {
      Error(number,
            "a byte-order mark (bytes EF BB BF) inside the line; it belongs only at the start of the file");
      // A group line that cannot be used takes its keys with it, as an unknown entry does.
      if (line.find('[') != std::string_view::npos && line.find('=') == std::string_view::npos) {
        EndGroup();
        skipping_ = true;
      }
      return;
    }
    if (line[0] == '[') {
      EndGroup();
      Group(line, number);
      return;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      Error(number, "expected [entry] or key = value, found '" + Shown(line) + "'");
      return;
    }
    Key(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), number);
  }

  void EndGroup() {
    if (!group_) return;
    const char* missing = nullptr;
    if (!vendorGiven_ && !productGiven_)
      missing = "vendor and product";
    else if (!vendorGiven_)
      missing = "vendor";
    else if (!productGiven_)
      missing = "product";
    if (missing) Error(groupLine_, "[" + std::string(group_->name) + "] has no " + missing);
    // An entry is taken only whole: half a pair is as good as a wrong one.
    if (vendorSet_ && productSet_) result_.entries.push_back(entry_);
    group_ = nullptr;
  }

  void Finish() {
    EndGroup();
    for (std::size_t i = 0; i < errors_.size() && i < kMaxReaderIdErrorsPerFile; ++i)
      result_.errors.push_back(errors_[i].second);
    if (errors_.size() > kMaxReaderIdErrorsPerFile)
      result_.errors.push_back(file_ + ": further errors are not listed");
  }

 private:
  void Group(std::string_view line, std::size_t number) {
    skipping_ = true;
    if (line.back() != ']') {
      Error(number, "expected [entry], found '" + Shown(line) + "'");
      return;
    }
    const std::string name(Trim(line.substr(1, line.size() - 2)));
    const ReaderId* known = nullptr;
    for (const ReaderId& id : BuiltInReaderIds())
      if (name == id.name) known = &id;
    if (!known) {
      Error(number, "unknown entry [" + Shown(name) + "] (known: " + KnownNames() + ")");
      return;
    }
    for (const std::string& seen : seen_) {
      if (seen == name) {
        Error(number, "[" + name + "] is given twice");
        return;
      }
    }
    seen_.push_back(name);
    skipping_ = false;
    group_ = known;
    groupLine_ = number;
    entry_ = *known;
    vendorGiven_ = productGiven_ = vendorSet_ = productSet_ = false;
  }

  void Key(std::string_view key, std::string_view value, std::size_t number) {
    if (skipping_) return;  // the group's own line said what is wrong with it
    if (!group_) {
      Error(number, "'" + Shown(key) + "' is outside an [entry] group");
      return;
    }
    const bool vendor = key == "vendor";
    if (!vendor && key != "product") {
      Error(number, "unknown key '" + Shown(key) + "' (vendor or product expected)");
      return;
    }
    bool& given = vendor ? vendorGiven_ : productGiven_;
    if (given) {
      Error(number, std::string(vendor ? "vendor" : "product") + " is given twice in [" + group_->name + "]");
      return;
    }
    given = true;
    std::uint16_t id = 0;
    if (auto error = ParseId(value, id)) {
      Error(number, *error);
      return;
    }
    (vendor ? entry_.vendorId : entry_.productId) = id;
    (vendor ? vendorSet_ : productSet_) = true;
  }

  // Keeps the errors in line order: a group's missing key is found at its end, after the errors of the
  // lines inside it. Only the first ones by line are kept, and one more to know that the list is cut.
  void Error(std::size_t number, const std::string& reason) {
    const auto at = std::upper_bound(errors_.begin(), errors_.end(), number,
                                     [](std::size_t n, const auto& error) { return n < error.first; });
    if (at == errors_.end() && errors_.size() > kMaxReaderIdErrorsPerFile) return;
    errors_.insert(at, {number, file_ + ":" + std::to_string(number) + ": " + reason});
    if (errors_.size() > kMaxReaderIdErrorsPerFile + 1) errors_.pop_back();
  }

  const std::string file_;  // as it is shown in the error lines
  ReaderIdFile& result_;
  std::vector<std::pair<std::size_t, std::string>> errors_;
  std::vector<std::string> seen_;
  const ReaderId* group_ = nullptr;
  bool skipping_ = false;
  std::size_t groupLine_ = 0;
  ReaderId entry_{};
  bool vendorGiven_ = false, productGiven_ = false;  // the key is there
  bool vendorSet_ = false, productSet_ = false;      // and its value is good
};

std::string ErrnoText(int error) {
  return std::strerror(error);
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// An absolute folder as one spelling: no doubled or trailing slashes, no "." steps; the root is "". ".."
// steps stay, as a symbolic link before them would give them another meaning.
std::string LexicalFolder(std::string_view dir) {
  std::string out;
  while (!dir.empty()) {
    const auto slash = dir.find('/');
    const std::string_view step = dir.substr(0, slash);
    if (!step.empty() && step != ".") out += "/" + std::string(step);
    if (slash == std::string_view::npos) break;
    dir.remove_prefix(slash + 1);
  }
  return out;
}

std::string g_fileOption;

// Writes the whole text to `out`; says on `err` when it could not.
bool Written(std::string_view text, std::FILE* out, std::FILE* err, const char* what) {
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
  if (!written) std::fprintf(err, "%s could not be written: %s\n", what, std::strerror(errno));
  return written;
}

}  // namespace

ReaderIdFile ParseReaderIdFile(std::string_view text, const std::string& file) {
  ReaderIdFile result;
  Parser parser(file, result);
  // Editors on some systems begin a UTF-8 file with a byte-order mark.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::size_t number = 1;
  while (true) {
    const auto end = text.find('\n');
    parser.Line(text.substr(0, end), number);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    ++number;
  }
  parser.Finish();
  return result;
}

ReaderIdFile ReadReaderIdFile(const std::string& path, bool mayBeAbsent) {
  ReaderIdFile result;
  // Non-blocking: a FIFO put in the file's place must not hang the start; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT && mayBeAbsent) return result;
    result.errors.push_back(WithoutControlBytes(path) + ": cannot be read: " + ErrnoText(error));
    return result;
  }
  std::string text;
  struct stat st {};
  std::string failure;
  if (::fstat(fd, &st) != 0) {
    failure = "cannot be read: " + ErrnoText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = "is not a regular file";
  } else {
    char buf[4096];
    while (failure.empty()) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = "cannot be read: " + ErrnoText(errno);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      if (text.size() > kMaxReaderIdFileBytes)
        failure = "is larger than " + std::to_string(kMaxReaderIdFileBytes / 1024) + " KiB";
    }
  }
  ::close(fd);
  if (!failure.empty()) {
    result.errors.push_back(WithoutControlBytes(path) + ": " + failure);
    return result;
  }
  return ParseReaderIdFile(text, path);
}

std::vector<std::string> ReaderIdFilePaths() {
  return ConfigFilePaths(kRelativePath);
}

std::vector<std::string> ConfigFilePaths(std::string_view relativePath) {
  std::vector<std::string> paths;
  // Relative folders in these variables are to be ignored.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (configHome && configHome[0] == '/')
    paths.push_back(LexicalFolder(configHome) + std::string(relativePath));
  else if (home && home[0] == '/')
    paths.push_back(LexicalFolder(std::string(home) + "/.config") + std::string(relativePath));
  const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view dirs = configDirs && configDirs[0] ? configDirs : "/etc/xdg";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // A folder named twice (or the user's own in the list), however it is written, is read once: its
    // errors would show twice.
    const std::string path = LexicalFolder(dir) + std::string(relativePath);
    if (!dir.empty() && dir[0] == '/' && std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(path);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return paths;
}

ReaderIdTable LoadReaderIdTable(const std::vector<std::string>& paths, bool mayBeAbsent) {
  ReaderIdTable table;
  const auto builtIn = BuiltInReaderIds();
  table.ids.assign(builtIn.begin(), builtIn.end());
  std::vector<bool> given(table.ids.size(), false);
  for (const std::string& path : paths) {
    ReaderIdFile file = ReadReaderIdFile(path, mayBeAbsent);
    table.errors.insert(table.errors.end(), file.errors.begin(), file.errors.end());
    bool used = false;
    for (const ReaderId& entry : file.entries) {
      for (std::size_t i = 0; i < table.ids.size(); ++i) {
        if (given[i] || std::strcmp(table.ids[i].name, entry.name) != 0) continue;
        table.ids[i].vendorId = entry.vendorId;
        table.ids[i].productId = entry.productId;
        given[i] = used = true;
      }
    }
    if (used) table.sources.push_back(path);
  }
  table.someBuiltIn = std::find(given.begin(), given.end(), false) != given.end();
  return table;
}

bool HelpAsked(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i)
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return true;
  return false;
}

ReaderIdStart StartReaderIds(int argc, const char* const* argv, std::string_view help, std::FILE* out,
                             std::FILE* err) {
  ReaderIdStart start;
  bool udevRules = false;
  const bool helpAsked = HelpAsked(argc, argv);
  std::optional<std::string> file;
  std::vector<std::string> optionErrors;
  constexpr std::string_view kFileOption = "--reader-ids";
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--udev-rules") {
      udevRules = true;
    } else if (arg == kFileOption) {
      if (i + 1 < argc && argv[i + 1] != nullptr)
        file = argv[++i];
      else
        optionErrors.push_back("--reader-ids needs a file name");
    } else if (arg.starts_with(kFileOption) && arg.size() > kFileOption.size() &&
               arg[kFileOption.size()] == '=') {
      file = std::string(arg.substr(kFileOption.size() + 1));
    }
  }
  // Before any file is read: a broken one must not keep the options from being shown.
  if (helpAsked) {
    start.exitCode = Written(help, out, err, "the options") ? 0 : 1;
    return start;
  }
  if (file && file->empty()) {
    optionErrors.push_back("--reader-ids needs a file name");
    file.reset();
  }

  g_fileOption = file ? Absolute(*file) : std::string();
  ReaderIdTable table =
      file ? LoadReaderIdTable({*file}, false) : LoadReaderIdTable(ReaderIdFilePaths(), true);
  InstallReaderIds(table.ids);
  start.errors = std::move(optionErrors);
  start.errors.insert(start.errors.end(), table.errors.begin(), table.errors.end());
  if (!udevRules) return start;

  // Rules from a table that was not read whole would leave a reader out without a word.
  if (!start.errors.empty()) {
    for (const std::string& line : start.errors) std::fprintf(err, "%s\n", line.c_str());
    start.exitCode = 1;
    return start;
  }
  const std::string rules = MakeUdevRules(ReaderIds(), table.sources, table.someBuiltIn);
  start.exitCode = Written(rules, out, err, "the udev rules") ? 0 : 1;
  return start;
}

std::string ProgramHelp(std::string_view program, std::string_view about,
                        std::span<const ProgramOption> own) {
  static constexpr ProgramOption kEveryProgram[] = {
      {"--reader-ids FILE", "Read the reader USB ids from FILE instead of looking up reader-ids.conf."},
      {"--udev-rules", "Print the udev rules for the reader ids in effect and exit."},
      {"-h, --help", "Print these options and exit."},
  };
  std::vector<ProgramOption> options(own.begin(), own.end());
  options.insert(options.end(), std::begin(kEveryProgram), std::end(kEveryProgram));
  std::size_t width = 0;
  for (const ProgramOption& option : options) width = std::max(width, option.name.size());
  std::string text =
      "Usage: " + std::string(program) + " [options]\n" + std::string(about) + "\n\nOptions:\n";
  for (const ProgramOption& option : options) {
    text += "  " + std::string(option.name) + std::string(width - option.name.size() + 2, ' ');
    text += std::string(option.text) + "\n";
  }
  return text;
}

const std::string& ReaderIdFileOption() {
  return g_fileOption;
}

std::string ReaderIdErrorList(const std::vector<std::string>& errors) {
  std::string text = "\n";
  for (const std::string& line : errors) text += "\n" + line;
  return text;
}

}  // namespace readerlink
