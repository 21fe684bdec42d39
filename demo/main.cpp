// Tesmar Demo: reader demo and test tool.
#include <QApplication>
#include <cstring>

#include "demo/app.h"
#include "demo/crash_handler.h"
#include "demo/main_window.h"
#include "readerlink/log.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kCrashNoticeOption) == 0) {
      QApplication app(argc, argv);
      return ShowCrashNotice();
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(AppTitle());
  InstallCrashHandler(readerlink::ProgramFilesDir(), QCoreApplication::applicationFilePath().toStdString());

  // No single-instance guard: the language switch starts the new instance while this one is still closing.
  COstrelDemoApp demoApp;  // keeps the translation alive for the whole run
  demoApp.InitLanguage();

  COstrelDemoDlg w;
  w.show();
  return app.exec();
}
