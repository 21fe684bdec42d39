/*
 * Counts card swipes and shows their tracks, taking them from three sources. Characters a keyboard
 * reader types into the raw edit are split one at a time by OnRawDataChange, and the single-shot
 * timer ends the swipe after a quiet gap by calling OnSwipeEnd. Plain text from a serial reader
 * goes to ShowSwipeText, which splits the whole text at once. Track frames go to OnTrackFrame,
 * which parses them and keeps per-track status counters. All three share m_swipeCount, which also
 * picks the text colour; the first two split on the six bytes in m_sentinels and count blank
 * tracks in m_blankCount.
 */
#include "demo/pages/swipe_test_page.h"

#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "demo/controls/label.h"
#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "demo/track_frames.h"
#include "readerlink/log.h"
#include "readerlink/msr_commands.h"

namespace {

// Device bytes are single-byte characters.
QChar ByteChar(std::uint8_t b) {
  // Maps the byte to the Unicode character of the same value, which is its Latin-1 reading, so
  // 0xE9 gives 'é'.
  return QChar(static_cast<char16_t>(b));
}

// Two decimals, padded to four characters: 0 gives "0.00" and 200.0 / 3 gives "66.67".
QString RateText(double percent) {
  return QString::asprintf("%4.2f", percent);
}

}  // namespace

// BuildControls must run first: the textChanged connection and ApplySwipeColors both use the edits
// it creates.
CHidTestDlg::CHidTestDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {
  BuildControls();
  m_swipeEndTimer.setSingleShot(true);
  m_swipeEndTimer.setInterval(kSwipeEndQuiet);
  connect(&m_swipeEndTimer, &QTimer::timeout, this, &CHidTestDlg::OnSwipeEnd);
  connect(m_editRaw, &QPlainTextEdit::textChanged, this, &CHidTestDlg::OnRawDataChange);
  ApplySwipeColors();
}

// Registers the label under id so Label and Control can find it; its minimum width is twice the
// font size.
CLabel* CHidTestDlg::AddLabel(int id, const QColor& color, int size) {
  auto* l = new CLabel(this);
  l->SetFontSize(size).SetFontBold(true).SetTextColor(color);
  l->setMinimumWidth(size * 2);
  Register(id, l);
  return l;
}

QPushButton* CHidTestDlg::AddButton(int id, const QString& text) {
  auto* b = new QPushButton(text, this);
  Register(id, b);
  return b;
}

