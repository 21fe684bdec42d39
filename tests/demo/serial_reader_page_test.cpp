/*
 * Tests the serial reader page of the demo window against a simulated reader on a pseudo-terminal.
 * Each test builds a Rig, which opens the pty's slave end as a COM port, gives it to the main
 * window and then drives the page by clicking or editing its controls by id. The simulated model
 * serves whatever parameter block the test sets on it and records every request, so the test can
 * check the 75-byte block the page writes. The fixture installs a clock and recording UI seams for
 * the test's lifetime, so message boxes are captured rather than shown. Checks cover the status
 * label, the captured boxes, the swipe page's sentinels and whether the receive thread is running.
 */
#include "demo/pages/serial_reader_page.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <optional>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/pages/swipe_test_page.h"
#include "readerlink/clock.h"
#include "readerlink/serial_port.h"
#include "sim/pty_peer.h"
#include "sim/rs_model.h"
#include "tests/demo/demo_test_support.h"

namespace {

using readerlink::Bytes;
using readerlink::RsParameterBlock;
using Sentinels = std::array<std::uint8_t, 6>;
using namespace std::chrono_literals;

// The status label reads the clicked button's caption, a space, then one of these two texts.
const QString kFailed = QStringLiteral("command executed failed");
const QString kDone = QStringLiteral("command executed successfully");
// The swipe page's sentinels before anything is handed to it; they equal bytes 1 to 6 of
// StartBlock.
const Sentinels kSwipeDefaults = {'%', '?', ';', '?', '+', '?'};

// Answers every request with a well-formed reply whose data is ten bytes: a reader that sends a cut block.
class ShortBlockReader : public sim::ReaderModel {
 public:
  // Returns 0, consuming nothing, until a whole frame is pending: byte 1 holds the data length and
  // the frame is that plus 4 bytes, so {x, 2, a, b, d, d} is complete at six bytes. The size check
  // comes first so that pending[1] is never read from a one-byte buffer. Bytes 2 and 3 are echoed
  // into a yes reply, and the return value tells the peer how many bytes were used.
  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    if (pending.size() < 2 || pending.size() < pending[1] + 4u) return 0;
    host.Send(readerlink::BuildRsReply(pending[2], pending[3], readerlink::kStatusYes, Bytes(10, 0x31)));
    return pending[1] + 4u;
  }
};

// A main window with the serial reader page on an open port whose far end is a simulated reader.
struct Rig {
  // The port is opened at 9600 and handed over as a serial connection, as the COM mode of the
  // window would do. One-second timeouts keep a failing exchange short.
  explicit Rig(std::shared_ptr<sim::ReaderModel> model) : peer(std::move(model)) {
    const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
    EXPECT_FALSE(readerlink::IsNoDevice(h));
    dlg.AdoptDevice(h, readerlink::ConnSerial);
    page().SetTimeouts({.command = 1000, .baudRate = 1000, .detect = 1000});
    page().setEnabled(true);  // what COM mode does to the page
  }
  // The helpers fetch a control by its id and static_cast it to the widget type the test expects,
  // so each id must name a control of that type.
  CRsDlg& page() { return *dlg.m_pageRs; }
  QCheckBox* check(int id) { return static_cast<QCheckBox*>(page().Control(id)); }
  QLineEdit* edit(int id) { return static_cast<QLineEdit*>(page().Control(id)); }
  QRadioButton* radio(int id) { return static_cast<QRadioButton*>(page().Control(id)); }
  QComboBox* baud() { return static_cast<QComboBox*>(page().Control(CRsDlg::kIdBaudRate)); }
  void click(int id) { static_cast<QAbstractButton*>(page().Control(id))->click(); }
  QString caption(int id) { return static_cast<QAbstractButton*>(page().Control(id))->text(); }
  // A copy of the swipe page's sentinels, so later changes to the page do not alter a value
  // already taken.
  Sentinels swipe() { return dlg.m_pageHidTest->m_sentinels; }

  // Declared before dlg, so the pty exists before the window opens it and outlives the window when
  // the Rig is destroyed.
  sim::PtyPeer peer;
  COstrelDemoDlg dlg;
};

// Each ScopedX member installs the member declared just above it, so the declaration order
// matters. The model is shared so that a test can set its block and knobs before a Rig talks to
// it.
class SerialPageTest : public ::testing::Test {
 protected:
  demotest::ScopedCurrentDir cwd_;
  readerlink::NoPauseClock clock_;
  readerlink::ScopedClock scopedClock_{clock_};
  RecordingUiSeams ui_;
  ScopedUiSeams scopedUi_{ui_};
  std::shared_ptr<sim::RsModel> model_ = std::make_shared<sim::RsModel>();
};

