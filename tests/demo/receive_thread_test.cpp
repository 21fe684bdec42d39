#include "demo/receive_thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "readerlink/clock.h"
#include "readerlink/command_frame.h"
#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"
#include "sim/hid_sim.h"
#include "sim/pty_peer.h"
#include "tests/demo/demo_test_support.h"

namespace {

using demotest::ProcessFor;
using demotest::ProcessUntil;
using demotest::ReaderFrame;
using readerlink::Bytes;

QByteArray Q(const Bytes& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), b.size());
}

// Everything the window hands on to its pages, in arrival order.
struct FrameLog {
  explicit FrameLog(COstrelDemoDlg& dlg) {
    for (auto sig : {&COstrelDemoDlg::TrackFrameReceived, &COstrelDemoDlg::IButtonFrameReceived,
                     &COstrelDemoDlg::NfcFrameReceived, &COstrelDemoDlg::PlainTextReceived})
      QObject::connect(&dlg, sig, &dlg, [this](const ReceivedFrame& f) { frames.push_back(f); });
  }
  bool WaitFor(std::size_t n) {
    return ProcessUntil([&] { return frames.size() >= n; });
  }
  std::vector<ReceivedFrame> frames;
};

class HidReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimHidDeviceConfig cfg;
    cfg.path = "sim://reader";
    cfg.inputLength = 9;  // frames span several reports
    cfg.outputLength = 9;
    reader_ = std::make_shared<demotest::AnsweringReader>();
    dev_ = hid_.platform().AddDevice(cfg, reader_);
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_.AdoptDevice(h, readerlink::ConnHid);
  }

  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  ScopedUiSeams scopedUi_{ui_};
  std::shared_ptr<demotest::AnsweringReader> reader_;
  std::shared_ptr<sim::SimHidDevice> dev_;
  COstrelDemoDlg dlg_;
};

TEST_F(HidReceiveTest, FramesReachThePageOfTheirKind) {
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  const struct {
    Bytes frame;
    FrameKind kind;
    int tab;
  } cases[] = {
      {ReaderFrame('A', 'Y', {0x01, 0, 0, 0, 'Y', 3, '1', '2', '3', 'Y', 0, 'Y', 0}), FrameKind::Tracks, 3},
      {ReaderFrame('a', 'Y', {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}), FrameKind::IButtonRead, 1},
      {ReaderFrame('F', 'Y', {0, 0, 0, 0, 'Y', 2, '4', '5'}), FrameKind::Track2, 3},
      {ReaderFrame('p', 0xF2, {'0', 0, 'Y', 0x44, 0x00, 0, 4, 1, 2, 3, 4, 0}), FrameKind::Nfc, 5},
      {ReaderFrame('b', 'Y', {0x01}), FrameKind::IButtonRemoved, 1},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    dev_->Inject(c.frame);
    ASSERT_TRUE(log.WaitFor(++n));
    EXPECT_EQ(log.frames.back().kind, c.kind);
    EXPECT_EQ(log.frames.back().bytes, Q(c.frame));
    EXPECT_EQ(dlg_.CurrentTab(), c.tab);
  }
  // Ignored frames reach nobody.
  dev_->Inject(ReaderFrame('A', 'N'));
  dev_->Inject(ReaderFrame('z', 'Y'));
  ProcessFor(std::chrono::milliseconds(300));
  EXPECT_EQ(log.frames.size(), n);
}

TEST_F(HidReceiveTest, StartAndStopRules) {
  EXPECT_TRUE(dlg_.StopReadThread());  // nothing runs: nothing to do
  ASSERT_TRUE(dlg_.StartReadThread());
  EXPECT_FALSE(dlg_.StartReadThread());  // one thread at a time
  EXPECT_TRUE(dlg_.IsReading());
  // The reader is silent: the stop still ends within one short read.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(dlg_.StopReadThread());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(dlg_.IsReading());
  EXPECT_TRUE(dlg_.StartReadThread());
  EXPECT_TRUE(dlg_.StopReadThread());
  dlg_.CloseDevice();
  EXPECT_FALSE(dlg_.StartReadThread());  // no device
  EXPECT_FALSE(dlg_.IsReading());
}

// A command run between stop and start gets its own reply, and card frames that came while the thread was
// stopped arrive after it started again: none taken by the wrong reader, none lost, none twice.
TEST_F(HidReceiveTest, CommandsBetweenStopAndStartKeepTheirReplies) {
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  const Bytes card = ReaderFrame('a', 'Y', {0xA1, 0xB2, 0xC3});
  int ok = 0;
  for (int i = 0; i < 5; ++i) {
    PageCommand cmd;
    cmd.caption = QStringLiteral("read parameter");
    cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType t) {
      const auto r = readerlink::RunCommand(h, t, readerlink::BuildCommandFrame({0x30}), 1000);
      dev_->Inject(card);  // a key put on the reader while the command ran
      return r;
    };
    ok += RunPageCommand(dlg_, &dlg_, cmd) == readerlink::ResultOk;
    ASSERT_TRUE(dlg_.IsReading());
    ASSERT_TRUE(log.WaitFor(static_cast<std::size_t>(i) + 1));
  }
  EXPECT_EQ(ok, 5);
  EXPECT_EQ(reader_->Requests(), 5);
  EXPECT_TRUE(ui_.boxes.empty());
  ProcessFor(std::chrono::milliseconds(300));
  ASSERT_EQ(log.frames.size(), 5u);
  for (const auto& f : log.frames) EXPECT_EQ(f.bytes, Q(card));
  // The last key came after the last command: the iButton page has the last word on the status line.
  EXPECT_EQ(dlg_.m_lblStatus->text(), QStringLiteral("iButton read card ok !!"));
}

