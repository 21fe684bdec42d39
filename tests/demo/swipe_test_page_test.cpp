/*
 * GoogleTest cases for the swipe test page (CHidTestDlg) inside the demo's main dialog, fed by
 * keystrokes, by plain text, by a serial link and by track frames from a simulated USB reader,
 * plus its buttons, its start-up state and its Chinese texts. SwipePageTest builds the whole
 * dialog over a simulated HID platform, with UI seams that record message boxes instead of showing
 * them, and reads the page back through control ids. SwipePageHidTest adds a simulated reader
 * device backed by an MsrModel, adopts it and runs the receive thread for each test. Frames are
 * handled after the receive thread delivers them, so tests pump the event loop with ProcessUntil
 * or ProcessFor before they check the page.
 */
#include "demo/pages/swipe_test_page.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "demo/app.h"
#include "demo/controls/label.h"
#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/track_frames.h"
#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"
#include "sim/hid_sim.h"
#include "sim/msr_model.h"
#include "sim/pty_peer.h"
#include "tests/demo/demo_test_support.h"

namespace {

using demotest::ProcessFor;
using demotest::ProcessUntil;
using demotest::ReaderFrame;
using readerlink::Bytes;
using Page = CHidTestDlg;

// Copies a C string without its terminator; the length stops at the first zero byte, so embedded
// zeros must be written as a Bytes list instead.
Bytes B(const char* s) {
  return Bytes(s, s + std::char_traits<char>::length(s));
}

// The status text the main window shows after a good frame, compared verbatim.
const QString kReadOk = QString::fromUtf8("读卡成功!!!");

// Fixture holding the full dialog; the helpers reach the page's edits and labels through its
// control ids.
class SwipePageTest : public ::testing::Test {
 protected:
  Page& page() { return *dlg_.m_pageHidTest; }
  // Returns null for an id that is not a QPlainTextEdit, so the helpers built on it suit edit ids
  // only.
  QPlainTextEdit* Edit(int id) { return qobject_cast<QPlainTextEdit*>(page().Control(id)); }
  QString EditText(int id) { return Edit(id)->toPlainText(); }
  QString LabelText(int id) { return page().Label(id)->text(); }
  // Texts of the track 1, 2 and 3 edits, in that order.
  QStringList TrackTexts() {
    return {EditText(Page::kIdTrack1Data), EditText(Page::kIdTrack2Data), EditText(Page::kIdTrack3Data)};
  }
  QStringList Labels(const std::array<int, 3>& ids) {
    return {LabelText(ids[0]), LabelText(ids[1]), LabelText(ids[2])};
  }
  // A track's seven status counters as label texts, in the order the status test shows: Y, B, S,
  // P, E, L, N.
  QStringList Counters(int track) {
    QStringList l;
    for (int id : Page::kCounterIds[static_cast<std::size_t>(track)]) l << LabelText(id);
    return l;
  }
  void Click(int id) { qobject_cast<QPushButton*>(page().Control(id))->click(); }
  // Key presses as a keyboard-mode reader sends them, into the raw edit.
  void Type(const QString& text) {
    // Key code 0 with the character as event text: the raw edit receives only text, as from a
    // keyboard-mode reader.
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(Edit(Page::kIdRawData), &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(Edit(Page::kIdRawData), &release);
    }
  }
  // Uses >= n, so a count already past n also passes; the result is whatever ProcessUntil returns.
  bool WaitSwipes(int n) {
    return ProcessUntil([&] { return page().m_swipeCount >= n; });
  }

