/*
 * Builds the setup dialog's widgets, shows their captions in the chosen language and runs each
 * reader command as one exchange. Every control is named "ctl<id>", and ApplyCaptions finds it by
 * that name to set its text from JwCaptions. The open reader is kept in m_hDevice: Find sets it,
 * while Disconnect, closing the window and the destructor release it. RunCommand reads the format
 * from the controls, sends one report, waits for one reply and reports the outcome in the status
 * line and, for some outcomes, in a message box.
 */
#include "setup/jw_setup_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>
#include <array>
#include <chrono>

#include "demo/controls/label.h"
#include "readerlink/clock.h"
#include "readerlink/hid_transport.h"
#include "setup/jw_about_dlg.h"
#include "setup/jw_link.h"
#include "setup/jw_seams.h"

namespace {

// ApplyCaptions finds controls by this name, so a control built without Named never gets a
// caption.
QString CtlName(int id) {
  return QStringLiteral("ctl%1").arg(id);
}

template <class W>
W* Named(W* w, int id) {
  w->setObjectName(CtlName(id));
  return w;
}

const QColor kHintRed(255, 0, 0);

}  // namespace

CJwSetupDlg::CJwSetupDlg(QWidget* parent) : QDialog(parent) {
  g_bEnglish = 0;
  // The dialog is named after IDD, so it becomes "dlg102".
  setObjectName(QStringLiteral("dlg%1").arg(IDD));
  setWindowTitle(QString::fromUtf8(jwtext::kTemplateTitle));
  // BuildControls must run first: OnInitDialog and ApplyCaptions use the member pointers and
  // object names it sets.
  BuildControls();
  OnInitDialog();
}

CJwSetupDlg::~CJwSetupDlg() {
  // Releases a reader that is still open when the dialog is destroyed without a close event.
  CloseReader();
}