TEST_F(HidReceiveTest, OversizedFrameIsDroppedAndTheNextOneRead) {
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  Bytes huge(0x0502, 0x55);
  huge[0] = 0x05;
  huge[1] = 0x00;
  huge[2] = 'A';
  huge[3] = 'Y';
  dev_->Inject(huge);
  ASSERT_TRUE(ProcessUntil([&] { return dev_->QueuedReports() == 0; }));
  const Bytes good = ReaderFrame('E', 'Y', {0, 0, 0, 0, 'Y', 1, '7'});
  dev_->Inject(good);
  ASSERT_TRUE(log.WaitFor(1));
  ProcessFor(std::chrono::milliseconds(200));
  ASSERT_EQ(log.frames.size(), 1u);
  EXPECT_EQ(log.frames[0].kind, FrameKind::Track1);
  EXPECT_EQ(log.frames[0].bytes, Q(good));
}

// A slow reader: the reports of one card frame come far apart. Each frame arrives whole, and the frame sent
// right after it is read as a frame of its own, not swallowed by a tail taken for a length header.
TEST_F(HidReceiveTest, FramesOfASlowReaderArriveWhole) {
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  const Bytes tracks =
      ReaderFrame('A', 'Y', {0x01, 0, 0, 0, 'Y', 3, '1', '2', '3', 'Y', 0, 'Y', 0});  // 3 reports
  const Bytes key = ReaderFrame('a', 'Y', {0x01, 0x02, 0x03, 0x04});
  std::size_t n = 0;
  for (const auto gap :
       {std::chrono::milliseconds(100), std::chrono::milliseconds(300), std::chrono::milliseconds(1000)}) {
    SCOPED_TRACE(gap.count());
    dev_->InjectPaced(tracks, gap);
    dev_->InjectAfter(3 * gap, key);  // one gap after the frame's last report
    ASSERT_TRUE(log.WaitFor(n += 2));
    EXPECT_EQ(log.frames[n - 2].kind, FrameKind::Tracks);
    EXPECT_EQ(log.frames[n - 2].bytes, Q(tracks));
    EXPECT_EQ(log.frames[n - 1].kind, FrameKind::IButtonRead);
    EXPECT_EQ(log.frames[n - 1].bytes, Q(key));
  }
  ProcessFor(std::chrono::milliseconds(200));
  EXPECT_EQ(log.frames.size(), n);
  EXPECT_TRUE(dlg_.StopReadThread());
}

// A stop that comes while the thread waits for the rest of a started frame ends the thread well before the
// wait for that report would run out.
TEST_F(HidReceiveTest, StopDuringAStartedFrameIsPrompt) {
  ASSERT_TRUE(dlg_.StartReadThread());
  const Bytes tracks = ReaderFrame('A', 'Y', {0x01, 0, 0, 0, 'Y', 3, '1', '2', '3', 'Y', 0, 'Y', 0});
  dev_->InjectReport(Bytes(tracks.begin(), tracks.begin() + 8));
  dev_->InjectAfter(std::chrono::seconds(10), Bytes(tracks.begin() + 8, tracks.end()));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (dev_->QueuedReports() > 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(dev_->QueuedReports(), 2u) << "the thread never took the frame's head";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(dlg_.StopReadThread());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kFrameReportWaitMs) * 2 / 3);
  EXPECT_FALSE(dlg_.IsReading());
}

// A frame of n bytes in all (L = n-2) whose payload is digits.
Bytes CardFrameOf(std::size_t n) {
  return ReaderFrame('A', 'Y', Bytes(n - 4, '5'));
}