  // Members are built in this order and destroyed in reverse, so the dialog is created after the
  // simulated HID platform and the UI seams are in place and is destroyed before them.
  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  // Routes message boxes to ui_, whose boxes list and onBox hook the tests inspect.
  ScopedUiSeams scopedUi_{ui_};
  COstrelDemoDlg dlg_;
};

// --- keyboard mode ---

TEST_F(SwipePageTest, KeyboardSwipesSplitIntoTracksAndCount) {
  // In keyboard mode the sentinels are stripped: "%B123?" gives track 1 "B123" with 4 characters,
  // and each track is read once without a blank, so every rate is 1 of 1 = 100.00.
  Type(QStringLiteral("%B123?;456?+789?"));
  ASSERT_TRUE(WaitSwipes(1));
  EXPECT_EQ(TrackTexts(), QStringList({"B123", "456", "789"}));
  EXPECT_EQ(Labels(Page::kCharCountIds), QStringList({"4", "3", "3"}));
  EXPECT_EQ(LabelText(Page::kIdSwipeCount), QStringLiteral("1"));
  EXPECT_EQ(Labels(Page::kBlankCountIds), QStringList({"0", "0", "0"}));
  EXPECT_EQ(Labels(Page::kRateIds), QStringList({"100.00", "100.00", "100.00"}));
  // The swipe's text stays selected, so the next swipe replaces it.
  EXPECT_EQ(Edit(Page::kIdRawData)->textCursor().selectedText(), QStringLiteral("%B123?;456?+789?"));

  // Typing replaces the selected text, so the raw edit holds only ";456?". Tracks 1 and 3 are
  // blank this time: blank count 1 and rate 1 ok of 2 swipes = 50.00.
  Type(QStringLiteral(";456?"));
  ASSERT_TRUE(WaitSwipes(2));
  EXPECT_EQ(EditText(Page::kIdRawData), QStringLiteral(";456?"));
  EXPECT_EQ(TrackTexts(), QStringList({"", "456", ""}));
  EXPECT_EQ(Labels(Page::kCharCountIds), QStringList({"0", "3", "0"}));
  EXPECT_EQ(Labels(Page::kBlankCountIds), QStringList({"1", "0", "1"}));
  EXPECT_EQ(Labels(Page::kRateIds), QStringList({"50.00", "100.00", "50.00"}));
  // Further waiting shows that no extra swipe is split off the same text.
  ProcessFor(std::chrono::milliseconds(200));
  EXPECT_EQ(page().m_swipeCount, 2);
  // Frames' counters are not touched by keyboard swipes.
  EXPECT_EQ(Counters(0), QStringList({"0", "0", "0", "0", "0", "0", "0"}));
}

// The swipe count is never reset between cases, so each case waits for one more swipe than the
// case before.
TEST_F(SwipePageTest, KeyboardSentinelRules) {
  const struct {
    const char* name;
    const char* typed;
    QStringList tracks;
    QStringList counts;
    QStringList blanks;
  } cases[] = {
      // Another track's start sentinel inside a track is data; an end sentinel closes whichever is open.
      {"start of track 2 inside track 1", "%A;B?", {"A;B", "", ""}, {"3", "0", "0"}, {"0", "1", "1"}},
      // The track's own start sentinel starts its text again.
      {"track 1 restarted", "%AB%CD?", {"CD", "", ""}, {"2", "0", "0"}, {"0", "1", "1"}},
      {"no sentinel at all", "hello", {"", "", ""}, {"0", "0", "0"}, {"1", "1", "1"}},
      {"track 3 alone", "+XYZ?\r", {"", "", "XYZ"}, {"0", "0", "3"}, {"1", "1", "0"}},
  };
  int swipes = 0;
  for (const auto& c : cases) {
    // Only the blank counters are cleared, so each case's blank expectations stand alone; other
    // stats carry over.
    page().m_blankCount = {};
    Type(QString::fromLatin1(c.typed));
    ASSERT_TRUE(WaitSwipes(++swipes)) << c.name;
    EXPECT_EQ(TrackTexts(), c.tracks) << c.name;
    EXPECT_EQ(Labels(Page::kCharCountIds), c.counts) << c.name;
    EXPECT_EQ(Labels(Page::kBlankCountIds), c.blanks) << c.name;
  }
}

TEST_F(SwipePageTest, SentinelsComeFromTheReaderSettings) {
  // Start and end sentinel for tracks 1, 2 and 3, in that order.
  dlg_.SetTrackSentinels('<', '>', '[', ']', '{', '}');
  Type(QStringLiteral("<ab>[cd]{ef}"));
  ASSERT_TRUE(WaitSwipes(1));
  EXPECT_EQ(TrackTexts(), QStringList({"ab", "cd", "ef"}));
}

// Characters closer together than the quiet time belong to one swipe, however long the swipe takes.
TEST_F(SwipePageTest, EveryCharacterRearmsTheSwipeEnd) {
  // 16 characters at 100 ms each take about 1600 ms, four times the 400 ms quiet time, yet no gap
  // between two characters reaches it.
  page().SetSwipeEndQuiet(std::chrono::milliseconds(400));
  const QString swipe = QStringLiteral("%B1234567?;8901?");
  const auto start = std::chrono::steady_clock::now();
  for (const QChar c : swipe) {
    Type(QString(c));
    ProcessFor(std::chrono::milliseconds(100));
  }
  // Proves the swipe outlasted three quiet times, so only rearming on every character can keep it
  // as one swipe.
  ASSERT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  ASSERT_TRUE(WaitSwipes(1));
  // A further wait longer than the quiet time shows that no second swipe follows.
  ProcessFor(std::chrono::milliseconds(600));
  EXPECT_EQ(page().m_swipeCount, 1);
  EXPECT_EQ(TrackTexts(), QStringList({"B1234567", "8901", ""}));
}

// --- plain text ---

TEST_F(SwipePageTest, SwipeTextSplitting) {
  // Plain text keeps its sentinels in the track edits; the character counts leave them out, so
  // "%B123?" counts 4.
  const struct {
    const char* name;
    const char* text;
    QStringList tracks;
    QStringList counts;
    QStringList blanks;
  } cases[] = {
      {"three tracks", "%B123?;456?+789?", {"%B123?", ";456?", "+789?"}, {"4", "3", "3"}, {"0", "0", "0"}},
      // A start sentinel always switches tracks; the track left open is shown nowhere but is not blank.
      {"start of track 2 inside track 1", "%A;B?", {"", ";B?", ""}, {"0", "1", "0"}, {"0", "0", "1"}},
      // A track seen twice collects both parts.
      {"track 1 twice", "%AB?%CD?", {"%ABCD?", "", ""}, {"4", "0", "0"}, {"0", "1", "1"}},
      {"no sentinels", "plain", {"", "", ""}, {"0", "0", "0"}, {"1", "1", "1"}},
  };
  int swipes = 0;
  for (const auto& c : cases) {
    page().m_blankCount = {};
    // ShowSwipeText counts its swipe at once, so the count is checked without pumping events.
    page().ShowSwipeText(QString::fromLatin1(c.text));
    ++swipes;
    EXPECT_EQ(page().m_swipeCount, swipes) << c.name;
    EXPECT_EQ(EditText(Page::kIdRawData), QString::fromLatin1(c.text)) << c.name;
    EXPECT_EQ(TrackTexts(), c.tracks) << c.name;
    EXPECT_EQ(Labels(Page::kCharCountIds), c.counts) << c.name;
    EXPECT_EQ(Labels(Page::kBlankCountIds), c.blanks) << c.name;
  }
  // Empty text is no swipe.
  page().ShowSwipeText(QString());
  EXPECT_EQ(page().m_swipeCount, swipes);
  // Text the program puts into the raw edit is no keystroke: no keyboard swipe follows.
  ProcessFor(std::chrono::milliseconds(250));
  EXPECT_EQ(page().m_swipeCount, swipes);
}

TEST_F(SwipePageTest, SerialTextReachesThePage) {
  // A pseudo-terminal stands in for the serial reader; the host opens its slave side as a COM port
  // at 9600 baud.
  sim::PtyPeer peer(nullptr);
  const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(readerlink::IsNoDevice(h));
  dlg_.AdoptDevice(h, readerlink::ConnSerial);
  ASSERT_TRUE(dlg_.StartReadThread());
  // The page's tab is not current yet; the first swipe must switch to it.
  ASSERT_EQ(dlg_.CurrentTab(), 0);

  peer.WriteToHost(B("%B123?;456?+789?"));
  ASSERT_TRUE(WaitSwipes(1));
  EXPECT_EQ(dlg_.CurrentTab(), Page::kTabIndex);
  EXPECT_EQ(EditText(Page::kIdRawData), QStringLiteral("%B123?;456?+789?"));
  EXPECT_EQ(TrackTexts(), QStringList({"%B123?", ";456?", "+789?"}));
  EXPECT_EQ(Labels(Page::kCharCountIds), QStringList({"4", "3", "3"}));
  EXPECT_EQ(Labels(Page::kRateIds), QStringList({"100.00", "100.00", "100.00"}));

  // Track 2 only; bytes above 0x7F are single characters.
  peer.WriteToHost(Bytes{';', '4', 0xE9, '?'});
  ASSERT_TRUE(WaitSwipes(2));
  EXPECT_EQ(TrackTexts(), QStringList({"", QString::fromUtf8(";4é?"), ""}));
  EXPECT_EQ(Labels(Page::kBlankCountIds), QStringList({"1", "0", "1"}));
  EXPECT_EQ(Labels(Page::kRateIds), QStringList({"50.00", "100.00", "50.00"}));

  // A framed three-track frame over the same link goes to the frame path.
  peer.WriteToHost(sim::BuildTracksFrame(
      {sim::TrackData{'Y', B("777")}, sim::TrackData{'B', {}}, sim::TrackData{'B', {}}}));
  ASSERT_TRUE(WaitSwipes(3));
  EXPECT_EQ(EditText(Page::kIdTrack1Data), QStringLiteral("777"));
  EXPECT_EQ(EditText(Page::kIdRawData), QString());
  EXPECT_EQ(page().m_trackStats[0].ok, 1);
  EXPECT_TRUE(dlg_.StopReadThread());
}

// --- track frames ---

class SwipePageHidTest : public SwipePageTest {
 protected:
  void SetUp() override {
    sim::SimHidDeviceConfig cfg;
    cfg.path = "sim://msr";
    cfg.inputLength = 17;  // frames span several reports
    model_ = std::make_shared<sim::MsrModel>();
    sim::MsrModelKnobs knobs;
    knobs.manualReadDelay = std::chrono::milliseconds(50);
    model_->SetKnobs(knobs);
    dev_ = hid_.platform().AddDevice(cfg, model_);
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_.AdoptDevice(h, readerlink::ConnHid);
    ASSERT_TRUE(dlg_.StartReadThread());
    // Commands the page sends wait at most 500 ms for an answer.
    page().SetCommandTimeout(500);
  }
  // EXPECT rather than ASSERT, so a failed stop is reported while teardown still finishes.
  void TearDown() override { EXPECT_TRUE(dlg_.StopReadThread()); }

