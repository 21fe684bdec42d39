/*
 * Sends each desktop request through one JwSeams object. GetJwSeams returns the object a test
 * installed, or else a function-local QtJwSeams that shows real boxes, runs dialogs and opens
 * addresses. RecordingJwSeams only appends each request to its lists: it runs no dialog and
 * reports every address as opened.
 */
#include "setup/jw_seams.h"

#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include "demo/controls/fitted_box.h"
#include "setup/jw_texts.h"

namespace {
// Not owned. It must be set back to nullptr before the object it points to is destroyed.
JwSeams* g_seams = nullptr;
}

void QtJwSeams::MessageBox(QWidget* parent, JwBoxIcon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon == JwBoxIcon::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                  QMessageBox::Ok, parent);
  // The text may carry a reader's version string: never rich text.
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Ok)->setText(JwTr(jwtext::kOkButton));
  ExecFitted(box);
}

void QtJwSeams::RunModal(QDialog& dialog) {
  dialog.exec();
}

bool QtJwSeams::OpenUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

void RecordingJwSeams::MessageBox(QWidget*, JwBoxIcon icon, const QString& caption, const QString& text) {
  boxes.push_back({icon, caption, text});
}

void RecordingJwSeams::RunModal(QDialog& dialog) {
  modalTitles.push_back(dialog.windowTitle());
}

bool RecordingJwSeams::OpenUrl(const QUrl& url) {
  urls.push_back(url);
  return true;
}

JwSeams& GetJwSeams() {
  static QtJwSeams real;
  return g_seams ? *g_seams : real;
}

void SetJwSeams(JwSeams* s) {
  g_seams = s;
}
