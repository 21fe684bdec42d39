#include "demo/reader_ids_box.h"

#include <QCoreApplication>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"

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
  GetUiSeams().MessageBox(parent, BoxIcon::Warning, AppTitle(), ReaderIdErrorsText(errors));
}
