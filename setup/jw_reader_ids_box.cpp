#include "setup/jw_reader_ids_box.h"

#include "setup/jw_seams.h"

QString ReaderIdErrorsText(const std::vector<std::string>& errors) {
  QString text = JwTr(jwtext::kReaderIdErrors) + QLatin1Char('\n');
  for (const std::string& line : errors) text += QLatin1Char('\n') + QString::fromStdString(line);
  return text;
}

void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  GetJwSeams().MessageBox(parent, JwBoxIcon::Error, QString::fromUtf8(jwtext::kCaptionError),
                          ReaderIdErrorsText(errors));
}
