// What the pages share: the bracket that keeps the receive thread off the device while a page runs a command,
// the result text of the status line, the hex text of a byte, and the filter of the hex input edits.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>

#include "demo/desktop_seams.h"
#include "readerlink/types.h"

class COstrelDemoDlg;
class QLineEdit;
class QWidget;

// Stops the receive thread when a device is open and starts it again on every way out of the scope, so a
// command's reply is never taken for an unsolicited frame. With no device open it touches nothing.
class ReceivePause {
 public:
  explicit ReceivePause(COstrelDemoDlg& dlg);
  ~ReceivePause();
  ReceivePause(const ReceivePause&) = delete;
  ReceivePause& operator=(const ReceivePause&) = delete;

  // False when the thread would not stop: the page must not send anything then.
  bool Stopped() const { return stopped_; }
  // The raw command and firmware pages leave the thread stopped after their exchanges.
  void KeepStopped() { keep_ = true; }

 private:
  COstrelDemoDlg& dlg_;
  bool stopped_ = true;
  bool keep_ = false;
};

// caption + " " + "command executed successfully" / "command executed failed" in the language in use. The
// caption is the text of the button whose command ran (empty for the main window's own handlers).
QString MakeResultText(const QString& caption, bool ok);

// One or two hex digits to a byte: "" and texts longer than 2 give 0, a character that is not a hex digit
// counts as 0 in its place ("G5" is 0x05, "5G" 0x50).
std::uint8_t HexStrToByte(const QString& text);

// The hex edits' filter on a text just edited with the caret at 'cursor': upper-cases it and removes, one
// after another, the characters directly before the caret that are not 0-9, A-F or a blank. Only what lies
// directly before the caret is looked at, so a pasted "1Z2" stays as it is.
void FilterHexEdit(QString& text, int& cursor);
// Applies FilterHexEdit to edit after every change the user makes.
void OnHexEditChange(QLineEdit* edit);
void InstallHexEditFilter(QLineEdit* edit);

// The character rule of edits whose text goes to a reader one byte a character: the edit takes only the
// characters 0x01 to 'highest' (0xFF: Latin-1), so nothing the reader cannot store can be typed or pasted.
// 0x00 is left out as it would end the text on the reader.
inline constexpr char16_t kByteTextHighest = 0xFF;
void InstallByteTextFilter(QLineEdit* edit, char16_t highest = kByteTextHighest);

// The colour of a refusal in the status line.
inline constexpr QColor kRefusalColor{200, 0, 0};
// A handler that sends nothing says why: first in the status line, in red and on one line, so that the line
// no longer shows the last success while the box is open, then in the box.
void ShowRefusal(COstrelDemoDlg& dlg, QWidget* owner, BoxIcon icon, const QString& caption,
                 const QString& text);

// The page command pattern: pause the receive thread, check the inputs, run the command on the open device,
// write the result text into the status line, show the error box on failure, and start the thread again.
struct PageCommand {
  QString caption;              // the button's text
  QString errorCaption;         // the failure box's caption; empty: "Error"
  std::function<bool()> check;  // false: nothing is sent (the check says why, with ShowRefusal)
  std::function<readerlink::ReaderResult(readerlink::DevHandle, readerlink::ConnType)> run;
  std::function<void()> onSuccess;     // updates the page after a successful command
  BoxIcon errorIcon = BoxIcon::Error;  // the failure box's icon
};
// The command's result; ResultFailed when the receive thread would not stop or a firmware update runs
// (nothing sent), ResultBadParam when a check failed.
readerlink::ReaderResult RunPageCommand(COstrelDemoDlg& dlg, QWidget* owner, const PageCommand& cmd);
