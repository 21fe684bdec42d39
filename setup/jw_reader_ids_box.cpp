/*
 * Builds the error box for unusable lines of the reader id files: a translated heading, then the
 * list that readerlink::ReaderIdErrorList makes, shown through the seams only when the list is not
 * empty.
 */
#include "setup/jw_reader_ids_box.h"

#include "readerlink/reader_ids_conf.h"
#include "setup/jw_seams.h"

QString ReaderIdErrorsText(const std::vector<std::string>& errors) {
  return JwTr(jwtext::kReaderIdErrors) + QString::fromStdString(readerlink::ReaderIdErrorList(errors));
}

void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  GetJwSeams().MessageBox(parent, JwBoxIcon::Error, QString::fromUtf8(jwtext::kCaptionError),
                          ReaderIdErrorsText(errors));
}