void CJwSetupDlg::BuildControls() {
  auto* root = new QVBoxLayout(this);

  // Device controls and language.
  auto* top = new QHBoxLayout;
  // Group boxes and buttons built without text get their titles from ApplyCaptions.
  auto* device = Named(new QGroupBox(this), IDC_DEVICE_GROUP);
  auto* deviceLayout = new QHBoxLayout(device);
  auto* find = Named(new QPushButton(device), IDC_FIND_DEVICE);
  auto* disconnect = Named(new QPushButton(device), IDC_DISCONNECT);
  deviceLayout->addWidget(find);
  deviceLayout->addWidget(disconnect);
  top->addWidget(device, 1);

  auto* language = new QGroupBox(QString::fromUtf8(jwtext::kLanguageGroup), this);
  auto* languageLayout = new QHBoxLayout(language);
  m_chinese = Named(new QRadioButton(QString::fromUtf8(jwtext::kChineseRadio), language), IDC_CHINESE);
  m_english = Named(new QRadioButton(QString::fromUtf8(jwtext::kEnglishRadio), language), IDC_ENGLISH);
  languageLayout->addWidget(m_chinese);
  languageLayout->addWidget(m_english);
  top->addWidget(language, 1);
  root->addLayout(top);

  // Sentinels, output tracks and CR options.
  auto* middle = new QHBoxLayout;
  auto* sentinels = Named(new QGroupBox(this), IDC_SENTINEL_GROUP);
  auto* grid = new QGridLayout(sentinels);
  grid->addWidget(new QLabel(QStringLiteral("SS:"), sentinels), 0, 1, Qt::AlignHCenter);
  grid->addWidget(new QLabel(QStringLiteral("ES:"), sentinels), 0, 2, Qt::AlignHCenter);
  // Sentinels are single printable ASCII characters: each is sent as one byte.
  auto* printable =
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\x20-\\x7E]?")), this);
  // The edits are kept in send order, matching Format::sentinels. The IDC numbers are not in that
  // order (IDC_SS2 is 1010, IDC_SS3 is 1009), so this list, not the numbers, sets the order.
  const int ids[6] = {IDC_SS1, IDC_ES1, IDC_SS2, IDC_ES2, IDC_SS3, IDC_ES3};
  for (int i = 0; i < 6; ++i) {
    auto* edit = Named(new QLineEdit(sentinels), ids[i]);
    edit->setMaxLength(1);
    edit->setValidator(printable);
    edit->setAlignment(Qt::AlignCenter);
    // The width fits three 'W' characters plus 8 pixels.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 3 + 8);
    m_sentinels[i] = edit;
    // i / 2 gives the track row and i % 2 the SS or ES column; for example, i = 3 (ES2) goes to
    // row 2, column 2.
    grid->addWidget(edit, 1 + i / 2, 1 + i % 2, Qt::AlignHCenter);
  }
  for (int t = 0; t < 3; ++t)
    grid->addWidget(new QLabel(QStringLiteral("TRK%1").arg(t + 1), sentinels), 1 + t, 0);
  middle->addWidget(sentinels);

  auto* tracks = Named(new QGroupBox(this), IDC_TRACK_GROUP);
  auto* tracksLayout = new QVBoxLayout(tracks);
  const int trackIds[3] = {IDC_TRACK1, IDC_TRACK2, IDC_TRACK3};
  for (int t = 0; t < 3; ++t) {
    m_tracks[t] = Named(new QCheckBox(tracks), trackIds[t]);
    tracksLayout->addWidget(m_tracks[t]);
  }
  tracksLayout->addStretch();
  middle->addWidget(tracks, 1);
  root->addLayout(middle);

  auto* lower = new QHBoxLayout;
  auto* cr = Named(new QGroupBox(this), IDC_CR_GROUP);
  auto* crLayout = new QVBoxLayout(cr);
  const int crIds[3] = {IDC_TRACK1_CR, IDC_TRACK2_CR, IDC_TRACK3_CR};
  for (int t = 0; t < 3; ++t) {
    m_trackCr[t] = Named(new QCheckBox(cr), crIds[t]);
    crLayout->addWidget(m_trackCr[t]);
  }
  m_packetCr = Named(new QCheckBox(cr), IDC_PACKET_CR);
  crLayout->addWidget(m_packetCr);
  lower->addWidget(cr, 1);

  auto* commands = new QVBoxLayout;
  auto* setDevice = Named(new QPushButton(this), IDC_SET_DEVICE);
  auto* setDefault = Named(new QPushButton(this), IDC_SET_DEFAULT);
  auto* getVersion = Named(new QPushButton(this), IDC_GET_VERSION);
  // Upload-mode commands exist in the reader but this dialog never offers them.
  auto* active = Named(new QPushButton(QStringLiteral("Active"), this), IDC_ACTIVE_UPLOAD);
  auto* passive = Named(new QPushButton(QStringLiteral("Passive"), this), IDC_PASSIVE_UPLOAD);
  // Both buttons are hidden and disabled, but they stay connected, so their handlers still reach
  // RunCommand when called from code.
  for (QPushButton* b : {active, passive}) {
    b->setEnabled(false);
    b->setVisible(false);
  }
  commands->addWidget(setDevice);
  commands->addWidget(setDefault);
  commands->addWidget(getVersion);
  commands->addWidget(active);
  commands->addWidget(passive);
  commands->addStretch();
  lower->addLayout(commands);
  root->addLayout(lower);

  // Status line.
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(Named(new QLabel(this), IDC_STATUS_CAPTION));
  m_status = Named(new CLabel(this), IDC_STATUS);
  m_status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_status->setMinimumHeight(m_status->fontMetrics().height() * 2);
  // A node that may not be opened is told with its reason and the way out: longer than one line.
  m_status->setWordWrap(true);
  statusRow->addWidget(m_status, 1);
  root->addLayout(statusRow);

  // Instructions: a framed box whose heading is a label, so it takes the label's font and colour.
  auto* hints = new QFrame(this);
  hints->setFrameStyle(QFrame::Box | QFrame::Sunken);
  auto* hintsLayout = new QVBoxLayout(hints);
  m_hintGroup = Named(new CLabel(hints), IDC_HINT_GROUP);
  hintsLayout->addWidget(m_hintGroup);
  const int hintIds[3] = {IDC_HINT1, IDC_HINT2, IDC_HINT3};
  for (int i = 0; i < 3; ++i) {
    m_hints[i] = Named(new CLabel(hints), hintIds[i]);
    m_hints[i]->setWordWrap(true);
    hintsLayout->addWidget(m_hints[i]);
  }
  root->addWidget(hints);

  // Lambdas drop the clicked(bool) argument, and each track CR box passes its own index.
  connect(find, &QPushButton::clicked, this, [this] { OnBnClickedFindDevice(); });
  connect(disconnect, &QPushButton::clicked, this, [this] { OnBnClickedDisconnect(); });
  connect(m_chinese, &QRadioButton::clicked, this, [this] { OnBnClickedChinese(); });
  connect(m_english, &QRadioButton::clicked, this, [this] { OnBnClickedEnglish(); });
  connect(m_packetCr, &QCheckBox::clicked, this, [this] { OnBnClickedPacketCr(); });
  for (int t = 0; t < 3; ++t)
    connect(m_trackCr[t], &QCheckBox::clicked, this, [this, t] { OnTrackCrClicked(t); });
  connect(setDevice, &QPushButton::clicked, this, [this] { OnBnClickedSetDevice(); });
  connect(setDefault, &QPushButton::clicked, this, [this] { OnBnClickedSetDefault(); });
  connect(getVersion, &QPushButton::clicked, this, [this] { OnBnClickedGetVersion(); });
  connect(active, &QPushButton::clicked, this, [this] { OnBnClickedActiveUpload(); });
  connect(passive, &QPushButton::clicked, this, [this] { OnBnClickedPassiveUpload(); });
}

