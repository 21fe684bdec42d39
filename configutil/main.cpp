// Tolvane: configuration utility of the MCR card readers.
#include <QApplication>
#include <QCommandLineParser>

#include "configutil/reader_ids_box.h"
#include "configutil/varnel_dlg.h"
#include "demo/controls/display_start.h"
#include "readerlink/program_start.h"

int main(int argc, char** argv) {
  // First: the command line, --help and --udev-rules need no display, and the reader search reads the table
  // installed here.
  const readerlink::ProgramOption options[] = {
      {"--port PATH", "Serial port of a reader that is not on USB (default from the settings)."},
  };
  const readerlink::ReaderIdStart readerIds = readerlink::StartProgram(
      "tolvane", "Configuration utility of the MCR card readers.", argc, argv, options);
  if (readerIds.exitCode) return *readerIds.exitCode;

  DisplayStartGuard displayGuard("tolvane");
  QApplication app(argc, argv);
  displayGuard.Started();
  QApplication::setApplicationName("tolvane");
  // --help was answered above; the options that StartReaderIds read are named so the parser takes them.
  QCommandLineParser parser;
  QCommandLineOption port("port", "", "path", CVarnelDlg::DefaultQueryPort());
  parser.addOption(port);
  parser.addOption(QCommandLineOption("reader-ids", "", "file"));
  parser.addOption(QCommandLineOption("udev-rules", ""));
  parser.process(app);
  ShowReaderIdErrors(nullptr, readerIds.errors);

  CVarnelDlg dialog(parser.value(port));
  dialog.show();
  return app.exec();
}
