// Tolvane: configuration utility of the MCR card readers.
#include <QApplication>
#include <QCommandLineParser>

#include "configutil/varnel_dlg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("tolvane");
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption port("port", "Serial port of a reader that is not on USB (default from the settings).",
                          "path", CVarnelDlg::DefaultQueryPort());
  parser.addOption(port);
  parser.process(app);

  CVarnelDlg dialog(parser.value(port));
  dialog.show();
  return app.exec();
}
