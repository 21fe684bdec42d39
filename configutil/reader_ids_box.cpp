/*
 * Builds the translated texts for reader-id problems and shows the error list in one box through
 * the config seams. The intro sentence comes first and readerlink's ReaderIdErrorList supplies the
 * lines after it.
 */
#include "configutil/reader_ids_box.h"

#include <QCoreApplication>

#include "configutil/config_seams.h"
#include "readerlink/reader_ids_conf.h"

QString ReaderIdErrorsText(const std::vector<std::string>& errors) {
  const QString text = QCoreApplication::translate(
      "ReaderIds",
      "Reader ids: these lines could not be used, so the readers they name may not be found. Everything "
      "else in the files is in effect.");
  // No separator is added here between the intro sentence and the list text.
  return text + QString::fromStdString(readerlink::ReaderIdErrorList(errors));
}

void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  GetConfigSeams().MessageBox(parent, ReaderIdErrorsText(errors));
}

// %1 takes the device path and %2 the system's reason, both filled by one arg call.
QString ReaderNotOpenedText(const QString& path, const QString& reason) {
  return QCoreApplication::translate(
             "ReaderIds",
             "Can't open the reader %1: %2.\nInstall the udev rules for the readers (print "
             "them with --udev-rules; the README shows how to install them), then plug the "
             "reader in again.")
      .arg(path, reason);
}
