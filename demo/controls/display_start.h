// The start of a program's application object where the toolkit cannot open its display. Checking the
// display beforehand (MissingDisplay) cannot see everything: a display on another host (what ssh sets), one
// named with -display, or a platform plugin that fails to start. The toolkit then ends the program with its
// fatal message, an abort. While the guard is held, that message becomes one line on stderr and exit code 1.
#pragma once

#include <string>

class DisplayStartGuard {
 public:
  // `program` names the program at the start of the line.
  explicit DisplayStartGuard(std::string program);
  // Same as Started().
  ~DisplayStartGuard();
  DisplayStartGuard(const DisplayStartGuard&) = delete;
  DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;

  // The application object exists: the toolkit's messages held back during its start go to the handler
  // that was installed before, and a later fatal message is the toolkit's again.
  void Started();

 private:
  bool active_ = true;
};