void CHidTestDlg::BuildControls() {
  // Left: the raw input and the three tracks with their copy buttons and character counts.
  auto* rawGroup = new QGroupBox(tr("original data"), this);
  Register(kIdRawGroup, rawGroup);
  m_editRaw = new QPlainTextEdit(rawGroup);
  Register(kIdRawData, m_editRaw);
  m_editRaw->setTabChangesFocus(true);
  auto* copyRaw = AddButton(kIdCopyRawData, tr("copy original data"));
  connect(copyRaw, &QPushButton::clicked, this, &CHidTestDlg::OnBnClickedCopyRawData);
  auto* rawLayout = new QVBoxLayout(rawGroup);
  rawLayout->addWidget(m_editRaw);
  rawLayout->addWidget(copyRaw, 0, Qt::AlignRight);

  auto* trackGroup = new QGroupBox(tr("track data"), this);
  Register(kIdTrackGroup, trackGroup);
  auto* trackGrid = new QGridLayout(trackGroup);
  const int captionIds[3] = {kIdTrack1Caption, kIdTrack2Caption, kIdTrack3Caption};
  const int copyIds[3] = {kIdCopyTrack1, kIdCopyTrack2, kIdCopyTrack3};
  const QString captions[3] = {tr("track 1"), tr("track 2"), tr("track 3")};
  const QString copyTexts[3] = {tr("copy track1 data"), tr("copy track2 data"), tr("copy track3 data")};
  // Member pointers to the three copy slots, so the loop can connect each track's button to its
  // own slot.
  void (CHidTestDlg::*copySlots[3])() = {&CHidTestDlg::OnBnClickedCopyTrack1,
                                         &CHidTestDlg::OnBnClickedCopyTrack2,
                                         &CHidTestDlg::OnBnClickedCopyTrack3};
  for (int t = 0; t < 3; ++t) {
    auto* caption = new QLabel(captions[t], trackGroup);
    Register(captionIds[t], caption);
    auto* edit = new QPlainTextEdit(trackGroup);
    Register(kTrackDataIds[t], edit);
    edit->setReadOnly(true);
    // Room for three lines plus a margin. The event filter installed next sends the focus of these
    // read-only edits back to the raw edit.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 12);
    edit->installEventFilter(this);
    m_editTrack[t] = edit;
    auto* copy = AddButton(copyIds[t], copyTexts[t]);
    connect(copy, &QPushButton::clicked, this, copySlots[t]);
    auto* countCaption = new QLabel(tr("char count"), trackGroup);
    CLabel* count = AddLabel(kCharCountIds[t], kRed);
    // Each track takes two grid rows. The caption and the edit span both rows, the copy button
    // fills the first row of columns 2 and 3, and the char count sits in the second row.
    trackGrid->addWidget(caption, t * 2, 0, 2, 1, Qt::AlignTop);
    trackGrid->addWidget(edit, t * 2, 1, 2, 1);
    trackGrid->addWidget(copy, t * 2, 2, 1, 2);
    trackGrid->addWidget(countCaption, t * 2 + 1, 2, Qt::AlignTop);
    trackGrid->addWidget(count, t * 2 + 1, 3, Qt::AlignTop);
  }
  trackGrid->setColumnStretch(1, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(rawGroup, 1);
  left->addWidget(trackGroup);

  // Right: swipe count, blank counts and rates, sentinels, decode marks, frame counters, buttons.
  auto* stats = new QGridLayout;
  stats->addWidget(new QLabel(tr("swipe count"), this), 0, 0);
  stats->addWidget(AddLabel(kIdSwipeCount, kRed, 16), 0, 1, 1, 2);
  const QString blankCaptions[3] = {tr("track 1 blank"), tr("track 2 blank"), tr("track 3 blank")};
  for (int t = 0; t < 3; ++t) {
    stats->addWidget(new QLabel(blankCaptions[t], this), t + 1, 0);
    stats->addWidget(AddLabel(kBlankCountIds[t], kRed), t + 1, 1);
    stats->addWidget(new QLabel(tr("time"), this), t + 1, 2);
    stats->addWidget(new QLabel(tr("success rate"), this), t + 1, 3);
    CLabel* rate = AddLabel(kRateIds[t], kRed);
    rate->setMinimumWidth(56);
    rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stats->addWidget(rate, t + 1, 4);
    stats->addWidget(new QLabel(tr("%"), this), t + 1, 5);
  }
  stats->setColumnStretch(6, 1);  // the units stay beside their numbers

  auto* sentinelGroup = new QGroupBox(tr("sentinels"), this);
  auto* sentinelGrid = new QGridLayout(sentinelGroup);
  for (int t = 0; t < 3; ++t) {
    sentinelGrid->addWidget(new QLabel(captions[t], sentinelGroup), t, 0);
    for (int k = 0; k < 2; ++k) {
      const int i = t * 2 + k;
      sentinelGrid->addWidget(new QLabel(k == 0 ? tr("start") : tr("end"), sentinelGroup), t, 1 + k * 2);
      CLabel* l = AddLabel(kSentinelLabelIds[i], kRed);
      // The labels show the sentinels held when the page is built; a zero byte shows as empty.
      l->setText(m_sentinels[i] == 0 ? QString() : QString(ByteChar(m_sentinels[i])));
      sentinelGrid->addWidget(l, t, 2 + k * 2);
    }
  }

  auto* decodeGroup = new QGroupBox(tr("decode"), this);
  auto* decodeGrid = new QGridLayout(decodeGroup);
  const QString decodeCaptions[5] = {tr("ISO decode"), tr("AAMVA decode"), tr("CADMV decode"),
                                     tr("RAWDATA decode"), tr("JIS_II decode")};
  for (int i = 0; i < 5; ++i) {
    // Five marks in three rows: mark i goes to row i % 3 and column pair i / 3, so RAWDATA (i = 3)
    // starts column 2. Mark i later shows bit i of a track frame's flags.
    decodeGrid->addWidget(new QLabel(decodeCaptions[i], decodeGroup), i % 3, (i / 3) * 2);
    decodeGrid->addWidget(AddLabel(kDecodeMarkIds[i], kBlue), i % 3, (i / 3) * 2 + 1);
  }

  auto* counterGroup = new QGroupBox(tr("track frames"), this);
  auto* counterGrid = new QGridLayout(counterGroup);
  const QString heads[7] = {tr("success"), tr("Blank"), tr("S err"), tr("P err"),
                            tr("E err"),   tr("L err"), tr("len=0")};
  // The seven columns follow the order in which ShowTrackCounters writes its values: success,
  // blank, then the five error kinds.
  for (int k = 0; k < 7; ++k) counterGrid->addWidget(new QLabel(heads[k], counterGroup), 0, k + 1);
  for (int t = 0; t < 3; ++t) {
    counterGrid->addWidget(new QLabel(captions[t], counterGroup), t + 1, 0);
    for (int k = 0; k < 7; ++k)
      counterGrid->addWidget(AddLabel(kCounterIds[t][k], k == 0 ? kBlue : kRed), t + 1, k + 1);
  }

  auto* clear = AddButton(kIdClearCount, tr("clear count"));
  auto* manual = AddButton(kIdManualRead, tr("Manual read card"));
  auto* cancel = AddButton(kIdCancelManualRead, tr("Cancel manual read"));
  connect(clear, &QPushButton::clicked, this, &CHidTestDlg::OnBnClickedClearCount);
  connect(manual, &QPushButton::clicked, this, &CHidTestDlg::OnBnClickedManualRead);
  connect(cancel, &QPushButton::clicked, this, &CHidTestDlg::OnBnClickedCancelManualRead);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(clear);
  buttons->addWidget(manual);
  buttons->addWidget(cancel);

  auto* sideBySide = new QHBoxLayout;
  sideBySide->addWidget(sentinelGroup);
  sideBySide->addWidget(decodeGroup, 1);

  auto* right = new QVBoxLayout;
  right->addLayout(stats);
  right->addLayout(sideBySide);
  right->addWidget(counterGroup);
  right->addStretch();
  right->addLayout(buttons);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(right);

  // The counters start as a clear leaves them.
  ShowSwipeCount();
  // The counters start as a clear leaves them.
  for (int t = 0; t < 3; ++t) {
    ShowNumber(kBlankCountIds[t], 0);
    Label(kRateIds[t])->setText(RateText(0));
    ShowNumber(kCharCountIds[t], 0);
    ShowTrackCounters(t);
  }
}

CLabel* CHidTestDlg::Label(int id) const {
  return qobject_cast<CLabel*>(Control(id));
}

// Returns null for any id that is not one of the six sentinel labels.
CLabel* CHidTestDlg::SentinelLabel(int id) const {
  for (int s : kSentinelLabelIds)
    if (s == id) return Label(id);
  return nullptr;
}

QColor CHidTestDlg::SwipeColor() const {
  // Adding 3 before the second modulo keeps the index in 0 to 2 even for a negative count, so -1
  // gives 2. The colour changes with every swipe and repeats every third.
  return m_swipeColors[static_cast<std::size_t>(((m_swipeCount % 3) + 3) % 3)];
}

// A static wrapper that turns the free function's result into a QString.
QString CHidTestDlg::ByteToBinString(std::uint8_t b) {
  return QString::fromLatin1(::ByteToBinString(b));
}

// Sets the quiet gap that ends a keyboard swipe.
void CHidTestDlg::SetSwipeEndQuiet(std::chrono::milliseconds quiet) {
  m_swipeEndTimer.setInterval(quiet);
}

void CHidTestDlg::ShowNumber(int id, int value) {
  Label(id)->setText(QString::number(value));
}

void CHidTestDlg::ShowSwipeCount() {
  ShowNumber(kIdSwipeCount, m_swipeCount);
  ApplySwipeColors();
}

void CHidTestDlg::ApplySwipeColors() {
  const QColor c = SwipeColor();
  for (QPlainTextEdit* e : {m_editRaw, m_editTrack[0], m_editTrack[1], m_editTrack[2]}) {
    QPalette p = e->palette();
    p.setColor(QPalette::Text, c);
    e->setPalette(p);
  }
}

void CHidTestDlg::SetRawText(const QString& text) {
  // The flag is set around setPlainText because textChanged is emitted during that call.
  // OnRawDataChange then returns at once, so text put here neither feeds the tracks nor restarts
  // the swipe timer.
  m_settingRaw = true;
  m_editRaw->setPlainText(text);
  m_settingRaw = false;
}

void CHidTestDlg::SetTrackText(int track, const QString& text) {
  m_editTrack[static_cast<std::size_t>(track)]->setPlainText(text);
}

void CHidTestDlg::SelectAllRaw() {
  m_editRaw->selectAll();
  m_editRaw->ensureCursorVisible();
}

// With the old text selected, the first character of the next keyboard swipe replaces it.
void CHidTestDlg::FocusRawInput() {
  SelectAllRaw();
  m_editRaw->setFocus();
}

// Each time the page is shown, the raw edit takes the focus, ready for a swipe.
void CHidTestDlg::showEvent(QShowEvent* event) {
  DemoPage::showEvent(event);
  FocusRawInput();
}

// The track edits hand the focus back to the raw edit, where the keyboard reader types.
bool CHidTestDlg::eventFilter(QObject* watched, QEvent* event) {
  // The event still goes on to DemoPage after the focus moves.
  if (event->type() == QEvent::FocusIn) {
    for (QPlainTextEdit* e : m_editTrack)
      if (watched == e) {
        FocusRawInput();
        break;
      }
  }
  return DemoPage::eventFilter(watched, event);
}

// --- keyboard capture ---

void CHidTestDlg::OnRawDataChange() {
  // Only the last character of the edit is read, one character per change, while m_rawText keeps
  // the whole text.
  if (m_settingRaw) return;
  m_rawText = m_editRaw->toPlainText();
  if (!m_rawText.isEmpty()) {
    const QChar c = m_rawText.back();
    const auto is = [&](std::size_t i) { return m_sentinels[i] != 0 && c == ByteChar(m_sentinels[i]); };
    // An end sentinel of any track closes every track before the append below, so the end sentinel
    // itself goes into no track.
    if (is(1) || is(3) || is(5)) m_inTrack = {false, false, false};
    // The edits show the texts before this character; they keep the last swipe's until the next begins.
    for (int t = 0; t < 3; ++t) SetTrackText(t, m_trackText[static_cast<std::size_t>(t)]);
    // Characters go into each track that is still open after the test above. With the default
    // sentinels, "%B1;2?" puts "B1;2" into track 1, because ';' is data while track 1 is open.
    for (std::size_t t = 0; t < 3; ++t) {
      if (!m_inTrack[t]) continue;
      m_trackText[t] += c;
      ShowNumber(kCharCountIds[t], static_cast<int>(m_trackText[t].size()));
    }
    // Inside an open track another track's start sentinel is data; the track's own starts its text again.
    if (is(0) && !m_inTrack[2] && !m_inTrack[1]) {
      m_inTrack[0] = true;
      m_trackText[0].clear();
    }
    if (is(2) && !m_inTrack[2] && !m_inTrack[0]) {
      m_inTrack[1] = true;
      m_trackText[1].clear();
    }
    if (is(4) && !m_inTrack[1] && !m_inTrack[0]) {
      m_inTrack[2] = true;
      m_trackText[2].clear();
    }
  }
  // Any user change re-arms the timer, including a deletion that empties the edit, and each firing
  // counts a swipe.
  m_swipeEndTimer.start();  // every character re-arms the quiet wait
}

void CHidTestDlg::OnSwipeEnd() {
  // With the raw text selected, the next swipe's first keystroke replaces it.
  SelectAllRaw();
  ++m_swipeCount;
  ShowSwipeCount();
  for (std::size_t t = 0; t < 3; ++t) {
    ShowNumber(kCharCountIds[t], static_cast<int>(m_trackText[t].size()));
    // A track that collected nothing counts as blank for this swipe.
    if (m_trackText[t].isEmpty()) ++m_blankCount[t];
  }
  ShowBlankAndRates();
  // Clearing the texts here means the next swipe's first character blanks the edits.
  for (QString& s : m_trackText) s.clear();
}

// Each track's rate is (swipes - blanks) * 100 / swipes, so 4 swipes with 1 blank give "75.00".
// With no swipe yet, only the blank counts are written.
void CHidTestDlg::ShowBlankAndRates() {
  for (std::size_t t = 0; t < 3; ++t) ShowNumber(kBlankCountIds[t], m_blankCount[t]);
  if (m_swipeCount <= 0) return;
  for (std::size_t t = 0; t < 3; ++t)
    Label(kRateIds[t])
        ->setText(RateText(static_cast<double>(m_swipeCount - m_blankCount[t]) * 100.0 / m_swipeCount));
}

// --- plain text from a serial reader ---

void CHidTestDlg::ShowSwipeData(const ReceivedFrame& frame) {
  // Brings this page to the front before showing the text.
  if (m_pMainDlg) m_pMainDlg->SelectTab(kTabIndex);
  // The text already ends at its first zero byte; each byte is one character.
  ShowSwipeText(QString::fromLatin1(frame.bytes));
}

void CHidTestDlg::ShowSwipeText(const QString& text) {
  // An empty text counts no swipe and leaves the edits as they are.
  if (text.isEmpty()) return;
  // Clears the edits and char counts of all three tracks before splitting.
  for (int t = 2; t >= 0; --t) {
    ShowNumber(kCharCountIds[static_cast<std::size_t>(t)], 0);
    SetTrackText(t, QString());
  }
  ++m_swipeCount;
  // Set through SetRawText, so the keyboard handler does not split the same text a second time.
  SetRawText(text);
  ShowSwipeCount();

  std::array<QString, 3> texts;
  std::array<bool, 3> open{};
  const auto is = [&](QChar c, std::size_t i) {
    return m_sentinels[i] != 0 && c == ByteChar(m_sentinels[i]);
  };
  for (const QChar c : text) {
    // A start sentinel always switches tracks here; a track seen twice collects both parts.
    if (is(c, 0)) {
      open = {true, false, false};
      continue;
    }
    if (is(c, 2)) {
      open = {false, true, false};
      continue;
    }
    if (is(c, 4)) {
      open = {false, false, true};
      continue;
    }
    bool closed = false;
    // An end sentinel only closes a track that is open. The edit then shows the start sentinel,
    // the text and the end sentinel, while the char count leaves both sentinels out. For example,
    // "%AB?;12?" shows "%AB?" and ";12?" with counts 2 and 2, and track 3 counts as blank.
    for (std::size_t t = 0; t < 3 && !closed; ++t) {
      if (open[t] && is(c, t * 2 + 1)) {
        SetTrackText(static_cast<int>(t), ByteChar(m_sentinels[t * 2]) + texts[t] + c);
        ShowNumber(kCharCountIds[t], static_cast<int>(texts[t].size()));
        open = {false, false, false};
        closed = true;
      }
    }
    if (closed) continue;
    // Any other character goes to the open track and is dropped when none is open. A track whose
    // end never comes still has text, so it is not counted as blank, but its edit stays empty.
    for (std::size_t t = 0; t < 3; ++t)
      if (open[t]) texts[t] += c;
  }
  for (std::size_t t = 0; t < 3; ++t)
    if (texts[t].isEmpty()) ++m_blankCount[t];
  ShowBlankAndRates();
  SelectAllRaw();
}

// --- track frames ---

void CHidTestDlg::OnTrackFrame(const ReceivedFrame& frame) {
  // Cleared through SetRawText, so the keyboard handler stays idle.
  SetRawText(QString());
  const readerlink::ConstByteSpan bytes(reinterpret_cast<const std::uint8_t*>(frame.bytes.constData()),
                                        static_cast<std::size_t>(frame.bytes.size()));
  const TrackFrameParse r = ParseTrackFrame(bytes, frame.kind);
  if (r.error == TrackFrameError::NoPayload) {
    // Shown from the UI thread: the receive thread reads on meanwhile. Frames that come while the box is
    // open do not stack further boxes.
    if (m_noPayloadBoxOpen) {
      readerlink::WriteLog("track frame without payload");
      return;
    }
    // The flag is only set while the box call runs; frames that reach this handler during that
    // call are logged and dropped.
    m_noPayloadBoxOpen = true;
    GetUiSeams().MessageBox(m_pMainDlg, BoxIcon::None, AppTitle(), QStringLiteral("dataLen - 4<=0"));
    m_noPayloadBoxOpen = false;
    return;
  }
  if (r.error != TrackFrameError::None) {
    // A frame that ends before what it announces is no swipe: nothing is counted.
    QString text;
    switch (r.error) {
      case TrackFrameError::ShortHeader:
        text =
            tr("Track frame too short: its header needs %1 bytes, %2 received").arg(r.needed).arg(r.present);
        break;
      case TrackFrameError::ShortTrackHead:
        text = tr("Track frame too short: it ends before track %1").arg(r.track + 1);
        break;
      case TrackFrameError::ShortTrackData:
        text = tr("Track frame too short: track %1 announces %2 bytes, %3 received")
                   .arg(r.track + 1)
                   .arg(r.needed)
                   .arg(r.present);
        break;
      default:
        text = tr("Not a track frame");
        break;
    }
    readerlink::WriteLog("track frame of %lld bytes refused: %s", static_cast<long long>(frame.bytes.size()),
                         text.toUtf8().constData());
    if (m_pMainDlg) m_pMainDlg->SetStatusText(text);
    return;
  }

  // Only a frame that parses without error counts as a swipe.
  ++m_swipeCount;
  ShowSwipeCount();
  // The same text in both languages, whatever the status letters are.
  if (m_pMainDlg) m_pMainDlg->SetStatusText(QString::fromUtf8("读卡成功!!!"));
  const std::uint8_t flags = r.payload.flags;
  for (const TrackField& f : r.payload.tracks) {
    const auto t = static_cast<std::size_t>(f.track);
    TrackStats& s = m_trackStats[t];
    const TrackStatus status = TrackStatusOf(f.status);
    switch (status) {
      case TrackStatus::Ok: {
        QString text;
        // With the binary flag each byte becomes its binary string; otherwise the bytes are
        // characters up to the first zero byte.
        if (flags & kTrackFlagBinary) {
          for (std::uint8_t b : f.data) text += ByteToBinString(b);
        } else {
          for (std::uint8_t b : f.data) {
            if (b == 0) break;
            text += ByteChar(b);
          }
        }
        SetTrackText(f.track, text);
        ++s.ok;
        break;
      }
      case TrackStatus::Blank:
        ++s.blank;
        break;
      case TrackStatus::SError:
        ++s.sError;
        break;
      case TrackStatus::PError:
        ++s.pError;
        break;
      case TrackStatus::EError:
        ++s.eError;
        break;
      case TrackStatus::LError:
        ++s.lError;
        break;
      case TrackStatus::ZeroLength:
        ++s.zeroLength;
        break;
      case TrackStatus::Unknown:
        break;  // counted nowhere, the edit keeps its text
    }
    // Every known failure status replaces the edit's text with the status text.
    if (status != TrackStatus::Ok && status != TrackStatus::Unknown)
      SetTrackText(f.track, QString::fromLatin1(TrackStatusText(status)));
    // total counts every field of the frame, whatever its status.
    ++s.total;
    // The char count is the field's full data size, even when the shown text stopped at a zero
    // byte.
    ShowNumber(kCharCountIds[t], static_cast<int>(f.data.size()));
  }
  // Only the tracks present in the frame get their counters and rates redrawn.
  for (const TrackField& f : r.payload.tracks) ShowTrackCounters(f.track);
  for (std::size_t i = 0; i < kDecodeMarkIds.size(); ++i)
    Label(kDecodeMarkIds[i])->setText(flags & (1u << i) ? QString::fromUtf8("√") : QString::fromUtf8("×"));
  for (const TrackField& f : r.payload.tracks) ShowFrameRate(f.track);
}

// Writes the seven counters in the column order of the frame counter grid.
void CHidTestDlg::ShowTrackCounters(int track) {
  const auto t = static_cast<std::size_t>(track);
  const TrackStats& s = m_trackStats[t];
  const int values[7] = {s.ok, s.blank, s.sError, s.pError, s.eError, s.lError, s.zeroLength};
  for (std::size_t k = 0; k < 7; ++k) ShowNumber(kCounterIds[t][k], values[k]);
}

// The rate is ok frames per swipe in percent, so 3 ok in 4 swipes gives "75.00". It writes the
// same label as ShowBlankAndRates, but from the frame counters; with no swipe yet it writes
// nothing.
void CHidTestDlg::ShowFrameRate(int track) {
  if (m_swipeCount < 1) return;
  const auto t = static_cast<std::size_t>(track);
  Label(kRateIds[t])->setText(RateText(static_cast<double>(m_trackStats[t].ok) / m_swipeCount * 100.0));
}

// --- buttons ---

void CHidTestDlg::CopyToClipboard(QPlainTextEdit* edit) {
  // Copies the plain text, then gives the focus back to the raw edit.
  QGuiApplication::clipboard()->setText(edit->toPlainText());
  FocusRawInput();
}

void CHidTestDlg::OnBnClickedCopyTrack1() {
  CopyToClipboard(m_editTrack[0]);
}

void CHidTestDlg::OnBnClickedCopyTrack2() {
  CopyToClipboard(m_editTrack[1]);
}

void CHidTestDlg::OnBnClickedCopyTrack3() {
  CopyToClipboard(m_editTrack[2]);
}

void CHidTestDlg::OnBnClickedCopyRawData() {
  CopyToClipboard(m_editRaw);
}

// Resets the swipe count, the blank counts and the frame counters and shows zeros. With the count
// back at 0, the text colour returns to the first one.
void CHidTestDlg::OnBnClickedClearCount() {
  SetRawText(QString());
  for (int t = 0; t < 3; ++t) SetTrackText(t, QString());
  m_blankCount = {};
  m_swipeCount = 0;
  ShowSwipeCount();
  for (std::size_t t = 0; t < 3; ++t) {
    ShowNumber(kBlankCountIds[t], 0);
    Label(kRateIds[t])->setText(RateText(0));
    ShowNumber(kCharCountIds[t], 0);
  }
  m_trackStats = {};
  for (int t = 0; t < 3; ++t) ShowTrackCounters(t);
  FocusRawInput();
}

bool CHidTestDlg::CheckManualReadLink() {
  // Lets the command go on when no device is open or the link is HID; only an open non-HID link is
  // stopped here.
  if (!m_pMainDlg->DeviceOpen() || m_pMainDlg->m_nConnType == readerlink::ConnHid) return true;
  // A serial reader has no manual read; nothing is sent.
  const QString text = tr("Manual read is available with a USB reader only.");
  m_pMainDlg->SetStatusText(text);
  GetUiSeams().MessageBox(this, BoxIcon::Information, QStringLiteral("info"), text);
  return false;
}

void CHidTestDlg::OnBnClickedManualRead() {
  if (!m_pMainDlg) return;
  PageCommand cmd;
  // The command caption is the button's own text.
  cmd.caption = Control(kIdManualRead)->property("text").toString();
  cmd.check = [this] { return CheckManualReadLink(); };
  cmd.run = [this](readerlink::DevHandle h, readerlink::ConnType) {
    // The track edits are cleared inside the run, before the command is sent.
    for (int t = 0; t < 3; ++t) SetTrackText(t, QString());
    return readerlink::CmdMsrManualRead(h, false, static_cast<unsigned>(commandTimeoutMs_));
  };
  cmd.onSuccess = [this] {
    m_pMainDlg->SetStatusText(tr("read comand was active, please swipe your card...."));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
  // The raw edit gets the focus back whatever the result, so a swipe after the command lands
  // there.
  FocusRawInput();
}

void CHidTestDlg::OnBnClickedCancelManualRead() {
  if (!m_pMainDlg) return;
  PageCommand cmd;
  cmd.caption = Control(kIdCancelManualRead)->property("text").toString();
  cmd.check = [this] { return CheckManualReadLink(); };
  cmd.run = [this](readerlink::DevHandle h, readerlink::ConnType) {
    return readerlink::CmdMsrCancelManualRead(h, static_cast<unsigned>(commandTimeoutMs_));
  };
  // On success the status text set by the manual read is cleared.
  cmd.onSuccess = [this] { m_pMainDlg->SetStatusText(QString()); };
  RunPageCommand(*m_pMainDlg, this, cmd);
  FocusRawInput();
}