// Whatever the reader is doing when the stop comes, the thread ends at once: idle, stalled inside a frame, or
// sending a frame whose reports keep coming, one the thread's buffer takes or one it refuses and drains. The
// frame cut by the stop reaches nobody. How long a stop takes is measured in bench/hid_receive_stop_bench
// (goal: 100 ms); here the bound is ten times that, still well below the report wait (1500 ms) or the rest of
// a frame that a stop which did not cut the wait short would sit out. The frames the buffer takes are sent
// without their last report, so however late the stop comes on a busy machine, no whole frame is there to
// post: a stop that waited for the frame instead would sit out the report wait for the missing report.
TEST_F(HidReceiveTest, StopEndsTheThreadPromptlyWhateverTheReaderSends) {
  using std::chrono::milliseconds;
  FrameLog log(dlg_);
  Bytes refusedAtItsHead = CardFrameOf(60002);
  refusedAtItsHead.resize(8 + 1500 * 8);  // the head and 1.5 s of its tail
  Bytes stalledHead = CardFrameOf(20);
  stalledHead.resize(8);
  Bytes lyingHead = CardFrameOf(1502);
  lyingHead.resize(5 * 8);
  // A frame without its last report.
  const auto withoutItsEnd = [](std::size_t n) {
    Bytes b = CardFrameOf(n);
    b.resize((b.size() - 1) / 8 * 8);
    return b;
  };
  const struct {
    const char* what;
    Bytes sent;                  // paced from the start, one 9-byte report per gap
    milliseconds gap;            // 0: sent is one report, and the rest of its frame never comes
    std::size_t readBeforeStop;  // reports the thread has taken when the stop comes
  } cases[] = {
      {"idle", {}, milliseconds(0), 0},
      {"stalled after the first report", stalledHead, milliseconds(0), 1},
      {"252-byte card frame, a report every 10 ms", withoutItsEnd(252), milliseconds(10), 5},
      {"1002-byte frame, a report every 10 ms", withoutItsEnd(1002), milliseconds(10), 20},
      {"2002-byte frame beyond the thread's buffer, a report every 10 ms", CardFrameOf(2002),
       milliseconds(10), 20},
      {"L = 60000, its tail a report every ms", refusedAtItsHead, milliseconds(1), 100},
      {"L = 1500, 4 more reports, then nothing: the drain waits at the frame's pace", lyingHead,
       milliseconds(10), 5},
  };
  int path = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A device of its own, so that the rest of one stream never reaches the next case.
    sim::SimHidDeviceConfig cfg = dev_->Config();
    cfg.path = "sim://stream" + std::to_string(path++);
    auto dev = hid_.platform().AddDevice(cfg, nullptr);
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_.AdoptDevice(h, readerlink::ConnHid);
    ASSERT_TRUE(dlg_.StartReadThread());
    if (c.sent.empty()) {
      std::this_thread::sleep_for(milliseconds(25));  // inside the pass's pause before its read
    } else {
      if (c.gap.count() == 0)
        dev->InjectReport(c.sent);  // the rest never comes
      else
        dev->InjectPaced(c.sent, c.gap);
      const std::size_t total = dev->QueuedReports();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (dev->QueuedReports() + c.readBeforeStop > total && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(milliseconds(1));
      ASSERT_LE(dev->QueuedReports() + c.readBeforeStop, total) << "the thread never read the frame";
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(dlg_.StopReadThread());
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    EXPECT_FALSE(dlg_.IsReading());
    hid_.platform().RemoveDevice(cfg.path);  // ends the stream
  }
  ProcessFor(milliseconds(100));
  EXPECT_TRUE(log.frames.empty());
}

// A card frame cut by a stop is dropped whole. Once its rest has come, the next command gets its own reply
// and the next card arrives whole.
TEST_F(HidReceiveTest, AFrameCutByAStopIsDroppedAndTheNextCommandStartsClean) {
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  const Bytes cut = CardFrameOf(252);  // 32 reports, 320 ms
  // Its first 5 reports, then the stop: the rest is sent only once the thread has taken them, so the stop
  // cuts the frame however late it comes on a busy machine.
  dev_->InjectPaced(Bytes(cut.begin(), cut.begin() + 5 * 8), std::chrono::milliseconds(10));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (dev_->QueuedReports() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(dev_->QueuedReports(), 0u) << "the thread never took the frame's head";
  ASSERT_TRUE(dlg_.StopReadThread());
  dev_->InjectPaced(Bytes(cut.begin() + 5 * 8, cut.end()), std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the rest of the frame comes

  PageCommand cmd;
  cmd.caption = QStringLiteral("read parameter");
  cmd.run = [](readerlink::DevHandle h, readerlink::ConnType t) {
    return readerlink::RunCommand(h, t, readerlink::BuildCommandFrame({0x30}), 1000);
  };
  EXPECT_EQ(RunPageCommand(dlg_, &dlg_, cmd), readerlink::ResultOk);
  EXPECT_EQ(reader_->Requests(), 1);
  EXPECT_TRUE(ui_.boxes.empty());
  ASSERT_TRUE(dlg_.IsReading());

  const Bytes key = ReaderFrame('a', 'Y', {0x01, 0x02, 0x03, 0x04});
  dev_->Inject(key);
  ASSERT_TRUE(log.WaitFor(1));
  ProcessFor(std::chrono::milliseconds(200));
  ASSERT_EQ(log.frames.size(), 1u);
  EXPECT_EQ(log.frames[0].bytes, Q(key));
  EXPECT_TRUE(dlg_.StopReadThread());
}

// A card frame is cut by a stop after about 7 of its reports, and the thread is started again at once, with
// or without a page command in between (stop, command, start, as a click does). The rest of the cut frame is
// never taken for a frame head: a key whose first report comes after that rest is delivered whole, and the
// command gets its own reply. The same when the stop cuts the drain of a frame the thread's buffer refuses.
TEST_F(HidReceiveTest, AFrameCutByAStopNeverCostsALaterCard) {
  using std::chrono::milliseconds;
  using SteadyClock = std::chrono::steady_clock;
  constexpr milliseconds kGap{10};
  const Bytes key = ReaderFrame('a', 'Y', {0x01, 0x02, 0x03, 0x04});
  const struct {
    const char* what;
    std::size_t frameBytes;
    bool command;        // a page command between stop and start
    milliseconds delay;  // from the start again to the key's first report, never before the rest has come
  } cases[] = {
      {"252-byte card frame, bare restart, key at 300 ms", 252, false, milliseconds(300)},
      {"252-byte card frame, bare restart, key at 900 ms", 252, false, milliseconds(900)},
      {"252-byte card frame, page command, key at 300 ms", 252, true, milliseconds(300)},
      {"252-byte card frame, page command, key at 1300 ms", 252, true, milliseconds(1300)},
      {"2002-byte frame the buffer refuses, bare restart, key right after it", 2002, false, milliseconds(0)},
  };
  FrameLog log(dlg_);
  std::size_t posted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dlg_.StartReadThread());
    const Bytes frame = CardFrameOf(c.frameBytes);
    // Its first 7 reports; the rest is sent once the stop has come, so the stop cuts the frame however late
    // it comes on a busy machine. The rest then reaches the command or the thread started again.
    const Bytes head(frame.begin(), frame.begin() + 7 * 8);
    const Bytes rest(frame.begin() + 7 * 8, frame.end());
    dev_->InjectPaced(head, kGap);
    const auto end = SteadyClock::now() + std::chrono::seconds(10);
    while (dev_->QueuedReports() > 0 && SteadyClock::now() < end)
      std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(dev_->QueuedReports(), 0u) << "the thread never took the frame's head";
    SteadyClock::time_point restEnd;  // when the rest's last report is due
    const auto sendTheRest = [&] {
      restEnd = SteadyClock::now() + kGap * static_cast<int>((rest.size() + 7) / 8 - 1);
      dev_->InjectPaced(rest, kGap);
    };
    const int requests = reader_->Requests();
    if (c.command) {
      PageCommand cmd;
      cmd.caption = QStringLiteral("read parameter");
      cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType t) {
        sendTheRest();
        return readerlink::RunCommand(h, t, readerlink::BuildCommandFrame({0x30}), 1000);
      };
      EXPECT_EQ(RunPageCommand(dlg_, &dlg_, cmd), readerlink::ResultOk);
      EXPECT_EQ(reader_->Requests(), requests + 1);
      EXPECT_TRUE(ui_.boxes.empty());
      ASSERT_TRUE(dlg_.IsReading());
    } else {
      ASSERT_TRUE(dlg_.StopReadThread());
      sendTheRest();
      ASSERT_TRUE(dlg_.StartReadThread());
    }
    const auto now = SteadyClock::now();
    const auto due = std::max(now + c.delay, restEnd + kGap);
    dev_->InjectAfter(std::chrono::ceil<milliseconds>(due - now), key);
    ASSERT_TRUE(log.WaitFor(posted + 1));
    ProcessFor(milliseconds(200));
    ASSERT_EQ(log.frames.size(), posted + 1) << "the cut frame or a piece of it was posted";
    EXPECT_EQ(log.frames.back().kind, FrameKind::IButtonRead);
    EXPECT_EQ(log.frames.back().bytes, Q(key));
    ++posted;
    EXPECT_EQ(dev_->QueuedReports(), 0u);
    ASSERT_TRUE(dlg_.StopReadThread());
  }
}

