#include "configutil/reader_ids_box.h"

#include <QCoreApplication>

#include "configutil/config_seams.h"

QString ReaderIdErrorsText(const std::vector<std::string>& errors) {
  QString text = QCoreApplication::translate(
      "ReaderIds",
      "Reader ids: these lines could not be used, so the readers they name may not be found. Everything "
      "else in the files is in effect.");
  text += QLatin1Char('\n');
  for (const std::string& line : errors) text += QLatin1Char('\n') + QString::fromStdString(line);
  return text;
}

void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  GetConfigSeams().MessageBox(parent, ReaderIdErrorsText(errors));
}