// The 75 bytes the page sends with its controls as they start.
Bytes StartBlock() {
  // Layout as the tests use it: byte 0 is power, 1 to 6 are the sentinels, 7 is '0' plus the track
  // output bits, 8 is the CR bits, 9 is the baud code, 10 is the buzzer, 11 is prefix on, 12 is
  // prefix length, 13 to 42 are the prefix, 43 is suffix on, 44 is suffix length and 45 to 74 are
  // the suffix. That gives 13 + 30 + 2 + 30 = 75.
  Bytes b = {0x00, '%', '?', ';', '?', '+', '?', '7', 0x01, '1', 0x07, 0, 0};
  b.insert(b.end(), 30, '0');
  b.push_back(0);
  b.push_back(0);
  b.insert(b.end(), 30, '0');
  return b;
}

// The set-parameters block of the last request the reader took.
Bytes LastWrittenBlock(const sim::RsModel& model) {
  const auto reqs = model.Requests();
  // A set-parameters request is 3 header bytes, the block and 2 trailing bytes. Any other last
  // request, such as a version query, yields an empty result, so comparing it against a block
  // fails.
  if (reqs.empty() || reqs.back().size() != 3 + readerlink::kRsParameterBlockSize + 2) return {};
  return Bytes(reqs.back().begin() + 3, reqs.back().begin() + 3 + readerlink::kRsParameterBlockSize);
}

TEST_F(SerialPageTest, StartsWithTheDefaults) {
  Rig rig(model_);
  // DTS and DTR start checked but disabled, as the third loop shows.
  for (int id : {CRsDlg::kIdEnableAll, CRsDlg::kIdTrack1Output, CRsDlg::kIdTrack2Output,
                 CRsDlg::kIdTrack3Output, CRsDlg::kIdBuzzerEnable, CRsDlg::kIdReadOkBeep,
                 CRsDlg::kIdReadFailBeep, CRsDlg::kIdPacketCr, CRsDlg::kIdDts, CRsDlg::kIdDtr})
    EXPECT_TRUE(rig.check(id)->isChecked()) << id;
  for (int id : {CRsDlg::kIdTrack1Cr, CRsDlg::kIdTrack2Cr, CRsDlg::kIdTrack3Cr, CRsDlg::kIdPrefixCheck,
                 CRsDlg::kIdSuffixCheck})
    EXPECT_FALSE(rig.check(id)->isChecked()) << id;
  for (int id : {CRsDlg::kIdDts, CRsDlg::kIdDtr, CRsDlg::kIdPrefix, CRsDlg::kIdSuffix, CRsDlg::kIdNormalPower,
                 CRsDlg::kIdLinePower})
    EXPECT_FALSE(rig.page().Control(id)->isEnabled()) << id;
  const char* texts[] = {"%", "?", ";", "?", "+", "?"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rig.edit(CRsDlg::kSentinelIds[i])->text(), QString::fromLatin1(texts[i]));
    EXPECT_EQ(rig.edit(CRsDlg::kSentinelIds[i])->maxLength(), 1);
  }
  EXPECT_EQ(rig.edit(CRsDlg::kIdPrefix)->maxLength(), 30);
  EXPECT_EQ(rig.baud()->count(), 5);
  EXPECT_EQ(rig.baud()->currentText(), QStringLiteral("9600"));
  EXPECT_TRUE(rig.radio(CRsDlg::kIdNormalPower)->isChecked());
  // Both sides go through Encode, so the check compares blocks in the same encoded form.
  EXPECT_EQ(rig.page().BlockFromControls().Encode(), RsParameterBlock::Decode(StartBlock()).Encode());
}

