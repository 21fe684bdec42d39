// The earlier iButton configuration page against the simulated earlier reader over a pty: reading with
// escaped texts, the version check, the setting sequence with escapes, the hexadecimal test read, leaving
// the page during a test read, silence and a port that does not open.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "configutil/ibutton_config_page.h"
#include "sim/mcr_ibutton_model.h"
#include "tests/configutil/tolvane_test_support.h"

namespace tolvanetest {
namespace {

using P = CDallasDlg;
using sim::Bytes;
using sim::McrIButtonModel;

// Builds the five-byte request frame the simulated reader records for a command with a one-byte
// argument: three fixed header bytes, the command, then the argument. Commands that carry text are
// written out inline, because a length byte and the payload follow the command instead.
Bytes Req(std::uint8_t command, std::uint8_t arg) {
  return {0x10, 0x05, 0x02, command, arg};
}

class IButtonPage : public TolvaneTest {
 protected:
  IButtonPage() {
    // The timings are one shared object reached by reference, so they are copied before any change
    // and the destructor puts them back; without this, later tests would inherit these windows.
    saved_ = dallas::GetTimings();
    dallas::Timings& t = dallas::GetTimings();
    // Answered windows end as soon as the answer arrives, so 3000ms costs nothing when the reader
    // replies.
    t.versionWindow = t.replyWindow = t.ackWindow = 3000ms;
    t.testReadInterval = 10ms;
    sim::McrIButtonState s;
    s.enabled = true;
    s.prefixOn = true;
    // The prefix holds a non-printable byte, and the page must show it escaped, as "<\x0D".
    s.prefix = {'<', 0x0D};
    s.suffixOn = false;
    s.removalOn = true;
    s.removalUser = false;
    s.cr = true;
    model->SetState(s);
  }
  ~IButtonPage() override { dallas::GetTimings() = saved_; }
  // For tests that expect silence, each unanswered window costs 40ms instead of 3s. Call it after
  // Open when the reads made while opening must still succeed.
  static void ShortWindows() {
    dallas::Timings& t = dallas::GetTimings();
    t.versionWindow = t.replyWindow = t.ackWindow = 40ms;
    t.attempts = 3;
  }
  // Constructing the page opens the pty's slave side, runs the whole read sequence and closes the
  // port again, so requests and controls can be checked straight after.
  std::unique_ptr<P> Open() { return std::make_unique<P>(QString::fromStdString(peer.SlavePath())); }
  template <class W>
  static W* Get(P& p, int id) {
    // qobject_cast yields null when the control is not a W, and the following call would then
    // dereference null.
    return qobject_cast<W*>(p.Control(id));
  }
  static bool Enabled(P& p, int id) { return p.Control(id)->isEnabled(); }

  std::shared_ptr<McrIButtonModel> model =
      std::make_shared<McrIButtonModel>(McrIButtonModel::Generation::Earlier);
  sim::PtyPeer peer{model};

