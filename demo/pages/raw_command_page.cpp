#include "demo/pages/raw_command_page.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "readerlink/hid_transport.h"
#include "readerlink/log.h"
#include "readerlink/serial_port.h"

namespace {

constexpr QColor kFailColor{200, 0, 0};
constexpr QColor kOkColor{0, 0, 200};

void Name(QWidget* w, int id) {
  w->setObjectName(QStringLiteral("ctl%1").arg(id));
}

}  // namespace

CDebugDlg::CDebugDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {
  m_strOk = tr("command executed successfully");
  m_strFail = tr("command executed failed");

  auto* sendGroup = new QGroupBox(tr("send data(hex: 0A 0B AA)"), this);
  Name(sendGroup, kIdSendGroup);
  m_editHex = new QLineEdit(sendGroup);
  Name(m_editHex, kIdHexInput);
  InstallHexEditFilter(m_editHex);
  auto* send = new QPushButton(tr("send data"), sendGroup);
  Name(send, kIdSend);
  auto* sendRow = new QHBoxLayout(sendGroup);
  sendRow->addWidget(m_editHex, 1);
  sendRow->addWidget(send);

  auto* recvGroup = new QGroupBox(tr("recv data"), this);
  Name(recvGroup, kIdRecvGroup);
  m_editTrace = new QPlainTextEdit(recvGroup);
  Name(m_editTrace, kIdTrace);
  m_editTrace->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_editTrace->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  auto* save = new QPushButton(tr("save data"), recvGroup);
  Name(save, kIdSave);
  auto* clear = new QPushButton(tr("clear data"), recvGroup);
  Name(clear, kIdClear);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(clear);
  auto* recvLayout = new QVBoxLayout(recvGroup);
  recvLayout->addWidget(m_editTrace, 1);
  recvLayout->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sendGroup);
  layout->addWidget(recvGroup, 1);

  connect(send, &QPushButton::clicked, this, &CDebugDlg::SendRawCommand);
  connect(save, &QPushButton::clicked, this, &CDebugDlg::SaveRecordFile);
  connect(clear, &QPushButton::clicked, this, &CDebugDlg::OnBnClickedClearData);
}