// A frame the thread refuses whose length is known (longer than its buffer, or too short to hold type and
// status) costs nothing beyond its own reports: a card that starts right after its last report is delivered.
TEST_F(HidReceiveTest, ARefusedFrameNeverCostsTheCardBehindIt) {
  using std::chrono::milliseconds;
  const Bytes key = ReaderFrame('a', 'Y', {0x0A, 0x0B, 0x0C});
  const struct {
    const char* what;
    Bytes frame;
    milliseconds gap;  // between its reports; the key follows one gap after the last
  } cases[] = {
      {"1202 bytes, all at once", CardFrameOf(1202), milliseconds(0)},
      {"2002 bytes, a report every 10 ms: longer than one drain", CardFrameOf(2002), milliseconds(10)},
      {"L = 1", {0x00, 0x01, 'A'}, milliseconds(0)},
      {"L = 0", {0x00, 0x00}, milliseconds(0)},
  };
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  std::size_t posted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t reports = (c.frame.size() + 7) / 8;
    dev_->InjectPaced(c.frame, c.gap);
    dev_->InjectAfter(c.gap * static_cast<int>(reports), key);
    ASSERT_TRUE(log.WaitFor(posted + 1));
    ProcessFor(milliseconds(200));
    ASSERT_EQ(log.frames.size(), ++posted);
    EXPECT_EQ(log.frames.back().bytes, Q(key));
    EXPECT_EQ(dev_->QueuedReports(), 0u);
  }
  EXPECT_TRUE(dlg_.StopReadThread());
}