void CJwSetupDlg::OnInitDialog() {
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));

  for (CLabel* l : {m_status, m_hintGroup}) l->SetFontSize(12).SetFontBold(true).SetTextColor(kHintRed);
  for (CLabel* l : m_hints)
    l->SetFontName(QStringLiteral("Microsoft Sans Serif")).SetFontSize(12).SetTextColor(kHintRed);

  // setChecked does not emit clicked, so the Chinese handler is called directly; this call fills
  // in every caption for the first time.
  m_chinese->setChecked(true);
  m_english->setChecked(false);
  OnBnClickedChinese();

  // This is the same state OnBnClickedSetDefault sets, except that nothing is sent and packet CR
  // keeps the enabled state it was built with.
  const jw::Format def = jw::DefaultFormat();
  for (int i = 0; i < 6; ++i)
    m_sentinels[i]->setText(QString(QLatin1Char(static_cast<char>(def.sentinels[i]))));
  for (QCheckBox* b : m_tracks) b->setChecked(true);
  m_packetCr->setChecked(true);
  // The track CR boxes start disabled because packet CR is ticked, which keeps the rule that
  // OnBnClickedPacketCr enforces.
  for (QCheckBox* b : m_trackCr) {
    b->setChecked(false);
    b->setEnabled(false);
  }
}

void CJwSetupDlg::ApplyCaptions() {
  // A control whose id has no entry keeps its text. An entry whose id matches no control, or a
  // control of another widget type, is skipped.
  for (const JwCaption& c : JwCaptions()) {
    const QString text = JwTr(c.text);
    QWidget* w = findChild<QWidget*>(CtlName(c.id));
    // QGroupBox is tested first. Radio buttons, check boxes and push buttons all fall under
    // QAbstractButton.
    if (auto* group = qobject_cast<QGroupBox*>(w))
      group->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
      button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
      label->setText(text);
  }
  setWindowTitle(JwTr(jwtext::kTitle));
}