 private:
  dallas::Timings saved_;
};

TEST_F(IButtonPage, ReadsTheReaderWithEscapedTexts) {
  auto p = Open();
  EXPECT_EQ(Get<QLabel>(*p, P::IDC_VERSION)->text(), "Dallas Version :  TKA-310 STD 2.00");
  EXPECT_TRUE(Get<QCheckBox>(*p, P::IDC_KEYS)->isChecked());
  EXPECT_TRUE(Get<QRadioButton>(*p, P::IDC_PREFIX_ON)->isChecked());
  EXPECT_EQ(Get<QLineEdit>(*p, P::IDC_PREFIX_TEXT)->text(), "<\\x0D");
  EXPECT_TRUE(Enabled(*p, P::IDC_PREFIX_TEXT));
  EXPECT_TRUE(Get<QRadioButton>(*p, P::IDC_SUFFIX_OFF)->isChecked());
  EXPECT_FALSE(Enabled(*p, P::IDC_SUFFIX_TEXT));
  EXPECT_TRUE(Get<QCheckBox>(*p, P::IDC_REMOVAL_ENABLE)->isChecked());
  EXPECT_TRUE(Get<QRadioButton>(*p, P::IDC_REMOVAL_DEFAULT)->isChecked());
  EXPECT_FALSE(Enabled(*p, P::IDC_REMOVAL_TEXT));
  EXPECT_FALSE(Enabled(*p, P::IDC_TEST_OUTPUT));
  EXPECT_TRUE(Enabled(*p, P::IDC_SETTING));
  EXPECT_FALSE(p->Port().IsOpen());
  EXPECT_TRUE(recorded.boxes.empty());
  // The read is three queries, each with argument 0xFF: version (0x10), configuration (0x12) and
  // prefix text (0x13). No suffix or removal text is asked for, because those are off or default
  // in the seeded state.
  EXPECT_EQ(model->Requests(), (std::vector<Bytes>{Req(0x10, 0xFF), Req(0x12, 0xFF), Req(0x13, 0xFF)}));
}

TEST_F(IButtonPage, ReaderThatReportsNoKeysLeavesTheSettingsDisabled) {
  auto s = model->State();
  s.enabled = false;
  model->SetState(s);
  auto p = Open();
  EXPECT_FALSE(Get<QCheckBox>(*p, P::IDC_KEYS)->isChecked());
  for (int id : {P::IDC_PREFIX_OFF, P::IDC_PREFIX_ON, P::IDC_SUFFIX_ON, P::IDC_REMOVAL_ENABLE, P::IDC_CR,
                 P::IDC_PREFIX_TEXT})
    EXPECT_FALSE(Enabled(*p, id)) << id;
  // Ticking the keys box enables the group, but the suffix text stays disabled because the
  // suffix-off radio is still checked.
  Get<QCheckBox>(*p, P::IDC_KEYS)->click();
  for (int id : {P::IDC_PREFIX_OFF, P::IDC_PREFIX_ON, P::IDC_SUFFIX_ON, P::IDC_REMOVAL_ENABLE, P::IDC_CR,
                 P::IDC_PREFIX_TEXT, P::IDC_REMOVAL_DEFAULT})
    EXPECT_TRUE(Enabled(*p, id)) << id;
  EXPECT_FALSE(Enabled(*p, P::IDC_SUFFIX_TEXT));
}

TEST_F(IButtonPage, FirmwareBelow200CancelsThePage) {
  const struct {
    const char* version;
    bool cancelled;
  } cases[] = {{"DALLAS 1.99", true}, {"DALLAS 2.00", false}};
  for (const auto& c : cases) {
    recorded.boxes.clear();
    model->SetVersionText(c.version);
    auto p = Open();
    SCOPED_TRACE(c.version);
    EXPECT_EQ(p->Cancelled(), c.cancelled);
    if (c.cancelled) {
      EXPECT_EQ(recorded.boxes,
                std::vector<QString>{
                    QString("Firmware Version ERROR( %1 ).\nThis utility need the firmware version "
                            "STD 2.00 or higher.\nPlease update your device firmware.")
                        .arg(c.version)});
      EXPECT_FALSE(Enabled(*p, P::IDC_SETTING));
    } else {
      EXPECT_TRUE(recorded.boxes.empty());
    }
  }
}

TEST_F(IButtonPage, SettingConvertsEscapesAndTheReaderTakesThem) {
  auto p = Open();
  model->ClearRequests();
  // The surrounding spaces are dropped and "\x41" becomes one byte, so the request carries length
  // 1 and byte 0x41.
  Get<QLineEdit>(*p, P::IDC_PREFIX_TEXT)->setText(" \\x41 ");
  Get<QRadioButton>(*p, P::IDC_SUFFIX_ON)->click();
  Get<QLineEdit>(*p, P::IDC_SUFFIX_TEXT)->setText("\\x0D\\x0A");
  Get<QRadioButton>(*p, P::IDC_REMOVAL_USER)->click();
  // "12\x10" becomes three bytes, '1', '2' and 0x10, sent with length 3.
  Get<QLineEdit>(*p, P::IDC_REMOVAL_TEXT)->setText("12\\x10");
  Get<QCheckBox>(*p, P::IDC_CR)->click();  // off
  Get<QPushButton>(*p, P::IDC_SETTING)->click();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Setup complete!"});
  // The sequence is keys on (0x01), prefix text, suffix text, 0x19 with 0x01, removal text, and CR
  // sent as 0xFF now that it is unticked.
  EXPECT_EQ(model->Requests(), (std::vector<Bytes>{Req(0x16, 0x01),
                                                   {0x10, 0x05, 0x02, 0x17, 0x01, 0x41},
                                                   {0x10, 0x05, 0x02, 0x18, 0x02, 0x0D, 0x0A},
                                                   Req(0x19, 0x01),
                                                   {0x10, 0x05, 0x02, 0x1A, 0x03, '1', '2', 0x10},
                                                   Req(0x1B, 0xFF)}));
  const auto s = model->State();
  EXPECT_EQ(s.prefix, Bytes{0x41});
  EXPECT_EQ(s.removal, (Bytes{'1', '2', 0x10}));
  EXPECT_FALSE(s.cr);
  EXPECT_FALSE(p->Port().IsOpen());

  recorded.boxes.clear();
  model->ClearRequests();
  // Eleven characters exceed the ten-byte limit. The check happens before any write, so the reader
  // sees no request at all.
  Get<QLineEdit>(*p, P::IDC_REMOVAL_TEXT)->setText("0123456789A");
  p->OnBnClickedSetting();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"The Removal code length is out of range.(MAX 10 byte)"});
  EXPECT_TRUE(model->Requests().empty());
}

