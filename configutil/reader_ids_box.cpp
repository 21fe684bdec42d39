#include "configutil/reader_ids_box.h"

#include <QCoreApplication>

#include "configutil/config_seams.h"
#include "readerlink/reader_ids_conf.h"

QString ReaderIdErrorsText(const std::vector<std::string>& errors) {
  const QString text = QCoreApplication::translate(
      "ReaderIds",
      "Reader ids: these lines could not be used, so the readers they name may not be found. Everything "
      "else in the files is in effect.");
  return text + QString::fromStdString(readerlink::ReaderIdErrorList(errors));
}

void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  GetConfigSeams().MessageBox(parent, ReaderIdErrorsText(errors));
}