std::vector<std::uint8_t> CDebugDlg::ParseHexBytes(const QString& text) {
  std::vector<std::uint8_t> out;
  for (const QString& piece : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    out.push_back(HexStrToByte(piece));
  return out;
}

QString CDebugDlg::TraceLine(bool transmit, readerlink::ConstByteSpan bytes) {
  if (bytes.empty()) return {};
  QString line = transmit ? QStringLiteral("TX: ") : QStringLiteral("RX: ");
  line.reserve(4 + 3 * static_cast<qsizetype>(bytes.size()) + 2);
  static const char kHex[] = "0123456789ABCDEF";
  for (std::uint8_t b : bytes) {
    line += QLatin1Char(kHex[b >> 4]);
    line += QLatin1Char(kHex[b & 0x0F]);
    line += QLatin1Char(' ');
  }
  line += QStringLiteral("\r\n");
  return line;
}

QString CDebugDlg::DefaultRecordPath(const QDateTime& now) {
  const QString dir = QString::fromStdString(readerlink::ProgramFilesDir());
  const QDate d = now.date();
  const QTime t = now.time();
  const QString name = QStringLiteral("record_%1%2%3_%4%5%6.txt")
                           .arg(d.year(), 4, 10, QLatin1Char('0'))
                           .arg(d.month(), 2, 10, QLatin1Char('0'))
                           .arg(d.day(), 2, 10, QLatin1Char('0'))
                           .arg(t.hour(), 2, 10, QLatin1Char('0'))
                           .arg(t.minute(), 2, 10, QLatin1Char('0'))
                           .arg(t.second(), 2, 10, QLatin1Char('0'));
  return dir.isEmpty() ? name : QDir(dir).filePath(name);
}

QString CDebugDlg::TraceText() const {
  // The edit holds the lines with bare line feeds; the record keeps the CR LF of each trace line.
  QString text = m_editTrace->toPlainText();
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return text;
}

void CDebugDlg::AppendTraceLine(bool transmit, readerlink::ConstByteSpan bytes) {
  QString line = TraceLine(transmit, bytes);
  if (line.isEmpty()) return;
  line.chop(2);  // the CR LF becomes the edit's own line end
  line += QLatin1Char('\n');
  m_editTrace->moveCursor(QTextCursor::End);
  m_editTrace->insertPlainText(line);
  m_editTrace->moveCursor(QTextCursor::End);
  m_editTrace->verticalScrollBar()->setValue(m_editTrace->verticalScrollBar()->maximum());
}

void CDebugDlg::ShowError(const QString& text) {
  GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"), text);
}

void CDebugDlg::SendRawCommand() {
  // Every byte is checked before the first one goes out.
  const std::vector<std::uint8_t> bytes = ParseHexBytes(m_editHex->text().trimmed());
  COstrelDemoDlg& dlg = *m_pMainDlg;
  // Nothing is sent; the status line says why before the box does.
  const auto refuse = [&](const QString& text) {
    ShowRefusal(dlg, this, BoxIcon::Error, QStringLiteral("Error"), text);
  };
  if (bytes.empty()) {
    m_strMsg = tr("please input hex data, such as (0A 0B）");
    refuse(m_strMsg);
    return;
  }
  if (bytes.size() > kMaxSendBytes) {
    m_strMsg = tr("at most %1 bytes can be sent at once").arg(kMaxSendBytes);
    refuse(m_strMsg);
    return;
  }
  // The reader belongs to a firmware update, or the receive thread would take the reply.
  if (dlg.IsUpdateRunning()) {
    refuse(m_strFail);
    return;
  }
  ReceivePause pause(dlg);
  if (!pause.Stopped()) {
    refuse(m_strFail);
    return;
  }
  const readerlink::ConnType type = dlg.m_nConnType;
  if (type != readerlink::ConnHid && type != readerlink::ConnSerial) return;
  // Whatever the reader sends after a raw command is no frame the receive thread could sort; the next
  // page command or connection starts it again.
  pause.KeepStopped();

  const readerlink::DevHandle h = dlg.m_hDevice;
  const readerlink::ReaderResult sent = type == readerlink::ConnHid
                                            ? readerlink::SendHidCmd(h, bytes, kSendTimeoutMs)
                                            : readerlink::SendComCmd(h, bytes, kSendTimeoutMs);
  if (sent != readerlink::ResultOk) {
    ShowError(m_strFail);
    dlg.SetStatusText(m_strFail, kFailColor);
    return;
  }
  dlg.SetStatusText(m_strOk, kOkColor);
  AppendTraceLine(true, bytes);

  // One byte more than a reply may hold tells an over-long serial reply from one that just fits.
  std::vector<std::uint8_t> reply(kMaxReplyBytes + 1, 0);
  int len = 0;
  const unsigned wait = static_cast<unsigned>(std::max<long long>(1, replyTimeout_.count()));
  const readerlink::ReaderResult got = type == readerlink::ConnHid
                                           ? readerlink::RecvHidData(h, reply, &len, wait)
                                           : readerlink::RecvComData(h, reply, &len, wait);
  if (got != readerlink::ResultOk || len < 0) {
    m_strMsg = tr("receive data failed");
    ShowError(m_strMsg);
    dlg.SetStatusText(m_strMsg, kFailColor);
    return;
  }
  if (len == 0) {
    // The links report a reader that stays silent as a read of no bytes: that is no answer, not a success.
    m_strMsg = tr("no data received");
    ShowError(m_strMsg);
    dlg.SetStatusText(m_strMsg, kFailColor);
    return;
  }
  const std::size_t n = std::min(static_cast<std::size_t>(len), kMaxReplyBytes);
  AppendTraceLine(false, readerlink::ConstByteSpan(reply.data(), n));
  if (static_cast<std::size_t>(len) > kMaxReplyBytes) {
    // The rest would be lost without a word: say so instead of reporting success.
    m_strMsg = tr("receive data failed: the reply is longer than %1 bytes, only the first %1 are shown")
                   .arg(kMaxReplyBytes);
    ShowError(m_strMsg);
    dlg.SetStatusText(m_strMsg, kFailColor);
    return;
  }
  m_strMsg = tr("receive data successfully");
  dlg.SetStatusText(m_strMsg, kOkColor);
}

void CDebugDlg::SaveRecordFile() {
  const QString path =
      GetUiSeams().SaveFileName(this, tr("save data"), DefaultRecordPath(QDateTime::currentDateTime()),
                                QStringLiteral("text File(*.txt)"));
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // A record that was not written must not look saved.
    ShowError(tr("The record file %1 cannot be written: %2").arg(path, file.errorString()));
    return;
  }
  const QByteArray data = TraceText().toUtf8();
  if (file.write(data) != data.size() || !file.flush()) {
    ShowError(tr("The record file %1 cannot be written: %2").arg(path, file.errorString()));
    return;
  }
  file.close();
}

void CDebugDlg::OnBnClickedClearData() {
  m_editTrace->clear();
}
