// Tesmar Demo: reader demo and test tool.
#include <QApplication>
#include <cstring>
#include <memory>
#include <string_view>

#include "demo/app.h"
#include "demo/controls/display_start.h"
#include "demo/crash_handler.h"
#include "demo/main_window.h"
#include "demo/reader_ids_box.h"
#include "demo/simulate.h"
#include "readerlink/log.h"
#include "readerlink/program_start.h"

int main(int argc, char** argv) {
  // First: the command line, --help and --udev-rules need no display, and every reader search reads the
  // table installed here. The crash notice is an option only the program itself starts with.
  const readerlink::ProgramOption options[] = {
      {kSimulateOption, "Run against simulated readers instead of hardware."},
  };
  const std::string_view hidden[] = {kCrashNoticeOption};
  const readerlink::ReaderIdStart readerIds =
      readerlink::StartProgram("tesmar-demo", "Reader demo and test tool.", argc, argv, options, hidden);
  if (readerIds.exitCode) return *readerIds.exitCode;

  bool simulate = false;
  bool crashNotice = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kCrashNoticeOption) == 0) crashNotice = true;
    if (std::strcmp(argv[i], kSimulateOption) == 0) simulate = true;
  }
  DisplayStartGuard displayGuard("tesmar-demo");
  QApplication app(argc, argv);
  displayGuard.Started();
  if (crashNotice) return ShowCrashNotice();
  QApplication::setApplicationDisplayName(AppTitle());
  InstallCrashHandler(readerlink::ProgramFilesDir(), QCoreApplication::applicationFilePath().toStdString());

  // No single-instance guard: the language switch starts the new instance while this one is still closing.
  COstrelDemoApp demoApp;  // keeps the translation alive for the whole run
  demoApp.InitLanguage();
  ShowReaderIdErrors(nullptr, readerIds.errors);

  // Simulated readers instead of hardware; they must outlive the window.
  std::unique_ptr<Simulation> simulation;
  if (simulate) simulation = std::make_unique<Simulation>();

  COstrelDemoDlg w;
  w.show();
  return app.exec();
}