void CJwSetupDlg::OnBnClickedChinese() {
  // If Chinese is checked, the language becomes Chinese and the captions are redrawn. If it is
  // unchecked while English is already chosen, nothing changes. Otherwise the captions are redrawn
  // in the current language.
  if (m_chinese->isChecked())
    g_bEnglish = 0;
  else if (g_bEnglish == 1)
    return;
  ApplyCaptions();
}

void CJwSetupDlg::OnBnClickedEnglish() {
  // The mirror of OnBnClickedChinese.
  if (m_english->isChecked())
    g_bEnglish = 1;
  else if (g_bEnglish == 0)
    return;
  ApplyCaptions();
}

void CJwSetupDlg::OnSysCommand(int id) {
  // The low four bits are masked off, so ids 0x10 to 0x1F all open the box; 0x25 masks to 0x20 and
  // does nothing.
  if ((id & 0xFFF0) != IDM_ABOUTBOX) return;
  CJwAboutDlg about(this);
  // The About box runs through the seams, so a test records its title instead of blocking on it.
  GetJwSeams().RunModal(about);
}

void CJwSetupDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The desktop's window menu cannot take items here: the About entry sits in the dialog's context menu.
  QMenu menu(this);
  QAction* about = menu.addAction(QString::fromUtf8(jwtext::kAboutMenuItem));
  // exec returns nullptr when the menu is dismissed, and then nothing opens.
  if (menu.exec(event->globalPos()) == about) OnSysCommand(IDM_ABOUTBOX);
}

void CJwSetupDlg::closeEvent(QCloseEvent* event) {
  // The reader is released before the base class handles the close.
  CloseReader();
  QDialog::closeEvent(event);
}

void CJwSetupDlg::CloseReader() {
  if (!readerlink::IsNoDevice(m_hDevice)) readerlink::CloseHidDevice(m_hDevice);
  // The handle is reset even when nothing was open, so a later call from the destructor finds no
  // reader to close again.
  m_hDevice = readerlink::kInvalidHandle;
}

void CJwSetupDlg::SetStatus(const QString& text) {
  m_status->setText(text);
}

QString CJwSetupDlg::StatusText() const {
  return m_status->text();
}

void CJwSetupDlg::Box(bool error, const char* caption, const QString& text) {
  GetJwSeams().MessageBox(this, error ? JwBoxIcon::Error : JwBoxIcon::Information, QString::fromUtf8(caption),
                          text);
}

void CJwSetupDlg::OnBnClickedPacketCr() {
  // Ticking packet CR unticks and disables the three track CR boxes. Unticking it only enables
  // them again, so they stay unticked.
  const bool packet = m_packetCr->isChecked();
  for (QCheckBox* b : m_trackCr) {
    if (packet) b->setChecked(false);
    b->setEnabled(!packet);
  }
}

void CJwSetupDlg::OnTrackCrClicked(int index) {
  // Ticking a track CR unticks packet CR. Packet CR stays disabled while any track CR is ticked,
  // and unticking the last one enables it again.
  if (m_trackCr[index]->isChecked()) m_packetCr->setChecked(false);
  bool any = false;
  for (QCheckBox* b : m_trackCr) any = any || b->isChecked();
  m_packetCr->setEnabled(!any);
}

jw::Format CJwSetupDlg::CurrentFormat() const {
  jw::Format f;
  for (int i = 0; i < 6; ++i) {
    const QString text = m_sentinels[i]->text();
    // An empty edit is given 0x100, which lies outside the printable range, so it also becomes
    // kNoSentinel.
    const char16_t c = text.isEmpty() ? 0x100 : text.at(0).unicode();
    // The validator admits printable ASCII only; anything else set from code counts as empty.
    f.sentinels[i] = c >= 0x20 && c <= 0x7E ? static_cast<std::uint8_t>(c) : jw::kNoSentinel;
  }
  for (int t = 0; t < 3; ++t) {
    f.outputTrack[t] = m_tracks[t]->isChecked();
    // The track CR ticks are copied as they are; EncodeFormat ignores them when packet CR is set.
    f.trackCr[t] = m_trackCr[t]->isChecked();
  }
  f.packetCr = m_packetCr->isChecked();
  return f;
}

