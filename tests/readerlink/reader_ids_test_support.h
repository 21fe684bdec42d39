// Reader id files for tests: private XDG folders (a user one and two system ones) in a temporary directory,
// and the built-in table and the environment restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "readerlink/device_ids.h"
#include "readerlink/reader_ids_conf.h"

namespace readeridtest {

class ScopedReaderIdConfig {
 public:
  ScopedReaderIdConfig() {
    char pattern[] = "/tmp/reader-ids-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    root_ = made ? made : "/tmp";
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    ::setenv("XDG_CONFIG_HOME", Dir("home").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (Dir("sys1") + ":" + Dir("sys2")).c_str(), 1);
  }
  ~ScopedReaderIdConfig() {
    // A start with the private folders gone brings back the built-in table and no --reader-ids file.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    Start({});
    readerlink::InstallReaderIds(readerlink::BuiltInReaderIds());
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  ScopedReaderIdConfig(const ScopedReaderIdConfig&) = delete;
  ScopedReaderIdConfig& operator=(const ScopedReaderIdConfig&) = delete;

  // A folder below the temporary directory ("home", "sys1", "sys2" are the lookup's).
  std::string Dir(const std::string& name) const { return root_ + "/" + name; }
  // Writes card-readers/reader-ids.conf into the folder; returns its path.
  std::string WriteConf(const std::string& folder, const std::string& text) const {
    return WriteFile(folder + "/card-readers/reader-ids.conf", text);
  }
  // Writes a file at this path below the temporary directory; returns its full path.
  std::string WriteFile(const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = root_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // The --help text that Start hands over.
  static constexpr const char* kHelp = "program's options\n";
  // Runs the programs' start-up step with these arguments after the program name.
  static readerlink::ReaderIdStart Start(std::vector<std::string> args, std::FILE* out = stdout,
                                         std::FILE* err = stderr) {
    args.insert(args.begin(), "program");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return readerlink::StartReaderIds(static_cast<int>(args.size()), argv.data(), kHelp, out, err);
  }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace readeridtest
