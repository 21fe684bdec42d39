/*
 * Shared page helpers: ReceivePause stops the receive thread for a command's scope and restarts it
 * afterwards. RunPageCommand runs one PageCommand inside that bracket and reports the result in
 * the status line and a box. The hex helpers turn digits into a byte and keep hex edits to
 * upper-case digits and blanks as the user types.
 */
#include "demo/page_helpers.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"

ReceivePause::ReceivePause(COstrelDemoDlg& dlg) : dlg_(dlg) {
  // With no device open, stopped_ keeps its true default, so Stopped() lets the page go on.
  if (dlg_.DeviceOpen()) stopped_ = dlg_.StopReadThread();
}

ReceivePause::~ReceivePause() {
  // The device is checked again at the end, so no thread is started once no device is open,
  // whatever happened in the scope.
  if (!keep_ && dlg_.DeviceOpen()) dlg_.StartReadThread();
}

QString MakeResultText(const QString& caption, bool ok) {
  return caption + QLatin1Char(' ') +
         (ok ? QCoreApplication::translate("PageHelpers", "command executed successfully")
             : QCoreApplication::translate("PageHelpers", "command executed failed"));
}

namespace {

int Nibble(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return 0;
}

bool HexEditAccepts(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || u == ' ';
}

}  // namespace

std::uint8_t HexStrToByte(const QString& text) {
  if (text.isEmpty() || text.size() > 2) return 0;
  const QString t = text.toUpper();
  if (t.size() == 1) return static_cast<std::uint8_t>(Nibble(t[0]));
  // Two digits: "7f" is upper-cased to "7F", and 7*16+15 gives 0x7F.
  return static_cast<std::uint8_t>(Nibble(t[0]) * 16 + Nibble(t[1]));
}

void FilterHexEdit(QString& text, int& cursor) {
  text = text.toUpper();
  // Clamping keeps text[cursor - 1] inside the text even for a caret past its end.
  cursor = std::clamp(cursor, 0, static_cast<int>(text.size()));
  // Example: typing "z" after "1A" gives "1AZ" with the caret at 3; the Z is removed, leaving "1A"
  // with the caret at 2.
  while (cursor > 0 && !HexEditAccepts(text[cursor - 1])) {
    text.remove(cursor - 1, 1);
    --cursor;
  }
}

void OnHexEditChange(QLineEdit* edit) {
  QString text = edit->text();
  int cursor = edit->cursorPosition();
  FilterHexEdit(text, cursor);
  // setText moves the caret to the end, so the filtered caret is set back afterwards; setText
  // emits no textEdited, so the filter does not run again.
  if (text != edit->text()) edit->setText(text);
  edit->setCursorPosition(cursor);
}

void InstallHexEditFilter(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { OnHexEditChange(edit); });
}

void InstallByteTextFilter(QLineEdit* edit, char16_t highest) {
  const QString pattern = QStringLiteral("[\\x{01}-\\x{%1}]*").arg(static_cast<int>(highest), 0, 16);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

void ShowRefusal(COstrelDemoDlg& dlg, QWidget* owner, BoxIcon icon, const QString& caption,
                 const QString& text) {
  // The status line has one line.
  dlg.SetStatusText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), kRefusalColor);
  GetUiSeams().MessageBox(owner, icon, caption, text);
}

readerlink::ReaderResult RunPageCommand(COstrelDemoDlg& dlg, QWidget* owner, const PageCommand& cmd) {
  const QString errorCaption = cmd.errorCaption.isEmpty() ? QStringLiteral("Error") : cmd.errorCaption;
  if (dlg.IsUpdateRunning()) {
    // The reader belongs to the firmware update until it ends.
    const QString text = MakeResultText(cmd.caption, false);
    dlg.SetStatusText(text);
    GetUiSeams().MessageBox(owner, BoxIcon::Error, errorCaption, text);
    return readerlink::ResultFailed;
  }
  ReceivePause pause(dlg);
  if (!pause.Stopped()) {
    // Sending now would let the receive thread take the reply.
    const QString text = MakeResultText(cmd.caption, false);
    dlg.SetStatusText(text);
    GetUiSeams().MessageBox(owner, cmd.errorIcon, errorCaption, text);
    return readerlink::ResultFailed;
  }
  // A failed check returns before anything is sent; the pause's destructor still restarts the
  // thread.
  if (cmd.check && !cmd.check()) return readerlink::ResultBadParam;
  const readerlink::ReaderResult r = cmd.run(dlg.m_hDevice, dlg.m_nConnType);
  const QString text = MakeResultText(cmd.caption, r == readerlink::ResultOk);
  dlg.SetStatusText(text);
  if (r != readerlink::ResultOk) {
    GetUiSeams().MessageBox(owner, cmd.errorIcon, errorCaption, text);
  } else if (cmd.onSuccess) {
    cmd.onSuccess();
  }
  return r;
}