void CJwSetupDlg::OnBnClickedFindDevice() {
  // While a reader is open, Find only says so; Disconnect must come first before a new search.
  if (!readerlink::IsNoDevice(m_hDevice)) {
    SetStatus(JwTr(jwtext::kDetectAlready));
    return;
  }
  const jw::ReaderSearch search = jw::FindReader();
  if (search.reader) {
    m_hDevice = search.reader->handle;
    // The release number is shown in upper-case hex: for example, 0x0102 shows as "102".
    SetStatus(JwTr(jwtext::kDetectOkVer).arg(QString::number(search.reader->releaseNumber, 16).toUpper()));
  } else if (!search.refused.empty()) {
    // Present but not permitted is not "disconnected": name the node, the reason and the way out.
    m_hDevice = readerlink::kInvalidHandle;
    QStringList nodes;
    // Each refused node is shown as "path: reason", and the entries are joined with "; ".
    for (const readerlink::HidNodeRefusal& r : search.refused)
      nodes << QStringLiteral("%1: %2").arg(QString::fromStdString(r.path), QString::fromStdString(r.reason));
    SetStatus(JwTr(jwtext::kNotPermitted).arg(nodes.join(QStringLiteral("; "))));
  } else {
    m_hDevice = readerlink::kInvalidHandle;
    SetStatus(JwTr(jwtext::kNotFound));
  }
  // The pause follows every search outcome, but not the early return when a reader is already
  // open.
  readerlink::GetClock().Pause(std::chrono::milliseconds(kSearchPauseMs));
}

void CJwSetupDlg::OnBnClickedDisconnect() {
  if (readerlink::IsNoDevice(m_hDevice)) {
    SetStatus(JwTr(jwtext::kDisconnectNone));
    return;
  }
  CloseReader();
  SetStatus(JwTr(jwtext::kDisconnected));
}