TEST_F(IButtonPage, UnacknowledgedCommandFailsAfterFourWrites) {
  auto p = Open();
  // This is called after Open so the opening reads still get the generous windows; only the
  // setting sequence runs against short ones.
  ShortWindows();
  model->ClearRequests();
  sim::McrIButtonFaults f;
  f.refuseSettings = true;
  model->SetFaults(f);
  p->OnBnClickedSetting();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Error communication"});
  // The first setting command is written four times and the sequence stops there; nothing after it
  // is sent.
  EXPECT_EQ(model->Requests(), std::vector<Bytes>(4, Req(0x16, 0x01)));
  EXPECT_FALSE(p->Port().IsOpen());
}

// A window that is answered stays generous (an answer ends it at once, however late a busy machine lets it
// through), and so does one whose reply is refused by its bytes; only a window that must run out is short,
// and one that is both answered and waited out costs a second.
TEST_F(IButtonPage, SilenceAndBrokenAnswers) {
  ShortWindows();
  const struct {
    const char* name;
    std::vector<std::uint8_t> silentFor;
    int junk;
    bool badSum;
    std::chrono::milliseconds version, reply;
    std::vector<QString> boxes;
  } cases[] = {
      {"no version", {0x10}, 0, false, 40ms, 40ms, {"Communication ERROR!\nPlease check your device."}},
      {"six bytes before the ACK", {}, 6, false, 3s, 3s, {"Communication ERROR!\nPlease check your device."}},
      {"bad sum", {}, 0, true, 3s, 3s, {"Communication ERROR!\nPlease check your device."}},
      {"no configuration", {0x12}, 0, false, 3s, 40ms, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorded.boxes.clear();
    // Each case shortens only the window that has to run out. A refused or garbled reply ends its
    // window at once, so its window can stay long.
    dallas::GetTimings().versionWindow = c.version;
    dallas::GetTimings().replyWindow = c.reply;
    sim::McrIButtonFaults f;
    f.silentFor = c.silentFor;
    f.junkBeforeAck = c.junk;
    f.badSum = c.badSum;
    model->SetFaults(f);
    auto p = Open();
    EXPECT_EQ(recorded.boxes, c.boxes);
    // Every failure here leaves the settings and keys disabled, even "no configuration", which
    // shows no box.
    EXPECT_FALSE(Enabled(*p, P::IDC_SETTING));
    EXPECT_FALSE(Enabled(*p, P::IDC_KEYS));
    EXPECT_EQ(Get<QLabel>(*p, P::IDC_VERSION)->text(), "Unknown Version");
  }
  // Five bytes before the ACK of the version are still taken; a failed text query is said and passed (the
  // configuration answers in the window the text query waits out).
  recorded.boxes.clear();
  dallas::GetTimings().versionWindow = 3s;
  dallas::GetTimings().replyWindow = 1s;
  sim::McrIButtonFaults f;
  f.silentFor = {0x13};
  model->SetFaults(f);
  auto p = Open();
  EXPECT_EQ(recorded.boxes,
            std::vector<QString>{"Communication Error occur during request the dallas prefix"});
  // Unlike a failed version or configuration query, a failed text query leaves the page usable.
  EXPECT_TRUE(Enabled(*p, P::IDC_SETTING));
}

TEST_F(IButtonPage, PortThatDoesNotOpenDisablesEverything) {
  // A path that cannot be opened disables the controls without any box; the box comes only when
  // the test read tries the port.
  P p("/nonexistent/tty-dallas");
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_EQ(Get<QLabel>(p, P::IDC_VERSION)->text(), "Unknown Version");
  for (int id : {P::IDC_KEYS, P::IDC_SETTING, P::IDC_TEST, P::IDC_PREFIX_ON, P::IDC_REMOVAL_TEXT})
    EXPECT_FALSE(Enabled(p, id)) << id;
  p.OnBnClickedTest();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Port open fail!"});
  EXPECT_FALSE(p.TestRunning());
}

TEST_F(IButtonPage, TestReadShowsHexAndLeavingThePageStopsIt) {
  auto p = Open();
  auto* test = Get<QPushButton>(*p, P::IDC_TEST);
  test->click();
  ASSERT_TRUE(p->TestRunning());
  EXPECT_EQ(test->text(), "STOP");
  EXPECT_TRUE(Enabled(*p, P::IDC_TEST_OUTPUT));
  for (int id : {P::IDC_SETTING, P::IDC_KEYS, P::IDC_PREFIX_ON, P::IDC_CR})
    EXPECT_FALSE(Enabled(*p, id)) << id;
  // Written from the reader's side. Each byte appears as two hex digits and a space, so four bytes
  // make the twelve characters awaited next.
  peer.WriteToHost({0x12, 0xAB, 0x00, 0x0A});
  ASSERT_TRUE(ProcessUntil([&] { return p->m_strTestText.size() >= 12; }, 10s));
  EXPECT_EQ(Get<QPlainTextEdit>(*p, P::IDC_TEST_OUTPUT)->toPlainText(), "12 AB 00 0A ");

  // Leaving the page is allowed even during a test read. It first stops the read, tells the user,
  // closes the port and restores the controls, and the second call shows that nothing is said when
  // no read is running.
  EXPECT_TRUE(p->OnKillActive());
  EXPECT_EQ(recorded.boxes,
            std::vector<QString>{"Dallas test read window is now working.\nIt will be closed...."});
  EXPECT_FALSE(p->TestRunning());
  EXPECT_FALSE(p->Port().IsOpen());
  EXPECT_EQ(test->text(), "READ");
  EXPECT_TRUE(Enabled(*p, P::IDC_SETTING));
  EXPECT_TRUE(Enabled(*p, P::IDC_PREFIX_TEXT));
  EXPECT_FALSE(Enabled(*p, P::IDC_TEST_OUTPUT));
  recorded.boxes.clear();
  EXPECT_TRUE(p->OnKillActive());  // nothing running: no box
  EXPECT_TRUE(recorded.boxes.empty());
}

}  // namespace
}  // namespace tolvanetest