  // Injects a frame and waits until the page has counted it.
  bool Swipe(const Bytes& frame) {
    // Reading the count first makes the wait relative to any swipes already counted.
    const int before = page().m_swipeCount;
    dev_->Inject(frame);
    return WaitSwipes(before + 1);
  }

  std::shared_ptr<sim::MsrModel> model_;
  std::shared_ptr<sim::SimHidDevice> dev_;
};

TEST_F(SwipePageHidTest, ThreeTrackFrameFillsTracksCountersAndMarks) {
  // ShowSwipeText counts a swipe of its own, so the count is reset and the frame becomes swipe 1.
  page().ShowSwipeText(QStringLiteral("old"));  // the raw edit is emptied by a frame
  page().m_swipeCount = 0;
  ASSERT_TRUE(Swipe(sim::BuildTracksFrame(
      {sim::TrackData{'Y', B("B4111^TEST")}, sim::TrackData{'B', {}}, sim::TrackData{'N', {}}},
      kTrackFlagIso | kTrackFlagCadmv | kTrackFlagJis2)));
  EXPECT_EQ(dlg_.CurrentTab(), Page::kTabIndex);
  EXPECT_EQ(EditText(Page::kIdRawData), QString());
  // Status B gives "Blank error" and N gives "Lenght = 0"; only track 1 carries characters, 10 of
  // them.
  EXPECT_EQ(TrackTexts(), QStringList({"B4111^TEST", "Blank error", "Lenght = 0"}));
  EXPECT_EQ(Labels(Page::kCharCountIds), QStringList({"10", "0", "0"}));
  EXPECT_EQ(dlg_.m_lblStatus->text(), kReadOk);
  EXPECT_EQ(LabelText(Page::kIdSwipeCount), QStringLiteral("1"));
  // Each track's one status letter is counted at its own index: Y at 0 for track 1, B at 1 for
  // track 2, N at 6 for track 3.
  EXPECT_EQ(Counters(0), QStringList({"1", "0", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(Counters(1), QStringList({"0", "1", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(Counters(2), QStringList({"0", "0", "0", "0", "0", "0", "1"}));
  // Only track 1 is read OK: 1 of 1 swipe = 100.00, the others 0 of 1 = 0.00.
  EXPECT_EQ(Labels(Page::kRateIds), QStringList({"100.00", "0.00", "0.00"}));
  QStringList marks;
  for (int id : Page::kDecodeMarkIds) marks << LabelText(id);
  // Marks at positions 0, 2 and 4 are set here, where the ISO, CADMV and JIS2 flags are set;
  // positions 1 and 3 stay ×.
  EXPECT_EQ(marks, QStringList({"√", "×", "√", "×", "√"}));
  for (const auto& s : page().m_trackStats) EXPECT_EQ(s.total, 1);
}

// Every status letter lands in its own counter and text; an unknown letter is counted nowhere and leaves the
// edit as it was. The old type byte 0x00 is a three-track frame too.
TEST_F(SwipePageHidTest, StatusLettersAndTheirCounters) {
  const struct {
    std::uint8_t letter;
    int counter;  // index into the seven counters; -1 none
    const char* text;
  } cases[] = {{'Y', 0, "DATA"},    {'B', 1, "Blank error"}, {'S', 2, "S error"},
               {'P', 3, "P error"}, {'?', -1, "P error"},    {'E', 4, "E error"},
               {'L', 5, "L error"}, {'N', 6, "Lenght = 0"},  {0x00, -1, "Lenght = 0"}};
  for (const auto& c : cases) {
    const QStringList before = Counters(1);
    ASSERT_TRUE(Swipe(sim::BuildTracksFrame(
        {sim::TrackData{'B', {}}, sim::TrackData{c.letter, B("DATA")}, sim::TrackData{'B', {}}},
        kTrackFlagIso, sim::kTracksFrameOld)))
        << c.letter;
    EXPECT_EQ(EditText(Page::kIdTrack2Data), QString::fromLatin1(c.text)) << c.letter;
    EXPECT_EQ(LabelText(Page::kCharCountIds[1]), QStringLiteral("4")) << c.letter;
    QStringList want = before;
    // Only the case's own counter grows by one; -1 leaves every counter unchanged.
    if (c.counter >= 0) want[c.counter] = QString::number(before[c.counter].toInt() + 1);
    EXPECT_EQ(Counters(1), want) << c.letter;
  }
  // All nine frames count toward the total, unknown letters included.
  EXPECT_EQ(page().m_trackStats[1].total, 9);
}

TEST_F(SwipePageHidTest, BinaryTrackData) {
  ASSERT_TRUE(Swipe(sim::BuildTracksFrame(
      {sim::TrackData{'Y', {0xA5, 0x0F}}, sim::TrackData{'Y', {0x00, 0x80}}, sim::TrackData{'B', {}}},
      kTrackFlagBinary | kTrackFlagRawData)));
  // Binary data is shown bit by bit, most significant first: 0xA5 gives 10100101 and 0x0F gives
  // 00001111. The count is bytes, so 2 per track.
  EXPECT_EQ(TrackTexts(), QStringList({"1010010100001111", "0000000010000000", "Blank error"}));
  EXPECT_EQ(Labels(Page::kCharCountIds), QStringList({"2", "2", "0"}));
  EXPECT_EQ(LabelText(Page::kDecodeMarkIds[3]), QStringLiteral("√"));
  EXPECT_EQ(LabelText(Page::kDecodeMarkIds[0]), QStringLiteral("×"));
  // As text the data ends at its first zero byte; the count is still the length sent.
  ASSERT_TRUE(Swipe(sim::BuildSingleTrackFrame(sim::kTrack1Frame, {'Y', {'1', '2', 0, '3'}})));
  EXPECT_EQ(EditText(Page::kIdTrack1Data), QStringLiteral("12"));
  EXPECT_EQ(LabelText(Page::kCharCountIds[0]), QStringLiteral("4"));
}

// A single-track frame touches only its own track's edit, count, counters and rate.
TEST_F(SwipePageHidTest, SingleTrackFramesTouchOnlyTheirTrack) {
  const struct {
    std::uint8_t type;
    int track;
  } cases[] = {{sim::kTrack1Frame, 0}, {sim::kTrack2Frame, 1}, {sim::kTrack3Frame, 2}};
  for (const auto& c : cases) {
    // Each case first fills all three tracks with a good frame and snapshots them, so the
    // single-track frame's effect can be compared against a known state.
    ASSERT_TRUE(Swipe(sim::BuildTracksFrame(
        {sim::TrackData{'Y', B("one")}, sim::TrackData{'Y', B("two")}, sim::TrackData{'Y', B("three")}})));
    const QStringList texts = TrackTexts();
    const QStringList counts = Labels(Page::kCharCountIds);
    const QStringList rates = Labels(Page::kRateIds);
    QStringList counters[3] = {Counters(0), Counters(1), Counters(2)};

    ASSERT_TRUE(Swipe(sim::BuildSingleTrackFrame(c.type, {'S', B("12345")})));
    for (int t = 0; t < 3; ++t) {
      const auto i = static_cast<std::size_t>(t);
      if (t == c.track) {
        EXPECT_EQ(TrackTexts()[t], QStringLiteral("S error")) << t;
        EXPECT_EQ(Labels(Page::kCharCountIds)[t], QStringLiteral("5")) << t;
        // 'S' is counted at index 2.
        counters[t][2] = QString::number(counters[t][2].toInt() + 1);
        EXPECT_EQ(Counters(t), counters[t]) << t;
        // The rate is OK reads times 100 over all swipes, printed with "%4.2f". It must differ
        // from before because the swipe count grew without an OK read.
        const double rate = page().m_trackStats[i].ok * 100.0 / page().m_swipeCount;
        EXPECT_EQ(Labels(Page::kRateIds)[t], QString::asprintf("%4.2f", rate)) << t;
        EXPECT_NE(Labels(Page::kRateIds)[t], rates[t]) << t;
      } else {
        EXPECT_EQ(TrackTexts()[t], texts[t]) << c.track << t;
        EXPECT_EQ(Labels(Page::kCharCountIds)[t], counts[t]) << c.track << t;
        EXPECT_EQ(Counters(t), counters[t]) << c.track << t;
        EXPECT_EQ(Labels(Page::kRateIds)[t], rates[t]) << c.track << t;
      }
    }
  }
}

TEST_F(SwipePageHidTest, RatesAreOkSwipesOfAllSwipes) {
  // Same track and data; only the status letter differs, Y for good and P for bad.
  const Bytes good = sim::BuildSingleTrackFrame(sim::kTrack1Frame, {'Y', B("1")});
  const Bytes bad = sim::BuildSingleTrackFrame(sim::kTrack1Frame, {'P', B("1")});
  ASSERT_TRUE(Swipe(good));
  EXPECT_EQ(LabelText(Page::kRateIds[0]), QStringLiteral("100.00"));
  ASSERT_TRUE(Swipe(bad));
  EXPECT_EQ(LabelText(Page::kRateIds[0]), QStringLiteral("50.00"));
  ASSERT_TRUE(Swipe(good));
  // 2 OK of 3 swipes = 66.666…, shown to two places as 66.67.
  EXPECT_EQ(LabelText(Page::kRateIds[0]), QStringLiteral("66.67"));
  EXPECT_EQ(LabelText(Page::kIdSwipeCount), QStringLiteral("3"));
}

// A frame with nothing after its header: the box, from the UI thread through the desktop, and no counter
// changed. The receive thread reads on while the box is open, and a second such frame stacks no box.
TEST_F(SwipePageHidTest, FrameWithoutPayloadShowsTheBoxAndCountsNothing) {
  // Swipe 1 fills all three tracks so that later changes can be told apart.
  ASSERT_TRUE(Swipe(sim::BuildTracksFrame(
      {sim::TrackData{'Y', B("1")}, sim::TrackData{'Y', B("2")}, sim::TrackData{'Y', B("3")}})));
  const QStringList texts = TrackTexts();
  const QStringList rates = Labels(Page::kRateIds);
  int swipesSeenInBox = -1;
  bool inBox = false;
  ui_.onBox = [&] {
    if (inBox) return;  // a second box would be the fault under test; keep it from recursing
    inBox = true;
    // While the box is open a good frame still arrives and another empty one is only logged.
    dev_->Inject(sim::BuildSingleTrackFrame(sim::kTrack3Frame, {'Y', B("during")}));
    ProcessUntil([&] { return page().m_swipeCount >= 2; });
    // A second payloadless frame, passed to the page directly; the string is split so that the hex
    // escape \x02 does not swallow the 'A', and the length 4 is given so that the leading zero
    // byte is kept.
    page().OnTrackFrame({dlg_.ConnectionGeneration(), FrameKind::Tracks,
                         QByteArray("\x00\x02"
                                    "AY",
                                    4)});
    swipesSeenInBox = page().m_swipeCount;
  };
  dev_->Inject(ReaderFrame('A', 'Y'));
  ASSERT_TRUE(ProcessUntil([&] { return !ui_.boxes.empty(); }));
  ProcessFor(std::chrono::milliseconds(100));
  // After 100 ms more, still exactly one box: the second empty frame opened none.
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("dataLen - 4<=0"));
  EXPECT_EQ(ui_.boxes[0].caption, AppTitle());
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::None);
  EXPECT_EQ(swipesSeenInBox, 2);
  EXPECT_EQ(page().m_swipeCount, 2);
  EXPECT_EQ(TrackTexts(), QStringList({texts[0], texts[1], "during"}));
  // The empty frames add nothing: track 1's total stays at its first frame, track 3 has the first
  // frame and the one injected during the box.
  EXPECT_EQ(page().m_trackStats[0].total, 1);
  EXPECT_EQ(page().m_trackStats[2].total, 2);
  // The rate labels read as they did before the box.
  EXPECT_EQ(Labels(Page::kRateIds), rates);
}

// Frames whose lengths run past their end are refused with a clear text; nothing is counted and the next
// good frame is read as usual.
TEST_F(SwipePageHidTest, ShortAndLyingFramesAreRefused) {
  const struct {
    const char* name;
    Bytes frame;
    const char* status;
  } cases[] = {
      {"flags cut", ReaderFrame('A', 'Y', {0x01, 0x00}),
       "Track frame too short: its header needs 4 bytes, 2 received"},
      {"no track 2", ReaderFrame('A', 'Y', {0x01, 0, 0, 0, 'Y', 1, '7'}),
       "Track frame too short: it ends before track 2"},
      {"track 1 lies", ReaderFrame('E', 'Y', {0x01, 0, 0, 0, 'Y', 0xFF, '1', '2', '3'}),
       "Track frame too short: track 1 announces 255 bytes, 3 received"},
      {"track 3 lies", ReaderFrame('G', 'Y', {0x01, 0, 0, 0, 'Y', 9}),
       "Track frame too short: track 3 announces 9 bytes, 0 received"},
  };
  for (const auto& c : cases) {
    dev_->Inject(c.frame);
    // No swipe follows a refused frame, so the wait is on the status text instead.
    ASSERT_TRUE(ProcessUntil([&] { return dlg_.m_lblStatus->text() == QLatin1String(c.status); })) << c.name;
    EXPECT_EQ(page().m_swipeCount, 0) << c.name;
    EXPECT_EQ(TrackTexts(), QStringList({"", "", ""})) << c.name;
    for (const auto& s : page().m_trackStats) EXPECT_EQ(s.total, 0) << c.name;
  }
  // Refusals go to the status label only, never to a message box.
  EXPECT_TRUE(ui_.boxes.empty());
  ASSERT_TRUE(Swipe(sim::BuildSingleTrackFrame(sim::kTrack1Frame, {'Y', B("ok")})));
  EXPECT_EQ(EditText(Page::kIdTrack1Data), QStringLiteral("ok"));
  EXPECT_EQ(dlg_.m_lblStatus->text(), kReadOk);
}

// Colours of the edits follow the swipe count: red, green, blue.
TEST_F(SwipePageHidTest, EditColoursFollowTheSwipeCount) {
  // Colour by swipe count 0 to 4: red, green, blue, then red again, the sequence repeating every
  // three swipes.
  const QColor want[] = {Page::kRed, Page::kGreen, Page::kBlue, Page::kRed, Page::kGreen};
  for (int n = 0; n < 5; ++n) {
    // n = 0 checks the colours before any swipe, at count 0.
    if (n > 0) {
      ASSERT_TRUE(Swipe(sim::BuildSingleTrackFrame(sim::kTrack2Frame, {'Y', B("5")})));
    }
    // Track 2 receives each frame; the raw edit and the other two track edits are checked.
    for (int id : {int(Page::kIdRawData), int(Page::kIdTrack1Data), int(Page::kIdTrack3Data)})
      EXPECT_EQ(Edit(id)->palette().color(QPalette::Text), want[n]) << n << " " << id;
  }
  EXPECT_EQ(page().m_swipeCount, 4);
  EXPECT_EQ(page().SwipeColor(), Page::kGreen);
}

TEST_F(SwipePageHidTest, ClearCountZeroesEveryCounterAndKeepsTheMarks) {
  ASSERT_TRUE(Swipe(sim::BuildTracksFrame(
      {sim::TrackData{'Y', B("1")}, sim::TrackData{'S', B("2")}, sim::TrackData{'L', {}}}, kTrackFlagAamva)));
  // A plain-text swipe as well, so both paths' counts and edits are cleared by the button.
  page().ShowSwipeText(QStringLiteral(";22?"));
  Click(Page::kIdClearCount);
  EXPECT_EQ(LabelText(Page::kIdSwipeCount), QStringLiteral("0"));
  EXPECT_EQ(Labels(Page::kRateIds), QStringList({"0.00", "0.00", "0.00"}));
  EXPECT_EQ(Labels(Page::kBlankCountIds), QStringList({"0", "0", "0"}));
  EXPECT_EQ(Labels(Page::kCharCountIds), QStringList({"0", "0", "0"}));
  for (int t = 0; t < 3; ++t) EXPECT_EQ(Counters(t), QStringList({"0", "0", "0", "0", "0", "0", "0"})) << t;
  for (const auto& s : page().m_trackStats) EXPECT_EQ(s.total, 0);
  EXPECT_EQ(TrackTexts(), QStringList({"", "", ""}));
  EXPECT_EQ(EditText(Page::kIdRawData), QString());
  // Mark 1, set by the AAMVA frame, survives the clear.
  EXPECT_EQ(LabelText(Page::kDecodeMarkIds[1]), QStringLiteral("√"));
  // The next swipe is swipe 1.
  ASSERT_TRUE(Swipe(sim::BuildSingleTrackFrame(sim::kTrack1Frame, {'Y', B("x")})));
  EXPECT_EQ(LabelText(Page::kIdSwipeCount), QStringLiteral("1"));
  // With the counts cleared, one OK read of one swipe gives 100.00 again.
  EXPECT_EQ(LabelText(Page::kRateIds[0]), QStringLiteral("100.00"));
}

// --- buttons ---

TEST_F(SwipePageTest, CopyButtonsPutTheirEditsTextOnTheClipboard) {
  // The dialog is shown so that focus moves can be observed.
  dlg_.show();
  page().ShowSwipeText(QStringLiteral("%A1?;B2?+C3?"));
  const struct {
    int button;
    const char* text;
  } cases[] = {{Page::kIdCopyTrack1, "%A1?"},
               {Page::kIdCopyTrack2, ";B2?"},
               {Page::kIdCopyTrack3, "+C3?"},
               {Page::kIdCopyRawData, "%A1?;B2?+C3?"}};
  for (const auto& c : cases) {
    // Cleared first, so text left from an earlier case cannot pass.
    QGuiApplication::clipboard()->clear();
    Click(c.button);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.text)) << c.button;
    // The raw edit takes the focus back with its text selected.
    EXPECT_EQ(dlg_.focusWidget(), Edit(Page::kIdRawData)) << c.button;
    EXPECT_EQ(Edit(Page::kIdRawData)->textCursor().selectedText(), QStringLiteral("%A1?;B2?+C3?"));
  }
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(SwipePageTest, TrackEditsHandTheFocusBack) {
  dlg_.show();
  dlg_.SelectTab(Page::kTabIndex);
  Edit(Page::kIdTrack2Data)->setFocus();
  // The focus-in event is sent directly rather than left to window activation; the track edit must
  // pass the focus to the raw edit.
  QFocusEvent in(QEvent::FocusIn);
  QCoreApplication::sendEvent(Edit(Page::kIdTrack2Data), &in);
  EXPECT_EQ(dlg_.focusWidget(), Edit(Page::kIdRawData));
}

TEST_F(SwipePageHidTest, ManualReadAsksTheReaderAndTheCardFollows) {
  // This text is swipe 1, so the card frame after the manual read becomes swipe 2.
  page().ShowSwipeText(QStringLiteral("%old?"));
  Click(Page::kIdManualRead);
  // The click writes the request at once, before any event processing.
  ASSERT_EQ(model_->ManualReads(), 1);
  EXPECT_EQ(model_->Requests().back(), Bytes({0x00, 0x01, 0x41}));
  // Starting a manual read empties the track edits.
  EXPECT_EQ(TrackTexts(), QStringList({"", "", ""}));
  EXPECT_EQ(dlg_.m_lblStatus->text(), QStringLiteral("read comand was active, please swipe your card...."));
  EXPECT_TRUE(ui_.boxes.empty());
  // The receive thread keeps running while the reader waits for the card.
  EXPECT_TRUE(dlg_.IsReading());
  // The reader sends the card as a frame of its own, which the receive thread takes.
  ASSERT_TRUE(WaitSwipes(2));
  EXPECT_EQ(EditText(Page::kIdTrack1Data),
            QStringLiteral("B4111111111111111^TEST/CARD^25121010000000000000"));
  EXPECT_EQ(EditText(Page::kIdTrack3Data), QStringLiteral("Blank error"));
  EXPECT_EQ(dlg_.m_lblStatus->text(), kReadOk);

  Click(Page::kIdCancelManualRead);
  EXPECT_EQ(model_->Cancels(), 1);
  // Cancelling clears the status and leaves the receive thread running.
  EXPECT_EQ(model_->Requests().back(), Bytes({0x00, 0x02, 0x3A, 0x00}));
  EXPECT_EQ(dlg_.m_lblStatus->text(), QString());
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(dlg_.IsReading());
}

TEST_F(SwipePageHidTest, ManualReadFailuresShowTheBoxAndRestartTheThread) {
  const struct {
    const char* name;
    int button;
    const char* caption;
    // Faults and knobs are replaced for each case, so one case's failure does not carry into the
    // next.
    sim::HidFaults faults;
    bool answerNo;
  } cases[] = {
      {"request not written", Page::kIdManualRead, "Manual read card", {.failWrite = true}, false},
      {"cancel refused", Page::kIdCancelManualRead, "Cancel manual read", {}, true},
      {"cancel unanswered", Page::kIdCancelManualRead, "Cancel manual read", {.silent = true}, false},
  };
  for (const auto& c : cases) {
    dev_->SetFaults(c.faults);
    sim::MsrModelKnobs knobs;
    knobs.answerNo = c.answerNo;
    model_->SetKnobs(knobs);
    ui_.boxes.clear();
    bool readingDuringBox = true;
    // Records whether the receive thread is running at the moment the box opens.
    ui_.onBox = [&] { readingDuringBox = dlg_.IsReading(); };
    Click(c.button);
    const QString failed = QString::fromLatin1(c.caption) + QStringLiteral(" command executed failed");
    ASSERT_EQ(ui_.boxes.size(), 1u) << c.name;
    EXPECT_EQ(ui_.boxes[0].text, failed) << c.name;
    EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error")) << c.name;
    EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error) << c.name;
    EXPECT_EQ(dlg_.m_lblStatus->text(), failed) << c.name;
    // The thread is stopped while the box is open and running again once it closes.
    EXPECT_FALSE(readingDuringBox) << c.name;
    EXPECT_TRUE(dlg_.IsReading()) << c.name;
  }
}

TEST_F(SwipePageTest, ManualReadNeedsAUsbReader) {
  // A serial reader: nothing is sent, the page says why.
  sim::PtyPeer peer(nullptr);
  const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(readerlink::IsNoDevice(h));
  dlg_.AdoptDevice(h, readerlink::ConnSerial);
  ASSERT_TRUE(dlg_.StartReadThread());
  // Both buttons refuse a serial reader with the same box and status text and leave the receive
  // thread running.
  for (int button : {int(Page::kIdManualRead), int(Page::kIdCancelManualRead)}) {
    ui_.boxes.clear();
    Click(button);
    ASSERT_EQ(ui_.boxes.size(), 1u) << button;
    EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("Manual read is available with a USB reader only."))
        << button;
    EXPECT_EQ(dlg_.m_lblStatus->text(), ui_.boxes[0].text) << button;
    EXPECT_TRUE(dlg_.IsReading()) << button;
  }
  ProcessFor(std::chrono::milliseconds(100));
  // After 100 ms the peer has received no byte.
  EXPECT_TRUE(peer.Received().empty());
  EXPECT_TRUE(dlg_.StopReadThread());
  // With the device closed the button falls back to the generic command failure.
  dlg_.CloseDevice();

  // No device at all: the command fails as any other.
  ui_.boxes.clear();
  Click(Page::kIdManualRead);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("Manual read card command executed failed"));
}

TEST_F(SwipePageTest, ShowsItsControlsAsTheyStart) {
  EXPECT_EQ(dlg_.m_tabMain->widget(Page::kTabIndex), static_cast<QWidget*>(&page()));
  int labels = 0;
  for (CLabel* l : page().findChildren<CLabel*>()) {
    ++labels;
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
    EXPECT_TRUE(l->objectName().startsWith(QLatin1String("ctl"))) << l->objectName().toStdString();
  }
  // Every label on the page is plain text and named with the ctl prefix, 42 in all.
  EXPECT_EQ(labels, 42);
  EXPECT_EQ(page().Label(Page::kIdSwipeCount)->font().pixelSize(), 16);
  EXPECT_EQ(page().Label(Page::kCounterIds[0][0])->TextColor(), Page::kBlue);
  EXPECT_EQ(page().Label(Page::kCounterIds[0][1])->TextColor(), Page::kRed);
  EXPECT_EQ(page().Label(Page::kDecodeMarkIds[0])->TextColor(), Page::kBlue);
  EXPECT_EQ(LabelText(Page::kIdSwipeCount), QStringLiteral("0"));
  EXPECT_EQ(Labels(Page::kRateIds), QStringList({"0.00", "0.00", "0.00"}));
  EXPECT_EQ(page().SentinelLabel(1235)->text(), QStringLiteral("%"));
  EXPECT_EQ(page().SentinelLabel(1243)->text(), QStringLiteral("+"));
  // This id has no sentinel label, so the lookup returns null.
  EXPECT_EQ(page().SentinelLabel(1253), nullptr);
  // Only the raw edit takes input; the track edits are read-only.
  for (int id : Page::kTrackDataIds) EXPECT_TRUE(Edit(id)->isReadOnly()) << id;
  EXPECT_FALSE(Edit(Page::kIdRawData)->isReadOnly());
  // Bits most significant first: 0xA5 gives 10100101.
  EXPECT_EQ(Page::ByteToBinString(0xA5), QStringLiteral("10100101"));
}

// In Simplified Chinese the page's own texts change; what the frames write reads the same in both languages.
TEST_F(SwipePageTest, ChineseTextsAndFrameTextsInBothLanguages) {
  COstrelDemoApp app;
  // Switches the language in the fixture's working directory; the dialog is built afterwards so
  // that it picks up the Chinese texts.
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  COstrelDemoDlg dlg;
  CHidTestDlg& p = *dlg.m_pageHidTest;
  const auto text = [&](int id) { return p.Control(id)->property("text").toString(); };
  EXPECT_EQ(text(Page::kIdCopyTrack3), QString::fromUtf8("拷贝三轨数据"));
  EXPECT_EQ(text(Page::kIdManualRead), QString::fromUtf8("手动读卡"));
  EXPECT_EQ(p.Control(Page::kIdRawGroup)->property("title").toString(), QString::fromUtf8("原始数据"));

  // Fed straight to the page of the Chinese dialog; the frame's texts and marks must match the
  // English ones.
  const Bytes frame = sim::BuildTracksFrame(
      {sim::TrackData{'B', {}}, sim::TrackData{'N', {}}, sim::TrackData{'Y', B("3")}}, kTrackFlagIso);
  p.OnTrackFrame(
      {dlg.ConnectionGeneration(), FrameKind::Tracks,
       QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()))});
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(p.Control(Page::kIdTrack1Data))->toPlainText(),
            QStringLiteral("Blank error"));
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(p.Control(Page::kIdTrack2Data))->toPlainText(),
            QStringLiteral("Lenght = 0"));
  EXPECT_EQ(dlg.m_lblStatus->text(), kReadOk);
  EXPECT_EQ(p.Label(Page::kDecodeMarkIds[0])->text(), QString::fromUtf8("√"));
  EXPECT_EQ(p.Label(Page::kDecodeMarkIds[1])->text(), QString::fromUtf8("×"));
}

}  // namespace
