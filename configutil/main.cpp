// Tolvane: configuration utility of the MCR card readers.
#include <QApplication>
#include <QCommandLineParser>

#include "configutil/reader_ids_box.h"
#include "configutil/varnel_dlg.h"
#include "readerlink/reader_ids_conf.h"

int main(int argc, char** argv) {
  // First: --udev-rules needs no display, and the reader search reads the table installed here.
  const readerlink::ReaderIdStart readerIds = readerlink::StartReaderIds(argc, argv);
  if (readerIds.exitCode) return *readerIds.exitCode;

  QApplication app(argc, argv);
  QApplication::setApplicationName("tolvane");
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption port("port", "Serial port of a reader that is not on USB (default from the settings).",
                          "path", CVarnelDlg::DefaultQueryPort());
  parser.addOption(port);
  // Read before the parser runs (StartReaderIds); listed here for --help.
  parser.addOption(
      QCommandLineOption("reader-ids", "File of reader USB ids, read instead of reader-ids.conf.", "file"));
  parser.addOption(
      QCommandLineOption("udev-rules", "Print the udev rules for the reader ids in effect and exit."));
  parser.process(app);
  ShowReaderIdErrors(nullptr, readerIds.errors);

  CVarnelDlg dialog(parser.value(port));
  dialog.show();
  return app.exec();
}