// Sentinels, prefix and suffix go to the reader one byte a character: what one byte cannot hold cannot be
// typed or pasted, and what is kept reaches the reader as its own byte (never as '?').
TEST_F(SerialPageTest, TextEditsTakeOnlyWhatTheReaderStores) {
  Rig rig(model_);
  // Ticking the boxes enables the prefix and suffix edits; the sent block then carries 1 in bytes
  // 11 and 43.
  rig.click(CRsDlg::kIdPrefixCheck);
  rig.click(CRsDlg::kIdSuffixCheck);
  for (int id : {CRsDlg::kIdPrefix, CRsDlg::kIdSuffix}) {
    rig.edit(id)->clear();
    demotest::TypeInto(rig.edit(id), demotest::kMixedText);
    EXPECT_EQ(rig.edit(id)->text(), demotest::kMixedTextKept) << id;
    // insert stands for a paste and must filter the same way as typing.
    rig.edit(id)->insert(demotest::kMixedText);
    EXPECT_EQ(rig.edit(id)->text(), demotest::kMixedTextKept) << id;
  }
  QLineEdit* ss1 = rig.edit(CRsDlg::kIdTrack1Ss);
  ss1->clear();
  // A character above 0xFF has no one-byte form and is refused, which leaves the edit empty. 0xA7
  // fits in one byte and is kept.
  demotest::TypeInto(ss1, QString(QChar(0x20AC)));
  EXPECT_TRUE(ss1->text().isEmpty());
  demotest::TypeInto(ss1, QString(QChar(0xA7)));
  EXPECT_EQ(ss1->text(), QString(QChar(0xA7)));

  rig.click(CRsDlg::kIdApplyOptions);
  Bytes want = StartBlock();
  // The kept 0xA7 lands as the raw byte 0xA7 in byte 1, the first sentinel.
  want[1] = 0xA7;
  want[11] = 1;  // prefix on
  want[12] = 3;
  // The kept mixed text arrives as exactly these three bytes, with length 3 in byte 12 and again
  // in byte 44.
  want[13] = '<', want[14] = 0xE9, want[15] = '>';
  want[43] = 1;  // suffix on
  want[44] = 3;
  want[45] = '<', want[46] = 0xE9, want[47] = '>';
  EXPECT_EQ(LastWrittenBlock(*model_), want);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Information);  // the page's success box
}