// Bad bytes that stop coming hold up the keys behind them one report wait at most: the rest of a frame cut by
// a stop that never comes, a head that lies about its length (refused: longer than the thread's buffer), and
// a read that meets bytes reading as a length the buffer takes. A key put on while a rest is still expected
// cannot be told from it, so the first may be lost; every later one arrives whole, at 400 and 1000 ms
// spacing alike. The bad bytes come a report every 10 ms.
TEST_F(HidReceiveTest, KeysAfterBadBytesThatStopAreDelivered) {
  using std::chrono::milliseconds;
  constexpr milliseconds kGap{10};
  constexpr int kKeys = 8;
  const auto firstReports = [](const Bytes& frame, std::size_t n) {
    return Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(8 * n));
  };
  const struct {
    const char* what;
    Bytes bad;
    bool cutByAStop;  // the thread takes bad, is stopped and started again
    milliseconds spacing;
  } cases[] = {
      {"the rest of a cut 252-byte frame never comes, keys 400 ms apart", firstReports(CardFrameOf(252), 3),
       true, milliseconds(400)},
      {"the rest of a cut 252-byte frame never comes, keys 1000 ms apart", firstReports(CardFrameOf(252), 3),
       true, milliseconds(1000)},
      {"a head announcing 1500 bytes, then 4 reports", firstReports(CardFrameOf(1502), 5), false,
       milliseconds(400)},
      {"bytes reading as a length of 600, then 4 reports",
       firstReports(ReaderFrame(0x35, 0x35, Bytes(598, 0x35)), 5), false, milliseconds(400)},
  };
  FrameLog log(dlg_);
  std::size_t posted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dlg_.StartReadThread());
    dev_->InjectPaced(c.bad, kGap);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dev_->QueuedReports() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(dev_->QueuedReports(), 0u) << "the thread never took the bad bytes";
    if (c.cutByAStop) {
      ASSERT_TRUE(dlg_.StopReadThread());
      ASSERT_TRUE(dlg_.StartReadThread());
    }
    // Two-report keys, the first 100 ms after the last bad report.
    std::vector<Bytes> keys;
    for (int i = 0; i < kKeys; ++i) {
      keys.push_back(ReaderFrame('a', 'Y', {static_cast<std::uint8_t>(i), 2, 3, 4, 5, 6, 7, 8}));
      dev_->InjectAfter(milliseconds(100) + c.spacing * i, keys.back());
    }
    // The last key comes long after every rest rule has let go: it always arrives.
    ProcessUntil([&] { return log.frames.size() > posted && log.frames.back().bytes == Q(keys.back()); },
                 c.spacing * kKeys + std::chrono::seconds(10));
    ProcessFor(milliseconds(100));
    const std::vector<ReceivedFrame> got(log.frames.begin() + static_cast<std::ptrdiff_t>(posted),
                                         log.frames.end());
    posted = log.frames.size();
    EXPECT_GE(got.size(), static_cast<std::size_t>(kKeys - 1)) << "keys were taken for the bad bytes' rest";
    // Whole keys only, in order, none twice.
    std::size_t next = 0;
    for (const auto& f : got) {
      while (next < keys.size() && f.bytes != Q(keys[next])) ++next;
      EXPECT_LT(next, keys.size()) << "not one of the keys, or out of order: "
                                   << f.bytes.toHex().toStdString();
      ++next;
    }
    EXPECT_EQ(dev_->QueuedReports(), 0u);
    ASSERT_TRUE(dlg_.StopReadThread());
  }
}

// A page command after a stop cut the frame of a slow reader (reports 100-1400 ms apart) waits for the rest
// one report wait at most, then runs its own exchange: it gets its reply when the rest has passed by then, or
// fails with its usual message, and never waits for the rest report by report. The thread started again
// drops what is left of the rest, and a key after it arrives whole. One test a pace, so that the slowest
// stays far from the time limit on a busy machine.
class HidReceiveSlowCutTest : public HidReceiveTest, public ::testing::WithParamInterface<int> {};

TEST_P(HidReceiveSlowCutTest, ACommandAfterASlowFrameWasCutWaitsOneReportWaitAtMost) {
  using std::chrono::milliseconds;
  using SteadyClock = std::chrono::steady_clock;
  const milliseconds gap(GetParam());
  const Bytes frame = CardFrameOf(252);
  const Bytes key = ReaderFrame('a', 'Y', {0x0D, 0x0E, 0x0F});
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  // Three reports at its pace, taken by the thread; twelve more of its rest once the command has stopped the
  // thread, then nothing.
  dev_->InjectPaced(Bytes(frame.begin(), frame.begin() + 24), gap);
  const auto end = SteadyClock::now() + std::chrono::seconds(10);
  while (dev_->QueuedReports() > 0 && SteadyClock::now() < end) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_EQ(dev_->QueuedReports(), 0u) << "the thread never took the frame's head";
  SteadyClock::time_point restEnd;
  SteadyClock::duration took{};
  PageCommand cmd;
  cmd.caption = QStringLiteral("read parameter");
  cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType t) {
    dev_->InjectPaced(Bytes(frame.begin() + 24, frame.begin() + 120), gap);
    restEnd = SteadyClock::now() + 11 * gap;
    const auto start = SteadyClock::now();
    const auto r = readerlink::RunCommand(h, t, readerlink::BuildCommandFrame({0x30}), 1000);
    took = SteadyClock::now() - start;
    return r;
  };
  const auto r = RunPageCommand(dlg_, &dlg_, cmd);
  // One report wait (1500 ms) for the rest, and room for a busy machine; the rest lasts 11 gaps, which at
  // 400 ms and more is far beyond the bound.
  EXPECT_LT(took, milliseconds(4000));
  if (gap == milliseconds(100)) {
    EXPECT_EQ(r, readerlink::ResultOk) << "the rest had passed within one report wait";
  }
  if (r == readerlink::ResultOk) {
    EXPECT_TRUE(ui_.boxes.empty());
  } else {
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("read parameter command executed failed"));
  }
  ASSERT_TRUE(dlg_.IsReading());
  const auto now = SteadyClock::now();
  dev_->InjectAfter(std::chrono::ceil<milliseconds>(std::max(now, restEnd) - now) + milliseconds(1600), key);
  ASSERT_TRUE(ProcessUntil([&] { return !log.frames.empty(); }, std::chrono::seconds(40)));
  ProcessFor(milliseconds(200));
  ASSERT_EQ(log.frames.size(), 1u) << "a piece of the cut frame was posted";
  EXPECT_EQ(log.frames.back().bytes, Q(key));
  EXPECT_EQ(dev_->QueuedReports(), 0u);
  ASSERT_TRUE(dlg_.StopReadThread());
}