void CJwSetupDlg::RunCommand(std::uint8_t command) {
  const bool setFormat = command == jw::kCmdSetFormat;
  if (readerlink::IsNoDevice(m_hDevice)) {
    SetStatus(JwTr(jwtext::kCommandNoDevice));
    return;
  }
  // If no track is ticked, every command is refused before any I/O, version query included.
  const bool anyTrack = m_tracks[0]->isChecked() || m_tracks[1]->isChecked() || m_tracks[2]->isChecked();
  if (!anyTrack) {
    Box(true, jwtext::kCaptionError, JwTr(jwtext::kNoTrack));
    return;
  }
  int inputLength = 0, outputLength = 0;
  // The report lengths are read again for each command.
  if (!jw::ReportLengths(m_hDevice, inputLength, outputLength)) {
    SetStatus(JwTr(jwtext::kNoPreparsed));
    return;
  }
  readerlink::Bytes params;
  // Only set format carries parameters (8 bytes); every other command sends STX, the command and
  // ETX alone.
  if (setFormat) {
    const auto p = jw::EncodeFormat(CurrentFormat());
    params.assign(p.begin(), p.end());
  }
  const readerlink::Bytes report = jw::BuildCommandReport(command, params, outputLength);
  // Empty when the output report is shorter than the command needs, for example under 12 bytes for
  // set format.
  if (report.empty()) {
    SetStatus(JwTr(jwtext::kReportTooShort));
    return;
  }

  // A failed send is reported, but the reply is still awaited. Set format reports the failure in
  // the status line; other commands show an error box.
  if (jw::SendReport(m_hDevice, report)) {
    SetStatus(JwTr(setFormat ? jwtext::kSendOk : jwtext::kCommandSent));
  } else if (setFormat) {
    SetStatus(JwTr(jwtext::kSendTimeout));
  } else {
    Box(true, jwtext::kCaptionError, JwTr(jwtext::kSendTimeout));
  }

  // ReceiveReport puts report id 0 in byte 0 and cuts a longer report to this buffer's size.
  std::array<std::uint8_t, jw::kReplyBufferSize> buffer{};
  const int n = jw::ReceiveReport(m_hDevice, buffer, inputLength, m_waitMs);
  // Both 0 (nothing arrived in time) and -1 (device failure) are reported as a receive timeout.
  if (n <= 0) {
    if (setFormat) {
      SetStatus(JwTr(jwtext::kSetRecvTimeout));
      Box(true, jwtext::kCaptionErrorUpper, JwTr(jwtext::kSetRecvTimeout));
    } else {
      SetStatus(JwTr(jwtext::kRecvTimeout));
    }
    return;
  }
  // The reply covers only the n bytes received, so byte 3 exists only when n is at least 4;
  // EvaluateSetReply checks this.
  const readerlink::ConstByteSpan reply(buffer.data(), static_cast<std::size_t>(n));

  // Successes and failures alike go to the status line and to a box; only the icon and caption
  // differ.
  auto information = [this](const QString& text) {
    SetStatus(text);
    Box(false, jwtext::kCaptionInformation, text);
  };
  auto failure = [this](const QString& text) {
    SetStatus(text);
    Box(true, jwtext::kCaptionErrorUpper, text);
  };
  switch (command) {
    case jw::kCmdSetFormat:
      switch (jw::EvaluateSetReply(reply)) {
        case jw::SetReply::Accepted:
          information(JwTr(jwtext::kSetOk));
          break;
        case jw::SetReply::Refused:
          failure(JwTr(jwtext::kSetFailed));
          break;
        case jw::SetReply::Invalid:
          // Neither 'Y' nor 'N': the format may not be set, so it is not left looking like a success.
          failure(JwTr(jwtext::kInvalidReply));
          break;
      }
      break;
    case jw::kCmdGetVersion:
      // Latin-1 turns each reply byte into one character.
      if (auto version = jw::ParseVersion(reply))
        information(QString::fromLatin1(version->data(), static_cast<qsizetype>(version->size())));
      else
        failure(JwTr(jwtext::kInvalidReply));
      break;
    // The upload commands count any reply as success without looking at its bytes.
    case jw::kCmdActiveUpload:
      information(JwTr(jwtext::kActiveUploadOk));
      break;
    case jw::kCmdPassiveUpload:
      information(JwTr(jwtext::kPassiveUploadOk));
      break;
    default:
      break;
  }
}

void CJwSetupDlg::OnBnClickedSetDevice() {
  RunCommand(jw::kCmdSetFormat);
}

void CJwSetupDlg::OnBnClickedGetVersion() {
  RunCommand(jw::kCmdGetVersion);
}

void CJwSetupDlg::OnBnClickedActiveUpload() {
  RunCommand(jw::kCmdActiveUpload);
}

void CJwSetupDlg::OnBnClickedPassiveUpload() {
  RunCommand(jw::kCmdPassiveUpload);
}

void CJwSetupDlg::OnBnClickedSetDefault() {
  const jw::Format def = jw::DefaultFormat();
  for (int i = 0; i < 6; ++i)
    m_sentinels[i]->setText(QString(QLatin1Char(static_cast<char>(def.sentinels[i]))));
  for (QCheckBox* b : m_tracks) b->setChecked(true);
  m_packetCr->setChecked(true);
  for (QCheckBox* b : m_trackCr) {
    b->setChecked(false);
    b->setEnabled(false);
  }
  // Enabled explicitly because a ticked track CR may have disabled it.
  m_packetCr->setEnabled(true);
  // The default is sent through the same path as the Set button. With no reader, only the status
  // line changes, and the controls stay reset.
  OnBnClickedSetDevice();
}
