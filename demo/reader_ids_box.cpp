/*
 * Builds the start-up warning naming the reader id lines that could not be used, and shows it as
 * one warning box through the UI seams, or shows nothing when there are none.
 */
#include "demo/reader_ids_box.h"

#include <QCoreApplication>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "readerlink/reader_ids_conf.h"

QString ReaderIdErrorsText(const std::vector<std::string>& errors) {
  const QString text = QCoreApplication::translate(
      "ReaderIds",
      "Reader ids: these lines could not be used, so the readers they name may not be found. Everything "
      "else in the files is in effect.");
  // The list text from ReaderIdErrorList is appended straight after the translated lead sentence,
  // with no separator added here.
  return text + QString::fromStdString(readerlink::ReaderIdErrorList(errors));
}

void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  GetUiSeams().MessageBox(parent, BoxIcon::Warning, AppTitle(), ReaderIdErrorsText(errors));
}