INSTANTIATE_TEST_SUITE_P(ReportsApart, HidReceiveSlowCutTest, ::testing::Values(100, 400, 1000, 1400),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "ms";
                         });

TEST_F(HidReceiveTest, FramesOfAClosedConnectionAreDropped) {
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  dev_->Inject(ReaderFrame('A', 'Y'));
  // Wait until the thread has taken the frame but do not let the window see it yet.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (dev_->QueuedReports() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(dlg_.StopReadThread());  // after the join, its event is queued
  dlg_.CloseDevice();
  ProcessFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(log.frames.empty());
}

// A driver that hangs in a read: every pause of a thread other than the UI thread (the receive thread's pause
// before its read) blocks until the test releases it, so a stop cannot end in time.
class StuckReadClock : public readerlink::Clock {
 public:
  void Pause(std::chrono::milliseconds d) override {
    if (std::this_thread::get_id() == ui_) return Clock::Pause(d);
    std::unique_lock lock(m_);
    ++entries_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_; });
  }
  // How many reads have hung so far (one per receive thread while not released).
  int Entries() {
    std::lock_guard lock(m_);
    return entries_;
  }
  bool WaitEntered() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return entries_ > 0; });
  }
  void Release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  const std::thread::id ui_ = std::this_thread::get_id();
  std::mutex m_;
  std::condition_variable cv_;
  int entries_ = 0;
  bool released_ = false;
};

// A receive thread that will not stop keeps the page from sending: its read could take the reply. No second
// thread is started next to it, and once it ends the next command runs normally.
TEST_F(HidReceiveTest, NoCommandWhileTheThreadWillNotStop) {
  StuckReadClock clock;
  readerlink::ScopedClock scopedClock(clock);
  ASSERT_TRUE(dlg_.StartReadThread());
  ASSERT_TRUE(clock.WaitEntered());

  int runs = 0;
  PageCommand cmd;
  cmd.caption = QStringLiteral("read parameter");
  cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType t) {
    ++runs;
    return readerlink::RunCommand(h, t, readerlink::BuildCommandFrame({0x30}), 1000);
  };
  dlg_.SetStopBound(std::chrono::milliseconds(100));
  EXPECT_EQ(RunPageCommand(dlg_, &dlg_, cmd), readerlink::ResultFailed);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(reader_->Requests(), 0);
  EXPECT_TRUE(dev_->WrittenReports().empty());
  const QString failed = QStringLiteral("read parameter command executed failed");
  EXPECT_EQ(dlg_.m_lblStatus->text(), failed);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, failed);
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  EXPECT_TRUE(dlg_.IsReading());
  EXPECT_FALSE(dlg_.StartReadThread());
  ProcessFor(std::chrono::milliseconds(200));
  EXPECT_EQ(clock.Entries(), 1);  // still the one thread: none was started beside it

  dlg_.SetStopBound(kStopBound);
  clock.Release();
  EXPECT_EQ(RunPageCommand(dlg_, &dlg_, cmd), readerlink::ResultOk);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(reader_->Requests(), 1);
  EXPECT_TRUE(dlg_.IsReading());
  EXPECT_TRUE(dlg_.StopReadThread());
}

// The page command pattern's outcomes.
TEST_F(HidReceiveTest, PageCommandOutcomes) {
  PageCommand cmd;
  cmd.caption = QStringLiteral("set parameter");
  cmd.run = [](readerlink::DevHandle h, readerlink::ConnType t) {
    return readerlink::RunCommand(h, t, readerlink::BuildCommandFrame({0x31}), 300);
  };
  const QString failed = QStringLiteral("set parameter command executed failed");

  // A failed check: nothing is sent, the thread was stopped for the check and runs again.
  ASSERT_TRUE(dlg_.StartReadThread());
  bool readingDuringCheck = true;
  PageCommand checked = cmd;
  checked.check = [&] {
    readingDuringCheck = dlg_.IsReading();
    return false;
  };
  EXPECT_EQ(RunPageCommand(dlg_, &dlg_, checked), readerlink::ResultBadParam);
  EXPECT_FALSE(readingDuringCheck);
  EXPECT_TRUE(dlg_.IsReading());
  EXPECT_EQ(reader_->Requests(), 0);
  EXPECT_TRUE(dev_->WrittenReports().empty());

  // No reply in time: failure text, error box while the thread is stopped, thread running again.
  reader_->SetMode(demotest::AnsweringReader::Mode::Silent);
  bool readingDuringBox = true;
  ui_.onBox = [&] { readingDuringBox = dlg_.IsReading(); };
  EXPECT_EQ(RunPageCommand(dlg_, &dlg_, cmd), readerlink::ResultFailed);
  EXPECT_EQ(dlg_.m_lblStatus->text(), failed);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, failed);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  EXPECT_FALSE(readingDuringBox);
  EXPECT_TRUE(dlg_.IsReading());

  // A 'N' reply is a failure too.
  reader_->SetMode(demotest::AnsweringReader::Mode::No);
  EXPECT_EQ(RunPageCommand(dlg_, &dlg_, cmd), readerlink::ResultFailed);
  EXPECT_EQ(ui_.boxes.size(), 2u);

  // No device: the command refuses the handle; failure text and box, the thread neither stopped nor started.
  ASSERT_TRUE(dlg_.StopReadThread());
  dlg_.CloseDevice();
  ui_.boxes.clear();
  const int requests = reader_->Requests();
  EXPECT_EQ(RunPageCommand(dlg_, &dlg_, cmd), readerlink::ResultBadParam);
  EXPECT_EQ(dlg_.m_lblStatus->text(), failed);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, failed);
  EXPECT_FALSE(dlg_.IsReading());
  EXPECT_EQ(reader_->Requests(), requests);
}

class SerialReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto h = readerlink::OpenComPort(peer_.SlavePath().c_str(), 9600);
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_.AdoptDevice(h, readerlink::ConnSerial);
  }

  demotest::ScopedCurrentDir cwd_;
  sim::PtyPeer peer_{nullptr};
  COstrelDemoDlg dlg_;
};

TEST_F(SerialReceiveTest, MessagesEndAtAQuietGap) {
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());

  const std::string text = "%B123?;456?";
  peer_.WriteToHost(Bytes(text.begin(), text.end()));
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.frames[0].kind, FrameKind::PlainText);
  EXPECT_EQ(log.frames[0].bytes, QByteArray::fromStdString(text));

  const Bytes key = ReaderFrame('a', 'Y', {0x11, 0x22, 0x33});
  peer_.WriteToHost(key);
  ASSERT_TRUE(log.WaitFor(2));
  EXPECT_EQ(log.frames[1].kind, FrameKind::IButtonRead);
  EXPECT_EQ(log.frames[1].bytes, Q(key));
  EXPECT_EQ(dlg_.CurrentTab(), 1);

  // Card text ends at its first zero byte.
  peer_.WriteToHost(Bytes{'a', 'b', 0, 'c'});
  ASSERT_TRUE(log.WaitFor(3));
  EXPECT_EQ(log.frames[2].bytes, QByteArray("ab"));

  // More than the bound is dropped up to the next gap; the next message is read.
  peer_.WriteToHost(Bytes(1500, 'x'));
  ProcessFor(std::chrono::milliseconds(400));
  peer_.WriteToHost(Bytes{'o', 'k'});
  ASSERT_TRUE(log.WaitFor(4));
  ProcessFor(std::chrono::milliseconds(200));
  ASSERT_EQ(log.frames.size(), 4u);
  EXPECT_EQ(log.frames[3].bytes, QByteArray("ok"));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(dlg_.StopReadThread());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// Bytes that come while the thread is stopped wait on the line and are read after the start.
TEST_F(SerialReceiveTest, NothingLostWhileStopped) {
  FrameLog log(dlg_);
  ASSERT_TRUE(dlg_.StartReadThread());
  ASSERT_TRUE(dlg_.StopReadThread());
  const Bytes tracks = ReaderFrame('A', 'Y', {1, 2, 3});
  peer_.WriteToHost(tracks);
  ProcessFor(std::chrono::milliseconds(150));
  EXPECT_TRUE(log.frames.empty());
  ASSERT_TRUE(dlg_.StartReadThread());
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.frames[0].kind, FrameKind::Tracks);
  EXPECT_EQ(log.frames[0].bytes, Q(tracks));
}