TEST_F(SerialPageTest, DetectReader) {
  Rig rig(model_);
  model_->SetVersion("RS-MSR V9.99");
  EXPECT_TRUE(rig.page().DetectReader());
  EXPECT_EQ(rig.dlg.m_lblStatus->text(), QStringLiteral("Check the success of the card reader version"));
  EXPECT_EQ(rig.dlg.m_lblVersion->text(), QStringLiteral("RS-MSR V9.99"));
  EXPECT_FALSE(rig.dlg.IsReading());  // the caller holds the thread stopped and starts it itself

  // A silent peer never answers, and the short detect timeout keeps the failing call quick.
  sim::PtyFaults silent;
  silent.silent = true;
  rig.peer.SetFaults(silent);
  rig.dlg.m_lblVersion->setText(QStringLiteral("before"));
  rig.page().SetTimeouts({.detect = 200});
  EXPECT_FALSE(rig.page().DetectReader());
  // DetectReader has no button caption, so the failure text follows only the space. The version
  // label keeps its old text and no box is shown.
  EXPECT_EQ(rig.dlg.m_lblStatus->text(), QStringLiteral(" ") + kFailed);
  EXPECT_EQ(rig.dlg.m_lblVersion->text(), QStringLiteral("before"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_FALSE(rig.dlg.IsReading());
}

TEST_F(SerialPageTest, GetVersionShowsItAndRestartsTheReceiveThread) {
  Rig rig(model_);
  // Starting the thread first shows that the command leaves it running afterwards.
  ASSERT_TRUE(rig.dlg.StartReadThread());
  rig.click(CRsDlg::kIdGetVersion);
  EXPECT_EQ(rig.dlg.m_lblVersion->text(), QString::fromLatin1(sim::RsModel::kDefaultVersion));
  EXPECT_EQ(rig.dlg.m_lblStatus->text(), rig.caption(CRsDlg::kIdGetVersion) + QLatin1Char(' ') + kDone);
  EXPECT_TRUE(rig.dlg.IsReading());
  EXPECT_TRUE(ui_.boxes.empty());
}

// Each byte of a block read from the reader lands in its control.
TEST_F(SerialPageTest, ReadBlockToControls) {
  struct Case {
    const char* name;
    std::function<void(RsParameterBlock&)> edit;
    std::function<void(Rig&)> expect;
  };
  // These letters differ from every sentinel the cases read, so the swipe page still holding them
  // proves that the page did not hand sentinels over.
  const Sentinels untouched = {'A', 'B', 'C', 'D', 'E', 'F'};
  const Case cases[] = {
      {"sentinels shown and handed to the swipe page",
       [](RsParameterBlock& b) {
         b.ss1 = '#', b.es1 = '!', b.ss2 = '<', b.es2 = '>', b.ss3 = '[', b.es3 = ']';
       },
       [](Rig& r) {
         EXPECT_TRUE(r.check(CRsDlg::kIdEnableAll)->isChecked());
         EXPECT_EQ(r.edit(CRsDlg::kIdTrack1Ss)->text(), QStringLiteral("#"));
         EXPECT_EQ(r.edit(CRsDlg::kIdTrack3Es)->text(), QStringLiteral("]"));
         EXPECT_TRUE(r.edit(CRsDlg::kIdTrack2Ss)->isEnabled());
         EXPECT_EQ(r.swipe(), (Sentinels{'#', '!', '<', '>', '[', ']'}));
       }},
      {"no sentinels: edits disabled with their texts, swipe page left alone",
       [](RsParameterBlock& b) { b.ss1 = b.es1 = b.ss2 = b.es2 = b.ss3 = b.es3 = 0xFF; },
       [untouched](Rig& r) {
         EXPECT_FALSE(r.check(CRsDlg::kIdEnableAll)->isChecked());
         for (int id : CRsDlg::kSentinelIds) EXPECT_FALSE(r.edit(id)->isEnabled());
         EXPECT_EQ(r.edit(CRsDlg::kIdTrack1Ss)->text(), QStringLiteral("%"));
         EXPECT_EQ(r.swipe(), untouched);
       }},
      {"one missing end sentinel", [](RsParameterBlock& b) { b.es1 = 0xFF; },
       [](Rig& r) {
         EXPECT_EQ(r.edit(CRsDlg::kIdTrack1Es)->text(), QString());
         // A single 0xFF shows as an empty edit, yet the six bytes still go to the swipe page,
         // 0xFF included.
         EXPECT_EQ(r.swipe()[1], 0xFF);
       }},
      {"track output and CR bits", [](RsParameterBlock& b) { b.trackOutput = '0' + 0x05, b.crBits = 0x0A; },
       [](Rig& r) {
         const std::pair<int, bool> want[] = {
             {CRsDlg::kIdTrack1Output, true}, {CRsDlg::kIdTrack2Output, false},
             {CRsDlg::kIdTrack3Output, true}, {CRsDlg::kIdTrack1Cr, true},
             {CRsDlg::kIdTrack2Cr, false},    {CRsDlg::kIdTrack3Cr, true},
             {CRsDlg::kIdPacketCr, false}};
         for (auto [id, on] : want) EXPECT_EQ(r.check(id)->isChecked(), on) << id;
       }},
      {"buzzer 05", [](RsParameterBlock& b) { b.buzzer = 0x05; },
       [](Rig& r) {
         EXPECT_TRUE(r.check(CRsDlg::kIdBuzzerEnable)->isChecked());
         EXPECT_FALSE(r.check(CRsDlg::kIdReadOkBeep)->isChecked());
         EXPECT_TRUE(r.check(CRsDlg::kIdReadFailBeep)->isChecked());
         EXPECT_TRUE(r.check(CRsDlg::kIdReadOkBeep)->isEnabled());
         EXPECT_TRUE(r.check(CRsDlg::kIdReadFailBeep)->isEnabled());
       }},
      {"buzzer 02", [](RsParameterBlock& b) { b.buzzer = 0x02; },
       [](Rig& r) {
         EXPECT_FALSE(r.check(CRsDlg::kIdBuzzerEnable)->isChecked());
         EXPECT_TRUE(r.check(CRsDlg::kIdReadOkBeep)->isChecked());
         EXPECT_FALSE(r.check(CRsDlg::kIdReadOkBeep)->isEnabled());
         EXPECT_FALSE(r.check(CRsDlg::kIdReadFailBeep)->isEnabled());
       }},
      {"baud 4", [](RsParameterBlock& b) { b.baudCode = '4'; },
       [](Rig& r) { EXPECT_EQ(r.baud()->currentText(), QStringLiteral("115200")); }},
      {"baud 7 leaves the list", [](RsParameterBlock& b) { b.baudCode = '7'; },
       [](Rig& r) { EXPECT_EQ(r.baud()->currentText(), QStringLiteral("9600")); }},
      {"baud below 0 clears it", [](RsParameterBlock& b) { b.baudCode = '/'; },
       [](Rig& r) { EXPECT_EQ(r.baud()->currentIndex(), -1); }},
      {"power from the line", [](RsParameterBlock& b) { b.power = 0x10; },
       [](Rig& r) {
         EXPECT_TRUE(r.radio(CRsDlg::kIdLinePower)->isChecked());
         EXPECT_FALSE(r.radio(CRsDlg::kIdNormalPower)->isChecked());
       }},
      {"unknown power value changes nothing", [](RsParameterBlock& b) { b.power = 0x20; },
       [](Rig& r) { EXPECT_TRUE(r.radio(CRsDlg::kIdNormalPower)->isChecked()); }},
      {"prefix on, suffix off with text",
       [](RsParameterBlock& b) {
         const std::uint8_t p[] = {'A', 'B'}, s[] = {'x', 'y', 'z'};
         b.prefixOn = 1, b.SetPrefix(p), b.suffixOn = 0, b.SetSuffix(s);
       },
       [](Rig& r) {
         EXPECT_TRUE(r.check(CRsDlg::kIdPrefixCheck)->isChecked());
         EXPECT_TRUE(r.edit(CRsDlg::kIdPrefix)->isEnabled());
         EXPECT_EQ(r.edit(CRsDlg::kIdPrefix)->text(), QStringLiteral("AB"));
         EXPECT_FALSE(r.check(CRsDlg::kIdSuffixCheck)->isChecked());
         EXPECT_FALSE(r.edit(CRsDlg::kIdSuffix)->isEnabled());
         EXPECT_EQ(r.edit(CRsDlg::kIdSuffix)->text(), QStringLiteral("xyz"));
       }},
      {"prefix count 40 shows 30",
       [](RsParameterBlock& b) { b.prefixOn = 1, b.prefixLen = 40, b.prefix.fill('Q'); },
       [](Rig& r) { EXPECT_EQ(r.edit(CRsDlg::kIdPrefix)->text(), QString(30, QLatin1Char('Q'))); }},
      {"prefix ends at a zero byte",
       [](RsParameterBlock& b) { b.prefixLen = 5, b.prefix[0] = 'a', b.prefix[1] = 'b', b.prefix[2] = 0; },
       [](Rig& r) { EXPECT_EQ(r.edit(CRsDlg::kIdPrefix)->text(), QStringLiteral("ab")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is set before the Rig is built, so the first read returns the edited block. The
    // sentinels are set to A to F before the click, so a case can tell whether the read overwrote
    // them.
    RsParameterBlock block = sim::RsModel::DefaultBlock();
    c.edit(block);
    model_->SetBlock(block);
    Rig rig(model_);
    rig.dlg.SetTrackSentinels('A', 'B', 'C', 'D', 'E', 'F');
    rig.click(CRsDlg::kIdGetParameter);
    EXPECT_EQ(rig.dlg.m_lblStatus->text(), rig.caption(CRsDlg::kIdGetParameter) + QLatin1Char(' ') + kDone);
    EXPECT_TRUE(ui_.boxes.empty());
    c.expect(rig);
  }
}

// The controls build the block byte for byte.
TEST_F(SerialPageTest, ControlsToWrittenBlock) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> set;
    std::function<void(Bytes&)> want;  // changes to the block of the starting controls
    // Whether Apply hands bytes 1 to 6 of the sent block to the swipe page. When Enable all is
    // off, the page keeps A to F.
    bool sentinelsToSwipe;
  };
  const Case cases[] = {
      {"as the page starts", [](Rig&) {}, [](Bytes&) {}, true},
      {"enable all off sends six FF", [](Rig& r) { r.click(CRsDlg::kIdEnableAll); },
       [](Bytes& b) { std::fill(b.begin() + 1, b.begin() + 7, 0xFF); }, false},
      {"an empty sentinel edit is FF", [](Rig& r) { r.edit(CRsDlg::kIdTrack2Es)->clear(); },
       [](Bytes& b) { b[4] = 0xFF; }, true},
      {"tracks, CRs and beeps",
       [](Rig& r) {
         r.click(CRsDlg::kIdTrack2Output);
         r.click(CRsDlg::kIdTrack1Cr);
         r.click(CRsDlg::kIdTrack3Cr);
         r.click(CRsDlg::kIdPacketCr);
         r.click(CRsDlg::kIdReadOkBeep);
       },
       [](Bytes& b) { b[7] = '0' + 5, b[8] = 0x0A, b[10] = 0x05; }, true},
      {"buzzer off clears both beeps", [](Rig& r) { r.click(CRsDlg::kIdBuzzerEnable); },
       [](Bytes& b) { b[10] = 0; }, true},
      {"baud 115200", [](Rig& r) { r.baud()->setCurrentIndex(4); }, [](Bytes& b) { b[9] = '4'; }, true},
      {"no baud selected sends 9600's code", [](Rig& r) { r.baud()->setCurrentIndex(-1); },
       [](Bytes& b) { b[9] = '1'; }, true},
      {"power from the line", [](Rig& r) { r.radio(CRsDlg::kIdLinePower)->setChecked(true); },
       [](Bytes& b) { b[0] = 0x10; }, true},
      {"prefix AB on",
       [](Rig& r) {
         r.click(CRsDlg::kIdPrefixCheck);
         r.edit(CRsDlg::kIdPrefix)->setText(QStringLiteral("AB"));
       },
       [](Bytes& b) { b[11] = 1, b[12] = 2, b[13] = 'A', b[14] = 'B'; }, true},
      {"suffix text goes out with its box unchecked",
       [](Rig& r) { r.edit(CRsDlg::kIdSuffix)->setText(QString(30, QLatin1Char('s'))); },
       [](Bytes& b) { b[44] = 30, std::fill(b.begin() + 45, b.end(), 's'); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(model_);
    // Boxes are cleared after the Rig is built, so only this case's Apply box is counted.
    ui_.boxes.clear();
    rig.dlg.SetTrackSentinels('A', 'B', 'C', 'D', 'E', 'F');
    c.set(rig);
    Bytes want = StartBlock();
    c.want(want);
    rig.click(CRsDlg::kIdApplyOptions);
    EXPECT_EQ(LastWrittenBlock(*model_), want);
    const QString status = rig.caption(CRsDlg::kIdApplyOptions) + QLatin1Char(' ') + kDone;
    EXPECT_EQ(rig.dlg.m_lblStatus->text(), status);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Information);
    EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Information"));
    EXPECT_EQ(ui_.boxes[0].text, status);
    const Sentinels sent = {want[1], want[2], want[3], want[4], want[5], want[6]};
    const Sentinels kept = {'A', 'B', 'C', 'D', 'E', 'F'};
    EXPECT_EQ(rig.swipe(), c.sentinelsToSwipe ? sent : kept);
  }
}

// What a reader holds survives a read and a write back unchanged.
TEST_F(SerialPageTest, ReadThenWriteKeepsTheBlock) {
  RsParameterBlock b = sim::RsModel::DefaultBlock();
  const std::uint8_t p[] = {'P', 'R', 'E'}, s[] = {'#'};
  // Unusual values in every field, including one missing end sentinel and both affixes on, so a
  // lossy control would show up as a changed byte.
  b.power = 0x10, b.ss3 = '+', b.es2 = 0xFF, b.trackOutput = '0' + 3, b.crBits = 0x0F, b.baudCode = '2',
  b.buzzer = 0x07, b.prefixOn = 1, b.suffixOn = 1;
  b.SetPrefix(p);
  b.SetSuffix(s);
  model_->SetBlock(b);
  Rig rig(model_);
  rig.click(CRsDlg::kIdGetParameter);
  rig.click(CRsDlg::kIdApplyOptions);
  const auto wire = b.Encode();
  EXPECT_EQ(LastWrittenBlock(*model_), Bytes(wire.begin(), wire.end()));
}

TEST_F(SerialPageTest, RestoreDefaultResetsTheSwipeSentinelsOnly) {
  RsParameterBlock b = sim::RsModel::DefaultBlock();
  // A non-default buzzer makes the model's block differ from the default, so the equality after
  // Restore proves that the reset reached the reader.
  b.buzzer = 0;
  model_->SetBlock(b);
  Rig rig(model_);
  rig.dlg.SetTrackSentinels('A', 'B', 'C', 'D', 'E', 'F');
  rig.edit(CRsDlg::kIdTrack1Ss)->setText(QStringLiteral("Z"));
  rig.click(CRsDlg::kIdRestoreDefault);
  EXPECT_EQ(model_->Block(), sim::RsModel::DefaultBlock());
  EXPECT_EQ(rig.swipe(), kSwipeDefaults);
  // Restore does not refresh the controls, so the edited sentinel stays.
  EXPECT_EQ(rig.edit(CRsDlg::kIdTrack1Ss)->text(), QStringLiteral("Z"));
  EXPECT_EQ(rig.dlg.m_lblStatus->text(), rig.caption(CRsDlg::kIdRestoreDefault) + QLatin1Char(' ') + kDone);
}

// A refusal with an error byte, and a reply that is no good, fail every command the same way: the caption and
// the failure text, the error box, and the controls as they were.
TEST_F(SerialPageTest, FailuresLeaveTheControlsAndSayWhichCommandFailed) {
  const std::vector<int> all = {CRsDlg::kIdGetVersion, CRsDlg::kIdGetParameter, CRsDlg::kIdApplyOptions,
                                CRsDlg::kIdRestoreDefault, CRsDlg::kIdSetBaudRate};
  const struct {
    const char* name;
    sim::RsModelKnobs knobs;
    std::vector<int> buttons;
  } faults[] = {
      {"refused with 05", {.refuseWith = 0x05}, all},
      {"bad check byte", {.fault = sim::RsReplyFault::BadCheck}, all},
      {"block too long for the buffer", {.overLongBy = 30}, {CRsDlg::kIdGetParameter}},
  };
  for (const auto& f : faults) {
    for (int id : f.buttons) {
      SCOPED_TRACE(testing::Message() << f.name << " / " << id);
      model_->SetBlock(sim::RsModel::DefaultBlock());
      model_->SetKnobs(f.knobs);
      Rig rig(model_);
      ui_.boxes.clear();
      rig.dlg.SetTrackSentinels('A', 'B', 'C', 'D', 'E', 'F');
      rig.dlg.m_lblVersion->setText(QStringLiteral("before"));
      // The thread runs before the click so that the final check shows the failing command
      // restarted it.
      ASSERT_TRUE(rig.dlg.StartReadThread());
      // A snapshot of the controls as a block, so any control the failure touched would show up as
      // a difference.
      const auto before = rig.page().BlockFromControls();
      rig.click(id);
      const QString text = rig.caption(id) + QLatin1Char(' ') + kFailed;
      EXPECT_EQ(rig.dlg.m_lblStatus->text(), text);
      ASSERT_EQ(ui_.boxes.size(), 1u);
      EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
      EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
      EXPECT_EQ(ui_.boxes[0].text, text);
      EXPECT_EQ(rig.page().BlockFromControls(), before);
      EXPECT_EQ(rig.dlg.m_lblVersion->text(), QStringLiteral("before"));
      // Only a failed read puts the swipe page back on the default sentinels.
      const Sentinels kept = {'A', 'B', 'C', 'D', 'E', 'F'};
      EXPECT_EQ(rig.swipe(), id == CRsDlg::kIdGetParameter ? kSwipeDefaults : kept);
      EXPECT_TRUE(rig.dlg.IsReading());
    }
  }
  // The knobs are cleared so the faults set by the last case do not stay on the shared model.
  model_->SetKnobs({});
}

// A block with room to spare is read from its first 75 bytes; one cut short is a failed read, not zeros.
TEST_F(SerialPageTest, BlockLengths) {
  RsParameterBlock b = sim::RsModel::DefaultBlock();
  b.buzzer = 0x01;
  model_->SetBlock(b);
  // Ten spare bytes follow the block. Buzzer 0x01 must still decode from the first 75 bytes, which
  // leaves the OK beep unticked.
  model_->SetKnobs({.overLongBy = 10});
  {
    Rig rig(model_);
    rig.click(CRsDlg::kIdGetParameter);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_FALSE(rig.check(CRsDlg::kIdReadOkBeep)->isChecked());
  }
  // The knobs are cleared before the second Rig, which talks to a different reader.
  model_->SetKnobs({});

  // Ten data bytes fall short of 75, so the read fails. The buzzer box keeps its starting tick,
  // and the swipe page returns to the defaults.
  Rig rig(std::make_shared<ShortBlockReader>());
  rig.click(CRsDlg::kIdGetParameter);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, rig.caption(CRsDlg::kIdGetParameter) + QLatin1Char(' ') + kFailed);
  EXPECT_TRUE(rig.check(CRsDlg::kIdBuzzerEnable)->isChecked());
  EXPECT_EQ(rig.swipe(), kSwipeDefaults);
}

// The reader changes its rate; the port keeps its own until the user opens it again at the new one.
TEST_F(SerialPageTest, SetBaudRate) {
  Rig rig(model_);
  ASSERT_TRUE(rig.dlg.StartReadThread());
  // Index 2 is 19200 and is sent as code '2' after the '4' byte, inside a frame with command '0'.
  rig.baud()->setCurrentIndex(2);
  rig.click(CRsDlg::kIdSetBaudRate);
  EXPECT_EQ(model_->BaudChanges(), std::vector<int>{19200});
  ASSERT_FALSE(model_->Requests().empty());
  EXPECT_EQ(model_->Requests().back(), readerlink::BuildRsFrame('0', Bytes{'4', '2'}));
  EXPECT_EQ(rig.dlg.m_lblStatus->text(), rig.caption(CRsDlg::kIdSetBaudRate) + QLatin1Char(' ') + kDone);
  EXPECT_TRUE(rig.dlg.IsReading());
  // The slave end's output speed is still 9600, because the page changes the reader's rate but
  // never reopens the port.
  termios t{};
  ASSERT_TRUE(rig.peer.SlaveTermios(t));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));

  // Nothing selected: nothing sent and no text, the thread running again.
  rig.dlg.SetStatusText(QStringLiteral("untouched"));
  // The request count is taken beforehand, so an unchanged count proves that nothing was written.
  const auto requests = model_->Requests().size();
  rig.baud()->setCurrentIndex(-1);
  rig.click(CRsDlg::kIdSetBaudRate);
  EXPECT_EQ(model_->Requests().size(), requests);
  EXPECT_EQ(rig.dlg.m_lblStatus->text(), QStringLiteral("untouched"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(rig.dlg.IsReading());
}

TEST_F(SerialPageTest, CheckBoxHandlers) {
  Rig rig(model_);
  // Turning the buzzer off unticks both beeps; turning it back on only re-enables them.
  rig.click(CRsDlg::kIdBuzzerEnable);  // off
  for (int id : {CRsDlg::kIdReadOkBeep, CRsDlg::kIdReadFailBeep}) {
    EXPECT_FALSE(rig.check(id)->isChecked());
    EXPECT_FALSE(rig.check(id)->isEnabled());
  }
  rig.click(CRsDlg::kIdBuzzerEnable);  // on again: enabled, still unchecked
  for (int id : {CRsDlg::kIdReadOkBeep, CRsDlg::kIdReadFailBeep}) {
    EXPECT_FALSE(rig.check(id)->isChecked());
    EXPECT_TRUE(rig.check(id)->isEnabled());
  }

  // Enable all off disables the six edits but keeps their text.
  rig.click(CRsDlg::kIdEnableAll);
  for (int id : CRsDlg::kSentinelIds) EXPECT_FALSE(rig.edit(id)->isEnabled());
  EXPECT_EQ(rig.edit(CRsDlg::kIdTrack1Ss)->text(), QStringLiteral("%"));
  rig.click(CRsDlg::kIdEnableAll);
  for (int id : CRsDlg::kSentinelIds) EXPECT_TRUE(rig.edit(id)->isEnabled());

  // Unticking a prefix or suffix box disables its edit without clearing what was typed.
  for (auto [box, edit] : {std::pair{CRsDlg::kIdPrefixCheck, CRsDlg::kIdPrefix},
                           std::pair{CRsDlg::kIdSuffixCheck, CRsDlg::kIdSuffix}}) {
    rig.click(box);
    EXPECT_TRUE(rig.edit(edit)->isEnabled());
    rig.edit(edit)->setText(QStringLiteral("kept"));
    rig.click(box);
    EXPECT_FALSE(rig.edit(edit)->isEnabled());
    EXPECT_EQ(rig.edit(edit)->text(), QStringLiteral("kept"));
  }
}

// Without an open port every command fails with its text and box, and no receive thread is started.
TEST_F(SerialPageTest, NoPortOpen) {
  // No device is adopted, so every command has to fail. Short timeouts keep each failure quick.
  COstrelDemoDlg dlg;
  dlg.m_pageRs->SetTimeouts({.command = 200, .baudRate = 200, .detect = 200});
  dlg.m_pageRs->setEnabled(true);
  for (int id : {CRsDlg::kIdGetVersion, CRsDlg::kIdApplyOptions, CRsDlg::kIdSetBaudRate}) {
    ui_.boxes.clear();
    auto* b = static_cast<QAbstractButton*>(dlg.m_pageRs->Control(id));
    b->click();
    EXPECT_EQ(dlg.m_lblStatus->text(), b->text() + QLatin1Char(' ') + kFailed);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_FALSE(dlg.IsReading());
  }
  // Detection fails too, and the loop above shows that no receive thread was started.
  EXPECT_FALSE(dlg.m_pageRs->DetectReader());
}

}  // namespace