// Card text at 2 ms a byte, 300 bytes, begun on the line. Returns once the receive thread has taken part of
// it (the text still arriving), the count of bytes on the line before it, or fails when the text ended first.
::testing::AssertionResult SendTextUntilTaken(sim::PtyPeer& peer, readerlink::DevHandle h, const Bytes& text,
                                              std::size_t& before) {
  before = peer.SentToHost();
  peer.WriteToHostPaced(text, std::chrono::milliseconds(2));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Taken: on the line and no longer queued. A few bytes may still be on their way through the pty.
  while (peer.SentToHost() - before < readerlink::ComGetQueued(h) + std::size_t{16} &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (peer.SentToHost() - before >= text.size())
    return ::testing::AssertionFailure() << "the text ended first";
  return ::testing::AssertionSuccess();
}

Bytes CardText(std::size_t n) {
  Bytes t(n, '7');
  t[0] = '%';
  t[1] = 'B';
  t[n - 1] = '?';
  return t;
}

// A stop cuts a card text that is still arriving: the thread started again, or a page command run between
// stop and start, drops what is left of it until the line is quiet. No part of it is posted, the command gets
// its own reply, and a card text after it is posted whole.
TEST(SerialCutTextTest, ACardTextCutByAStopIsNeverPostedInPart) {
  using std::chrono::milliseconds;
  for (const bool command : {false, true}) {
    SCOPED_TRACE(command ? "page command" : "bare restart");
    demotest::ScopedCurrentDir cwd;
    RecordingUiSeams ui;
    ScopedUiSeams scopedUi(ui);
    auto reader = std::make_shared<demotest::AnsweringReader>();
    sim::PtyPeer peer(reader);
    COstrelDemoDlg dlg;
    const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg.AdoptDevice(h, readerlink::ConnSerial);
    FrameLog log(dlg);
    ASSERT_TRUE(dlg.StartReadThread());

    const Bytes text = CardText(300);
    std::size_t before = 0;
    ASSERT_TRUE(SendTextUntilTaken(peer, h, text, before));
    if (command) {
      PageCommand cmd;
      cmd.caption = QStringLiteral("read parameter");
      cmd.run = [&](readerlink::DevHandle dh, readerlink::ConnType t) {
        EXPECT_LT(peer.SentToHost() - before, text.size()) << "the stop came after the whole text";
        return readerlink::RunCommand(dh, t, readerlink::BuildCommandFrame({0x30}), 1000);
      };
      EXPECT_EQ(RunPageCommand(dlg, &dlg, cmd), readerlink::ResultOk);
      EXPECT_EQ(reader->Requests(), 1);
      EXPECT_TRUE(ui.boxes.empty());
      ASSERT_TRUE(dlg.IsReading());
    } else {
      ASSERT_TRUE(dlg.StopReadThread());
      EXPECT_LT(peer.SentToHost() - before, text.size()) << "the stop came after the whole text";
      ASSERT_TRUE(dlg.StartReadThread());
    }
    ASSERT_TRUE(ProcessUntil([&] { return peer.SentToHost() - before >= text.size(); }));
    ProcessFor(milliseconds(300));
    const Bytes card = CardText(40);
    peer.WriteToHost(card);
    ASSERT_TRUE(log.WaitFor(1));
    ProcessFor(milliseconds(200));
    ASSERT_EQ(log.frames.size(), 1u) << "a part of the cut text was posted";
    EXPECT_EQ(log.frames[0].bytes, Q(card));
    EXPECT_TRUE(dlg.StopReadThread());
  }
}

// A cut text whose line never goes quiet: the thread started again waits for it one report wait at most and
// still answers a stop at once; a command waits the shorter of its own reply wait and one report wait.
TEST(SerialCutTextTest, TheWaitForTheRestOfACutTextIsBounded) {
  using std::chrono::milliseconds;
  using SteadyClock = std::chrono::steady_clock;
  demotest::ScopedCurrentDir cwd;
  RecordingUiSeams ui;
  ScopedUiSeams scopedUi(ui);
  sim::PtyPeer peer(std::make_shared<demotest::AnsweringReader>());
  COstrelDemoDlg dlg;
  const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(readerlink::IsNoDevice(h));
  dlg.AdoptDevice(h, readerlink::ConnSerial);
  ASSERT_TRUE(dlg.StartReadThread());
  const Bytes endless = CardText(3000);  // 6 s: far beyond every bound below
  std::size_t before = 0;
  ASSERT_TRUE(SendTextUntilTaken(peer, h, endless, before));
  ASSERT_TRUE(dlg.StopReadThread());
  ASSERT_TRUE(dlg.StartReadThread());
  std::this_thread::sleep_for(milliseconds(100));  // inside the wait for the line to go quiet
  auto start = SteadyClock::now();
  ASSERT_TRUE(dlg.StopReadThread());
  EXPECT_LT(SteadyClock::now() - start, milliseconds(1000));

  PageCommand cmd;
  cmd.caption = QStringLiteral("read parameter");
  cmd.run = [&](readerlink::DevHandle dh, readerlink::ConnType t) {
    return readerlink::RunCommand(dh, t, readerlink::BuildCommandFrame({0x30}), 300);
  };
  start = SteadyClock::now();
  RunPageCommand(dlg, &dlg, cmd);
  // Its reply wait (300 ms) for the rest and 300 ms for the reply; the bound leaves room for a busy machine
  // and is still far below the rest of the text.
  EXPECT_LT(SteadyClock::now() - start, milliseconds(3000));
  EXPECT_LT(peer.SentToHost() - before, endless.size()) << "the text ended before the command";
  EXPECT_TRUE(dlg.StopReadThread());
}

// The same over a serial link: the command's reply is not taken for card text, and a key put on while the
// command ran is read once the thread runs again.
TEST(SerialCommandTest, CommandsBetweenStopAndStartKeepTheirReplies) {
  demotest::ScopedCurrentDir cwd;
  RecordingUiSeams ui;
  ScopedUiSeams scopedUi(ui);
  auto reader = std::make_shared<demotest::AnsweringReader>();
  sim::PtyPeer peer(reader);
  COstrelDemoDlg dlg;
  const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(readerlink::IsNoDevice(h));
  dlg.AdoptDevice(h, readerlink::ConnSerial);
  FrameLog log(dlg);
  ASSERT_TRUE(dlg.StartReadThread());

  const Bytes key = ReaderFrame('a', 'Y', {0x0A, 0x0B, 0x0C});
  for (int i = 0; i < 3; ++i) {
    PageCommand cmd;
    cmd.caption = QStringLiteral("read parameter");
    cmd.run = [&](readerlink::DevHandle dh, readerlink::ConnType t) {
      const auto r = readerlink::RunCommand(dh, t, readerlink::BuildCommandFrame({0x30}), 1000);
      peer.WriteToHost(key);
      return r;
    };
    EXPECT_EQ(RunPageCommand(dlg, &dlg, cmd), readerlink::ResultOk) << i;
    ASSERT_TRUE(dlg.IsReading());
    ASSERT_TRUE(log.WaitFor(static_cast<std::size_t>(i) + 1)) << i;
  }
  ProcessFor(std::chrono::milliseconds(200));
  EXPECT_EQ(reader->Requests(), 3);
  EXPECT_TRUE(ui.boxes.empty());
  ASSERT_EQ(log.frames.size(), 3u);
  for (const auto& f : log.frames) {
    EXPECT_EQ(f.kind, FrameKind::IButtonRead);
    EXPECT_EQ(f.bytes, Q(key));
  }
  EXPECT_TRUE(dlg.StopReadThread());
}

}  // namespace
