#include "readerlink/hid_transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "readerlink/clock.h"
#include "readerlink/links.h"
#include "readerlink/log.h"
#include "readerlink/serial_port.h"
#include "sim/echo_model.h"
#include "sim/hid_sim.h"
#include "sim/pty_peer.h"

using namespace readerlink;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kVid = 0x1111;
constexpr std::uint16_t kPid = 0x2222;

// A request of n bytes: BE16 N = n-2, command byte 0x40, then parameters 1, 2, 3 ...
Bytes Request(std::size_t n) {
  Bytes r(n);
  r[0] = static_cast<std::uint8_t>((n - 2) >> 8);
  r[1] = static_cast<std::uint8_t>(n - 2);
  r[2] = 0x40;
  for (std::size_t i = 3; i < n; ++i) r[i] = static_cast<std::uint8_t>(i - 2);
  return r;
}

// A reply or reader frame with L = n-2: BE16 L, echo/type, 'Y', then data bytes 0x10, 0x11 ...
Bytes Frame(std::size_t n, std::uint8_t head = 0x40) {
  Bytes f(n);
  f[0] = static_cast<std::uint8_t>((n - 2) >> 8);
  f[1] = static_cast<std::uint8_t>(n - 2);
  f[2] = head;
  f[3] = 'Y';
  for (std::size_t i = 4; i < n; ++i) f[i] = static_cast<std::uint8_t>(0x10 + i);
  return f;
}

// Runs card receives one after another, as the receive thread does, for d at most or until it has taken the
// frame `last`, and returns the frames taken.
std::vector<Bytes> ReceiveFor(DevHandle h, CardWait wait, std::chrono::milliseconds d, const Bytes& last) {
  std::vector<Bytes> frames;
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end && (frames.empty() || frames.back() != last)) {
    Bytes buf(1024);
    int len = 0;
    if (RecvCardData(h, ConnHid, buf, &len, wait) == ResultOk)
      frames.emplace_back(buf.begin(), buf.begin() + len);
  }
  return frames;
}

// A reader model that resets itself (leaving the bus) when it receives command 0x99, and answers command 0x98
// before it resets, as a reader does that restarts into its boot loader.
class ResettingModel : public sim::ReaderModel {
 public:
  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    if (pending.size() < 3) return 0;
    if (pending[2] != 0x99) host.Send(sim::EchoModel::OkReply(pending[2]));
    if (pending[2] == 0x99 || pending[2] == 0x98) host.Reset(500ms);
    return 3;
  }
};

class HidTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("hid_transport_test_" + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::create_directories(dir_);
    SetLogEnabled(true);
    SetLogFile((dir_ / "test.log").c_str());
  }
  void TearDown() override {
    for (DevHandle h : handles_) CloseHidDevice(h);
    SetLogEnabled(false);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::shared_ptr<sim::SimHidDevice> AddReader(int r, int i, std::shared_ptr<sim::ReaderModel> model,
                                               const std::string& path = "/dev/hidraw-sim0") {
    sim::SimHidDeviceConfig c;
    c.path = path;
    c.vendorId = kVid;
    c.productId = kPid;
    c.outputLength = r;
    c.inputLength = i;
    return sim_.platform().AddDevice(c, std::move(model));
  }
  DevHandle Open(const std::string& path = "/dev/hidraw-sim0") {
    DevHandle h = OpenHidDevice(path.c_str());
    if (!IsNoDevice(h)) handles_.push_back(h);
    return h;
  }
  std::string Log() const {
    std::ifstream in(dir_ / "test.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  sim::ScopedSimHid sim_;
  NoPauseClock clock_;
  ScopedClock scopedClock_{clock_};
  std::filesystem::path dir_;
  std::vector<DevHandle> handles_;
};

// ---- output reports -------------------------------------------------------------------------------------

TEST_F(HidTransportTest, RequestsAreLaidOutInZeroPaddedReports) {
  struct Case {
    std::size_t n;
    int r;
    std::size_t reports;
  };
  const Case cases[] = {{3, 65, 1}, {3, 9, 1},   {8, 9, 1},   {9, 9, 2},  {42, 9, 6},
                        {59, 9, 8}, {42, 65, 1}, {64, 65, 1}, {65, 65, 2}};
  int path = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " R=" + std::to_string(c.r));
    auto model = std::make_shared<sim::EchoModel>();
    const std::string p = "/dev/hidraw-layout" + std::to_string(path++);
    auto dev = AddReader(c.r, 65, model, p);
    DevHandle h = Open(p);
    const Bytes req = Request(c.n);

    Bytes reply(30);
    int replyLen = 0;
    ASSERT_EQ(HidExchange(h, req, reply, &replyLen, 200), ResultOk);
    ASSERT_EQ(SendHidCmd(h, req, 200), ResultOk);

    auto written = dev->WrittenReports();
    ASSERT_EQ(written.size(), 2 * c.reports);  // the exchange, then the raw send: the same layout
    Bytes expected = req;
    expected.resize(c.reports * (c.r - 1), 0);
    for (std::size_t pass = 0; pass < 2; ++pass) {
      Bytes payload;
      for (std::size_t k = 0; k < c.reports; ++k) {
        const Bytes& report = written[pass * c.reports + k];
        ASSERT_EQ(report.size(), static_cast<std::size_t>(c.r));
        EXPECT_EQ(report[0], 0);
        payload.insert(payload.end(), report.begin() + 1, report.end());
      }
      EXPECT_EQ(payload, expected);
    }
    EXPECT_EQ(dev->BadReports(), 0);
    ASSERT_EQ(model->Requests().size(), 2u);
    EXPECT_EQ(model->Requests()[0], req);
  }
}

TEST_F(HidTransportTest, ShortRequestGoldenReports) {
  const Bytes req{0x00, 0x01, 0x40};
  Bytes golden65(65, 0);
  golden65[2] = 0x01;
  golden65[3] = 0x40;
  const std::pair<int, Bytes> cases[] = {{9, {0x00, 0x00, 0x01, 0x40, 0, 0, 0, 0, 0}}, {65, golden65}};
  for (const auto& [r, golden] : cases) {
    SCOPED_TRACE("R=" + std::to_string(r));
    const std::string p = "/dev/hidraw-golden" + std::to_string(r);
    auto dev = AddReader(r, 65, std::make_shared<sim::EchoModel>(), p);
    Bytes reply(30);
    int replyLen = 0;
    ASSERT_EQ(HidExchange(Open(p), req, reply, &replyLen, 200), ResultOk);
    EXPECT_EQ(dev->WrittenReports(), std::vector<Bytes>{golden});
    EXPECT_EQ(replyLen, 4);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x00, 0x02, 0x40, 'Y'}));
  }
}

TEST_F(HidTransportTest, UnsupportedOutputLengthIsRefusedWithoutSending) {
  auto dev = AddReader(33, 65, std::make_shared<sim::EchoModel>());
  DevHandle h = Open();
  ASSERT_FALSE(IsNoDevice(h));
  const Bytes req{0x00, 0x01, 0x40};
  Bytes reply(30);
  int replyLen = -7;
  EXPECT_EQ(HidExchange(h, req, reply, &replyLen, 100), ResultFailed);
  EXPECT_EQ(replyLen, -7);
  EXPECT_EQ(SendHidCmd(h, req, 100), ResultFailed);
  EXPECT_TRUE(dev->WrittenReports().empty());
  const std::string log = Log();
  EXPECT_NE(log.find("HidExchange() output report length 33 is not supported"), std::string::npos);
  EXPECT_NE(log.find("SendHidCmd() output report length 33 is not supported"), std::string::npos);
  EXPECT_EQ(log.find("TX: "), std::string::npos);
}

// ---- input reports ---------------------------------------------------------------------------------------

TEST_F(HidTransportTest, ReplyIsGatheredFromInputReports) {
  struct Case {
    int i;
    Bytes replyBytes;  // what the reader sends (split into reports of I-1 bytes by the sim)
    int replyLen;      // L+2
  };
  Bytes shortWithTrail{0x00, 0x02, 0x40, 'Y', 0xAA, 0xBB, 0xCC};  // bytes after L+2 in the same report
  const Case cases[] = {
      {65, Frame(60), 60},                      // 00 3A: one report
      {9, Frame(60), 60},                       // eight reports
      {65, shortWithTrail, 4},                  // L = 2: echo and status only, the rest ignored
      {9, Frame(8), 8},                         // exactly one report
      {9, Frame(9), 9},                         // one byte into a second report
      {65, Frame(kHidMaxFrame), kHidMaxFrame},  // the reassembly bound itself
  };
  int path = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("I=" + std::to_string(c.i) + " len=" + std::to_string(c.replyLen));
    const std::string p = "/dev/hidraw-in" + std::to_string(path++);
    auto dev = AddReader(9, c.i, std::make_shared<sim::EchoModel>(c.replyBytes), p);
    DevHandle h = Open(p);
    Bytes reply(kHidMaxFrame + 1, 0xEE);
    int replyLen = 0;
    ASSERT_EQ(HidExchange(h, Request(3), reply, &replyLen, 200), ResultOk);
    ASSERT_EQ(replyLen, c.replyLen);
    EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + replyLen, c.replyBytes.begin()));
    EXPECT_EQ(reply[replyLen], 0xEE) << "nothing beyond the frame is written";
    EXPECT_EQ(dev->QueuedReports(), 0u) << "every report of the frame was read";
  }
}

TEST_F(HidTransportTest, CardFrameIsGatheredFromUnsolicitedReports) {
  auto dev = AddReader(9, 9, nullptr);
  DevHandle h = Open();
  const Bytes frame = Frame(60, 'A');
  dev->Inject(frame);
  dev->Inject(Frame(12, 'E'));
  Bytes buf(1024);
  int len = 0;
  ASSERT_EQ(RecvCardData(h, ConnHid, buf, &len, 500), ResultOk);
  ASSERT_EQ(len, 60);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buf.begin()));
  // The second frame starts at a report of its own and is read whole by the next call.
  ASSERT_EQ(RecvCardData(h, ConnHid, buf, &len, 500), ResultOk);
  EXPECT_EQ(len, 12);
  EXPECT_EQ(buf[2], 'E');
}

TEST_F(HidTransportTest, ReceiveThreadGetsFrameInjectedWhileItWaits) {
  auto dev = AddReader(65, 65, nullptr);
  DevHandle h = Open();
  std::atomic<int> result{-1};
  Bytes buf(1024);
  int len = 0;
  std::thread reader([&] { result = RecvCardData(h, ConnHid, buf, &len, 5000); });
  std::this_thread::sleep_for(20ms);
  const auto start = std::chrono::steady_clock::now();
  dev->Inject(Frame(10, 'a'));
  reader.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "a waiting read wakes when a report arrives";
  EXPECT_EQ(result, ResultOk);
  EXPECT_EQ(len, 10);
}

// ---- time-outs -------------------------------------------------------------------------------------------

TEST_F(HidTransportTest, SilentReaderTimesOut) {
  auto dev = AddReader(65, 65, std::make_shared<sim::EchoModel>());
  dev->SetFaults({.silent = true});
  DevHandle h = Open();
  Bytes buf(64);
  int len = -1;

  EXPECT_EQ(HidExchange(h, Request(3), buf, &len, 50), ResultFailed);
  EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, 50), ResultFailed);

  len = -1;
  EXPECT_EQ(RecvHidData(h, buf, &len, 50), ResultOk);  // the callers take an empty reply as the failure
  EXPECT_EQ(len, 0);
  const std::string log = Log();
  const auto failed =
      log.find("[function][failed] RecvHidData() WaitForSingleObject(HEventObject, 50) failed");
  ASSERT_NE(failed, std::string::npos);
  const auto rx = log.find("RX: ", failed);
  ASSERT_NE(rx, std::string::npos);
  EXPECT_EQ(log.substr(rx), "RX: ") << "an empty trace, the last entry";
}

TEST_F(HidTransportTest, LateReplyWithinTimeOutIsTaken) {
  auto dev = AddReader(65, 65, std::make_shared<sim::EchoModel>());
  dev->SetFaults({.replyDelay = 60ms});
  DevHandle h = Open();
  Bytes reply(30);
  int replyLen = 0;
  EXPECT_EQ(HidExchange(h, Request(3), reply, &replyLen, 1000), ResultOk);
  EXPECT_EQ(replyLen, 4);
}

// A reply cut off after three of its reports fails and the next exchange gets its whole reply. A card frame
// that stalls after two reports fails once the wait has run out; its tail, sent only after that, long after
// the wait, is read as bytes of no frame and dropped, and the frame after it arrives whole.
TEST_F(HidTransportTest, FrameCutOffByTimeOutFailsAndTheNextFrameIsClean) {
  auto model = std::make_shared<sim::EchoModel>(Frame(60));
  auto dev = AddReader(9, 9, model);
  DevHandle h = Open();
  Bytes reply(128);
  int replyLen = 0;

  dev->SetFaults({.truncateReplyTo = 20});  // three of the eight reports arrive
  EXPECT_EQ(HidExchange(h, Request(3), reply, &replyLen, 50), ResultFailed);
  dev->SetFaults({});
  ASSERT_EQ(HidExchange(h, Request(3), reply, &replyLen, 200), ResultOk);
  EXPECT_EQ(replyLen, 60);

  const Bytes frame = Frame(60, 'A');
  dev->InjectReport(Bytes(frame.begin(), frame.begin() + 8));
  dev->InjectReport(Bytes(frame.begin() + 8, frame.begin() + 16));
  EXPECT_EQ(RecvCardData(h, ConnHid, reply, &replyLen, 50), ResultFailed);
  EXPECT_EQ(dev->QueuedReports(), 0u);
  dev->Inject(Bytes(frame.begin() + 16, frame.end()));
  const Bytes next = Frame(6, 'E');
  dev->InjectAfter(500ms, next);  // ten waits after the tail
  EXPECT_EQ(ReceiveFor(h, CardWait{50, 50, nullptr}, 10s, next), std::vector<Bytes>{next});
  EXPECT_EQ(dev->QueuedReports(), 0u);
}

// ---- hostile lengths
// ---------------------------------------------------------------------------------------

TEST_F(HidTransportTest, HostileFrameLengthsFailWithoutOverrun) {
  struct Case {
    const char* what;
    Bytes frame;
    std::size_t capacity;
  };
  Bytes over = Frame(42);  // L = 40: 42 bytes into a 30-byte buffer
  const Case cases[] = {
      {"L=FFFF", {0xFF, 0xFF, 0x40, 'Y', 1, 2, 3}, 1024},
      {"L above capacity", over, 30},
      {"L above the reassembly bound", Frame(kHidMaxFrame + 1), 4096},
      {"L=1", {0x00, 0x01, 0x40}, 30},
      {"L=0", {0x00, 0x00}, 30},
  };
  int path = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = "/dev/hidraw-hostile" + std::to_string(path++);
    auto model = std::make_shared<sim::EchoModel>(c.frame);
    auto dev = AddReader(65, 9, model, p);
    DevHandle h = Open(p);
    Bytes buf(c.capacity);  // exactly the capacity, so that ASan sees any write beyond it
    int len = -7;

    EXPECT_EQ(HidExchange(h, Request(3), buf, &len, 50), ResultFailed);
    EXPECT_EQ(len, -7);
    model->SetReply(sim::EchoModel::OkReply(0x40));
    ASSERT_EQ(HidExchange(h, Request(3), buf, &len, 200), ResultOk);
    EXPECT_EQ(len, 4);

    // The same frame unasked, with a good frame queued right behind it.
    dev->Inject(c.frame);
    dev->Inject(Frame(6, 'E'));
    len = -7;
    EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, 50), ResultFailed);
    EXPECT_EQ(len, -7);
    dev->Inject(Frame(6, 'F'));
    ASSERT_EQ(RecvCardData(h, ConnHid, buf, &len, 200), ResultOk);
    EXPECT_EQ(len, 6);
    EXPECT_TRUE(buf[2] == 'E' || buf[2] == 'F');
    EXPECT_EQ(dev->QueuedReports(), buf[2] == 'E' ? 1u : 0u);
  }
}

TEST_F(HidTransportTest, OverlongFrameIsDrainedExactly) {
  // A complete frame that does not fit is read to its end, and the frame right behind it is intact.
  auto dev = AddReader(65, 9, nullptr);
  DevHandle h = Open();
  dev->Inject(Frame(42, 'A'));
  dev->Inject(Frame(6, 'E'));
  Bytes buf(30);
  int len = 0;
  EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, 200), ResultFailed);
  ASSERT_EQ(RecvCardData(h, ConnHid, buf, &len, 200), ResultOk);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(buf[2], 'E');
}

// A device that keeps streaming reports which all announce the longest frame: the drain of the refused frame
// ends one time-out after the refusal, while most of the stream is still to come, whether the frame came
// unasked or as the reply of a command (inside the link lock).
TEST_F(HidTransportTest, DrainOfARefusedFrameEndsAfterOneTimeOut) {
  constexpr int kReports = 2000;
  constexpr auto kGap = 2ms;  // the stream lasts 4 s
  constexpr int kTimeOutMs = 200;
  auto dev = AddReader(9, 9, std::make_shared<sim::EchoModel>(Bytes(8, 0xFF)));
  DevHandle h = Open();
  Bytes buf(1024);
  int len = -7;
  struct Case {
    const char* what;
    std::function<ReaderResult()> call;
  };
  const Case cases[] = {
      {"card frame", [&] { return RecvCardData(h, ConnHid, buf, &len, kTimeOutMs); }},
      {"card frame watching a stop flag",
       [&] {
         std::atomic<bool> stop{false};
         return RecvCardData(h, ConnHid, buf, &len, CardWait{kTimeOutMs, kTimeOutMs, &stop});
       }},
      {"exchange", [&] { return HidExchange(h, Request(3), buf, &len, kTimeOutMs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev->InjectPaced(Bytes(kReports * 8, 0xFF), kGap);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.call(), ResultFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_GT(dev->QueuedReports(), static_cast<std::size_t>(kReports / 2)) << "the drain read on";
    EXPECT_EQ(len, -7);
    sim_.platform().RemoveDevice("/dev/hidraw-sim0");  // ends the stream
    CloseHidDevice(h);
    handles_.clear();
    dev = AddReader(9, 9, std::make_shared<sim::EchoModel>(Bytes(8, 0xFF)));
    h = Open();
  }
}

// A slow reader sends the reports of one frame far apart. With a long wait for the further reports, the frame
// arrives whole however long the first report's wait, and the frame behind it is intact.
TEST_F(HidTransportTest, SlowReportsOfAStartedFrameAreWaitedFor) {
  auto dev = AddReader(9, 9, nullptr);
  DevHandle h = Open();
  const Bytes frame = Frame(20, 'A');  // three 9-byte reports
  std::atomic<bool> stop{false};
  for (const auto gap : {100ms, 300ms, 1000ms}) {
    SCOPED_TRACE(gap.count());
    dev->InjectPaced(frame, gap);
    Bytes buf(1024);
    int len = 0;
    ASSERT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{50, 1500, &stop}), ResultOk);
    ASSERT_EQ(len, 20);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buf.begin()));
    dev->Inject(Frame(6, 'E'));
    ASSERT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{50, 1500, &stop}), ResultOk);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(buf[2], 'E');
  }
}

// A raised stop flag ends a wait at once, before a frame and inside one; the calls without a flag and with a
// zero wait are unchanged.
TEST_F(HidTransportTest, StopFlagEndsTheWaitForAFrame) {
  auto dev = AddReader(9, 9, nullptr);
  DevHandle h = Open();
  Bytes buf(1024);
  int len = -7;
  std::atomic<bool> stop{true};
  dev->Inject(Frame(20, 'A'));
  EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{5000, 5000, &stop}), ResultFailed);
  EXPECT_EQ(dev->QueuedReports(), 3u) << "a raised flag reads nothing";
  stop = false;
  ASSERT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{50, 5000, &stop}), ResultOk);
  EXPECT_EQ(len, 20);

  // The head of a frame, its tail much later: the flag raised while the call waits for the tail.
  const Bytes frame = Frame(20, 'A');
  dev->InjectReport(Bytes(frame.begin(), frame.begin() + 8));
  dev->InjectAfter(10s, Bytes(frame.begin() + 8, frame.end()));
  std::thread raiser([&] {
    while (dev->QueuedReports() > 2u) std::this_thread::sleep_for(1ms);
    stop = true;
  });
  len = -7;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{5000, 5000, &stop}), ResultFailed);
  raiser.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "the tail's 5 s wait was not cut short";
  EXPECT_EQ(len, -7);

  EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{0, 100, nullptr}), ResultBadParam);
  EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{100, 0, nullptr}), ResultBadParam);
}

// A stop raised while a frame's reports keep coming ends the call after the next report at most, whether the
// frame is being gathered or, refused by the buffer, drained; the frame is dropped and the rest of the stream
// is left unread. The frames the buffer takes are sent without their last report, so a late stop on a busy
// machine finds no whole frame either; how long a stop takes is measured in bench/hid_receive_stop_bench.
TEST_F(HidTransportTest, StopFlagEndsAFrameThatIsStillArriving) {
  Bytes refusedAtItsHead = Frame(60002, 'A');
  refusedAtItsHead.resize(8 + 1500 * 8);  // the head and 1.5 s of its tail
  const auto withoutItsEnd = [](std::size_t n) {
    Bytes b = Frame(n, 'A');
    b.resize((b.size() - 1) / 8 * 8);
    return b;
  };
  const struct {
    const char* what;
    Bytes frame;
    std::chrono::milliseconds gap;
  } cases[] = {
      {"252-byte frame, a report every 10 ms", withoutItsEnd(252), 10ms},
      {"1002-byte frame, a report every 10 ms", withoutItsEnd(1002), 10ms},
      {"2002-byte frame beyond the buffer, a report every 10 ms", Frame(2002, 'A'), 10ms},
      {"L = 60000, its tail a report every ms", refusedAtItsHead, 1ms},
  };
  int path = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = "/dev/hidraw-stream" + std::to_string(path++);
    auto dev = AddReader(9, 9, nullptr, p);
    DevHandle h = Open(p);
    dev->InjectPaced(c.frame, c.gap);
    const std::size_t total = dev->QueuedReports();
    std::atomic<bool> stop{false};
    std::atomic<int> result{-1};
    Bytes buf(1024);
    int len = -7;
    std::thread receiver([&] { result = RecvCardData(h, ConnHid, buf, &len, CardWait{50, 1500, &stop}); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (dev->QueuedReports() + 10 > total && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    EXPECT_LE(dev->QueuedReports() + 10, total) << "the call never read the frame";
    const auto raised = std::chrono::steady_clock::now();
    stop = true;
    const std::size_t leftAtTheStop = dev->QueuedReports();
    receiver.join();
    // Ten times the goal, well below the report wait (1500 ms) a stop that did not cut it short sits out.
    EXPECT_LT(std::chrono::steady_clock::now() - raised, 1000ms);
    EXPECT_LE(leftAtTheStop, dev->QueuedReports() + 1) << "the call read on after the stop";
    EXPECT_EQ(result, ResultFailed);
    EXPECT_EQ(len, -7);
    sim_.platform().RemoveDevice(p);  // ends the stream
  }
}

// A stop cuts a card frame after some of its reports. Whoever reads the link next takes what is still due of
// it and drops it, so it is never taken for a frame head: the receive started again gets the next frame, a
// command its own reply, a raw send and read the reply's report, and nothing of the cut frame is left behind.
// A stop during that skip leaves the rest of the count to the reader after it, and a rest that never comes is
// forgotten after one report wait.
TEST_F(HidTransportTest, TheRestOfAFrameCutByAStopGoesToNoReader) {
  using SteadyClock = std::chrono::steady_clock;
  // The stops race the paced reports, so they come slowly enough that a busy machine still stops inside the
  // frame, and fast enough that the whole rest has come within one report wait of the next reader.
  constexpr auto kGap = 40ms;
  const Bytes cardFrame = Frame(252, 'A');  // 32 reports
  const Bytes next = Frame(6, 'E');
  const auto exchange = [](DevHandle h) {
    Bytes reply(30);
    int len = 0;
    ASSERT_EQ(HidExchange(h, Request(3), reply, &len, 200), ResultOk);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + len), sim::EchoModel::OkReply(0x40));
  };
  const auto receive = [&](DevHandle h, CardWait wait) {
    Bytes buf(1024);
    int len = 0;
    ASSERT_EQ(RecvCardData(h, ConnHid, buf, &len, wait), ResultOk);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), next);
  };
  struct Case {
    const char* what;
    std::chrono::milliseconds gap;
    Bytes sent;  // paced a report every gap; the stop comes after its third report
    // Called with the time the last report of sent is due.
    std::function<void(DevHandle, sim::SimHidDevice&, SteadyClock::time_point)> nextReader;
  };
  const Case cases[] = {
      {"receive started again", kGap, cardFrame,
       [&](DevHandle h, sim::SimHidDevice& dev, SteadyClock::time_point restEnd) {
         // The next frame comes right behind the rest of the cut one.
         dev.InjectAfter(std::chrono::ceil<std::chrono::milliseconds>(restEnd + kGap - SteadyClock::now()),
                         next);
         std::atomic<bool> stop{false};
         receive(h, CardWait{50, 1500, &stop});
       }},
      {"command", kGap, cardFrame,
       [&](DevHandle h, sim::SimHidDevice&, SteadyClock::time_point) { exchange(h); }},
      {"raw send and read", kGap, cardFrame,
       [](DevHandle h, sim::SimHidDevice&, SteadyClock::time_point) {
         ASSERT_EQ(SendHidCmd(h, Request(3), 200), ResultOk);
         Bytes report(64);
         int len = 0;
         ASSERT_EQ(RecvHidData(h, report, &len, 200), ResultOk);
         ASSERT_EQ(len, 8);
         EXPECT_EQ(Bytes(report.begin(), report.begin() + 4), sim::EchoModel::OkReply(0x40));
       }},
      {"a stop during the skip", kGap, cardFrame,
       [&](DevHandle h, sim::SimHidDevice& dev, SteadyClock::time_point) {
         std::atomic<bool> stop{false};
         std::thread raiser([&] {
           while (dev.QueuedReports() > 25) std::this_thread::sleep_for(1ms);
           stop = true;
         });
         Bytes buf(1024);
         int len = -7;
         EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{50, 1500, &stop}), ResultFailed);
         raiser.join();
         EXPECT_EQ(len, -7);
         ASSERT_GT(dev.QueuedReports(), 0u) << "the stop came after the whole rest";
         exchange(h);
       }},
      // Three reports of a frame of six: the rest is waited for as long as one of its reports would be, then
      // forgotten, and a frame that comes later is read as it is.
      {"the rest never comes", kGap, Bytes(cardFrame.begin(), cardFrame.begin() + 24),
       [&](DevHandle h, sim::SimHidDevice& dev, SteadyClock::time_point) {
         dev.InjectAfter(2500ms, next);
         receive(h, CardWait{2000, 2000, nullptr});
       }},
  };
  int path = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = "/dev/hidraw-cut" + std::to_string(path++);
    auto dev = AddReader(9, 9, std::make_shared<sim::EchoModel>(), p);
    DevHandle h = Open(p);
    const auto sent = SteadyClock::now();
    dev->InjectPaced(c.sent, c.gap);
    const std::size_t total = dev->QueuedReports();
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
      Bytes buf(1024);
      int len = -7;
      EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{50, 1500, &stop}), ResultFailed);
      EXPECT_EQ(len, -7);
    });
    const auto deadline = SteadyClock::now() + 10s;
    while (dev->QueuedReports() + 3 > total && SteadyClock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    stop = true;
    receiver.join();
    if (c.sent.size() == cardFrame.size()) {
      ASSERT_GT(dev->QueuedReports(), 0u) << "the stop came after the whole frame";
    }
    c.nextReader(h, *dev, sent + c.gap * static_cast<int>(total - 1));
    EXPECT_EQ(dev->QueuedReports(), 0u);
  }
}

// A card receive reads every report queued so far and is stopped inside the frame they begin.
void StopAReceiveOnceItHasReadAll(sim::SimHidDevice& dev, DevHandle h, unsigned reportWaitMs) {
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    Bytes buf(1024);
    int len = 0;
    EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, CardWait{50, reportWaitMs, &stop}), ResultFailed);
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (dev.QueuedReports() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  stop = true;
  receiver.join();
}

// Whatever the bad bytes were (a head that lies about its length, junk that reads as a length, the rest of a
// frame cut by a stop, each of which stops coming), a card whose first report comes more than one report wait
// after the last bad report is delivered whole. A card right behind the bad bytes (0-30 ms) cannot always be
// told from them; if it is taken, it is taken whole, and nothing else is. The report wait is shortened to
// 200 ms here; the bad bytes come a report every 10 ms.
TEST_F(HidTransportTest, BadBytesThatStopCostACardAtMostOneReportWait) {
  constexpr auto kGap = 10ms;
  constexpr unsigned kWaitMs = 200;
  const auto reports = [](const Bytes& frame, std::size_t n) {
    return Bytes(frame.begin(), frame.begin() + 8 * n);
  };
  struct Kind {
    const char* what;
    Bytes bad;  // sent a report every kGap
    std::size_t
        cutAt;  // > 0: a receive is stopped after this many reports of bad, the rest sent after the stop
  };
  const Kind kinds[] = {
      {"L = 1023 (refused), then 4 of its 129 reports", reports(Frame(1025, 'A'), 5), 0},
      {"L = 2022 (refused), then 4 of its 253 reports", reports(Frame(2024, 'A'), 5), 0},
      {"L = 1500 (refused), its head alone", reports(Frame(1502, 'A'), 1), 0},
      {"junk reading as L = 500, 5 reports", reports(Frame(502, 0x35), 5), 0},
      {"junk beyond the reassembly bound", Bytes(40, 0x35), 0},
      {"a 252-byte frame cut by a stop after 3 reports, 4 more of its rest", reports(Frame(252, 'A'), 7), 3},
  };
  const Bytes early = Frame(6, 'E');
  const Bytes late = Frame(6, 'F');
  int path = 0;
  for (const Kind& k : kinds) {
    for (const auto behind : {0ms, 10ms, 20ms, 30ms}) {
      SCOPED_TRACE(std::string(k.what) + ", the first card " + std::to_string(behind.count()) + " ms behind");
      const std::string p = "/dev/hidraw-bad" + std::to_string(path++);
      auto dev = AddReader(9, 9, nullptr, p);
      DevHandle h = Open(p);
      Bytes rest = k.bad;
      if (k.cutAt > 0) {
        const Bytes head = reports(k.bad, k.cutAt);
        rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(head.size()));
        dev->InjectPaced(head, kGap);
        StopAReceiveOnceItHasReadAll(*dev, h, kWaitMs);
      }
      dev->InjectPaced(rest, kGap);
      const auto lastBad = kGap * static_cast<int>((rest.size() + 7) / 8 - 1);
      dev->InjectAfter(std::chrono::duration_cast<std::chrono::milliseconds>(lastBad + behind), early);
      // Two report waits after the last bad report: one more than the rule needs, for a busy machine.
      const auto lateAt = lastBad + std::chrono::milliseconds(2 * kWaitMs);
      dev->InjectAfter(lateAt, late);
      const auto frames = ReceiveFor(h, CardWait{50, kWaitMs, nullptr}, 10s, late);
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(frames.back(), late);
      EXPECT_LE(frames.size(), 2u);
      if (frames.size() == 2) {
        EXPECT_EQ(frames.front(), early);
      }
      EXPECT_EQ(dev->QueuedReports(), 0u);
      sim_.platform().RemoveDevice(p);
    }
  }
}

// A command after a stop cut a slow frame waits for its rest one report wait at most, then goes on with its
// own exchange; the rest still coming is never taken for its reply, though each of its reports here reads as
// a good reply. The reader does not answer, so a report taken as the reply could only be a piece of the rest.
TEST_F(HidTransportTest, ACommandWaitsForTheRestOfACutFrameOneReportWaitAtMost) {
  using SteadyClock = std::chrono::steady_clock;
  constexpr unsigned kWaitMs = 300;  // the cut frame's report wait
  constexpr auto kGap = 200ms;       // its pace: the rest is expected a report every 200 ms
  Bytes looksLikeAReply;
  for (int i = 0; i < 48; ++i) {
    const Bytes piece = {0x00, 0x02, 0x40, 'Y', 0, 0, 0, 0};
    looksLikeAReply.insert(looksLikeAReply.end(), piece.begin(), piece.end());
  }
  const struct {
    const char* what;
    std::function<bool(DevHandle)> command;  // true when it took something as its reply
  } cases[] = {
      {"exchange",
       [](DevHandle h) {
         Bytes reply(30);
         int len = 0;
         return HidExchange(h, Request(3), reply, &len, 250) == ResultOk;
       }},
      {"raw send and read",
       [](DevHandle h) {
         EXPECT_EQ(SendHidCmd(h, Request(3), 250), ResultOk);
         Bytes report(64);
         int len = -1;
         EXPECT_EQ(RecvHidData(h, report, &len, 250), ResultOk);
         return len != 0;
       }},
  };
  int path = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = "/dev/hidraw-slowcut" + std::to_string(path++);
    auto dev = AddReader(9, 9, nullptr, p);
    DevHandle h = Open(p);
    const Bytes frame = Frame(252, 'A');
    // Three reports at its pace, the stop once the receive has read them, then the rest at the same pace.
    dev->InjectPaced(Bytes(frame.begin(), frame.begin() + 24), kGap);
    StopAReceiveOnceItHasReadAll(*dev, h, kWaitMs);
    dev->InjectPaced(looksLikeAReply, kGap);
    const auto start = SteadyClock::now();
    EXPECT_FALSE(c.command(h)) << "a piece of the rest was taken for the reply";
    // One report wait for the rest and the command's own waits take 0.8 s; the bound leaves room for a busy
    // machine and is still far below the 9.6 s that the whole rest takes.
    EXPECT_LT(SteadyClock::now() - start, 5s);
    sim_.platform().RemoveDevice(p);
  }
}

TEST_F(HidTransportTest, StaleInputNeverBecomesTheReply) {
  auto model = std::make_shared<sim::EchoModel>();
  auto dev = AddReader(65, 65, model);
  DevHandle h = Open();
  Bytes reply(1024);
  int replyLen = 0;

  // A card swiped just before the command: a track frame with 'Y' at byte 3.
  dev->Inject(Frame(40, 'A'));
  ASSERT_EQ(HidExchange(h, Request(3), reply, &replyLen, 200), ResultOk);
  EXPECT_EQ(replyLen, 4);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x00, 0x02, 0x40, 'Y'}));

  // The late reply of a command that timed out, then a raw send and read.
  dev->InjectReport(Bytes{0x00, 0x02, 0x33, 'Y'});
  ASSERT_EQ(SendHidCmd(h, Bytes{0x00, 0x01, 0x41}, 200), ResultOk);
  ASSERT_EQ(RecvHidData(h, reply, &replyLen, 200), ResultOk);
  ASSERT_EQ(replyLen, 64);
  EXPECT_EQ(reply[2], 0x41);
}

// ---- raw send and receive ------------------------------------------------------------------------------

TEST_F(HidTransportTest, RawSendAndReceiveAreTraced) {
  auto dev = AddReader(65, 9, std::make_shared<sim::EchoModel>());
  DevHandle h = Open();
  ASSERT_EQ(SendHidCmd(h, Bytes{0x00, 0x01, 0x40}, 100), ResultOk);
  Bytes buf(64);
  int len = 0;
  ASSERT_EQ(RecvHidData(h, buf, &len, 100), ResultOk);
  EXPECT_EQ(len, 8);  // the whole payload of one report, padding included
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), (Bytes{0x00, 0x02, 0x40, 'Y', 0, 0, 0, 0}));
  const std::string log = Log();
  const auto tx = log.find("TX: 00 01 40 ");
  ASSERT_NE(tx, std::string::npos);
  EXPECT_NE(log.find("RX: 00 02 40 59 00 00 00 00 ", tx), std::string::npos);

  // Longer than any fixed trace text would hold: the trace is whole.
  Bytes big(2048, 0xAB);
  ASSERT_EQ(SendHidCmd(h, big, 100), ResultOk);
  EXPECT_EQ(dev->WrittenReports().size(), 1u + 32u);
  std::string trace = "TX: ";
  for (int i = 0; i < 2048; ++i) trace += "AB ";
  EXPECT_NE(Log().find(trace), std::string::npos);
}

TEST_F(HidTransportTest, ReceivedReportLargerThanBufferFails) {
  auto dev = AddReader(65, 65, nullptr);
  DevHandle h = Open();
  dev->InjectReport(Bytes(64, 0x55));
  Bytes small(16);
  int len = -7;
  EXPECT_EQ(RecvHidData(h, small, &len, 100), ResultFailed);
  EXPECT_EQ(len, -7);
}

// ---- arguments and handles ------------------------------------------------------------------------------

TEST_F(HidTransportTest, RejectedArgumentsDoNoIo) {
  auto dev = AddReader(65, 65, std::make_shared<sim::EchoModel>());
  DevHandle h = Open();
  const Bytes req = Request(3);
  Bytes buf(64);
  int len = 0;
  const DevHandle unknown = h + 100000;
  const char* sendLog = "[function][failed] SendHidCmd() parameter is wrong";
  const char* recvLog = "[function][failed] RecvHidData() parameter is wrong";
  struct Case {
    const char* what;
    std::function<ReaderResult()> call;
    const char* logLine;  // null: the call writes no log line
  };
  const Case cases[] = {
      {"exchange h=0", [&] { return HidExchange(0, req, buf, &len, 100); }, nullptr},
      {"exchange h=-1", [&] { return HidExchange(-1, req, buf, &len, 100); }, nullptr},
      {"exchange unknown h", [&] { return HidExchange(unknown, req, buf, &len, 100); }, nullptr},
      {"exchange timeout 0", [&] { return HidExchange(h, req, buf, &len, 0); }, nullptr},
      {"exchange timeout -1", [&] { return HidExchange(h, req, buf, &len, -1); }, nullptr},
      {"exchange empty request", [&] { return HidExchange(h, {}, buf, &len, 100); }, nullptr},
      {"exchange no reply buffer", [&] { return HidExchange(h, req, {}, &len, 100); }, nullptr},
      {"exchange null replyLen", [&] { return HidExchange(h, req, buf, nullptr, 100); }, nullptr},
      {"send h=0", [&] { return SendHidCmd(0, req, 100); }, sendLog},
      {"send h=-1", [&] { return SendHidCmd(-1, req, 100); }, sendLog},
      {"send unknown h", [&] { return SendHidCmd(unknown, req, 100); }, sendLog},
      {"send timeout 0", [&] { return SendHidCmd(h, req, 0); }, sendLog},
      {"send len 0", [&] { return SendHidCmd(h, {}, 100); }, sendLog},
      {"recv h=0", [&] { return RecvHidData(0, buf, &len, 100); }, recvLog},
      {"recv timeout 0", [&] { return RecvHidData(h, buf, &len, 0); }, recvLog},
      {"recv no buffer", [&] { return RecvHidData(h, {}, &len, 100); }, recvLog},
      {"recv null len", [&] { return RecvHidData(h, buf, nullptr, 100); }, recvLog},
      {"card h=0", [&] { return RecvCardData(0, ConnHid, buf, &len, 100); }, nullptr},
      {"card h=-1", [&] { return RecvCardData(-1, ConnHid, buf, &len, 100); }, nullptr},
      {"card unknown h", [&] { return RecvCardData(unknown, ConnHid, buf, &len, 100); }, nullptr},
      {"card timeout 0", [&] { return RecvCardData(h, ConnHid, buf, &len, 0); }, nullptr},
      {"card no buffer", [&] { return RecvCardData(h, ConnHid, {}, &len, 100); }, nullptr},
      {"card null len", [&] { return RecvCardData(h, ConnHid, buf, nullptr, 100); }, nullptr},
      {"card ConnNone", [&] { return RecvCardData(h, ConnNone, buf, &len, 100); }, nullptr},
      {"card connType 7", [&] { return RecvCardData(h, 7, buf, &len, 100); }, nullptr},
      {"card HID handle as serial", [&] { return RecvCardData(h, ConnSerial, buf, &len, 100); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev->InjectReport(Bytes{0x00, 0x02, 0x77, 'Y'});  // a read would take it
    const std::size_t logBefore = Log().size();
    EXPECT_EQ(c.call(), ResultBadParam);
    EXPECT_TRUE(dev->WrittenReports().empty());
    EXPECT_EQ(dev->QueuedReports(), 1u);
    const std::string added = Log().substr(logBefore);
    if (c.logLine) {
      EXPECT_NE(added.find(c.logLine), std::string::npos) << added;
    } else {
      EXPECT_EQ(added, "");
    }
    Bytes drop(64);
    int dropLen = 0;
    ASSERT_EQ(RecvHidData(h, drop, &dropLen, 100), ResultOk);
  }
}

TEST_F(HidTransportTest, HandleOfAnotherKindOrClosedIsRejected) {
  auto dev = AddReader(65, 65, std::make_shared<sim::EchoModel>());
  const DevHandle serial = RegisterLink(std::make_shared<Link>(LinkKind::Serial));
  Bytes buf(64);
  int len = 0;
  EXPECT_EQ(HidExchange(serial, Request(3), buf, &len, 100), ResultBadParam);
  EXPECT_EQ(SendHidCmd(serial, Request(3), 100), ResultBadParam);
  EXPECT_EQ(RecvHidData(serial, buf, &len, 100), ResultBadParam);
  EXPECT_EQ(RecvCardData(serial, ConnHid, buf, &len, 100), ResultBadParam);
  EXPECT_EQ(CloseHidDevice(serial), ResultBadParam);
  EXPECT_FALSE(HidGetReportLengths(serial, nullptr, nullptr, nullptr));
  EXPECT_EQ(LinkKindOf(serial), LinkKind::Serial) << "closing a serial link is not this module's business";
  UnregisterLink(serial, LinkKind::Serial);

  DevHandle h = OpenHidDevice("/dev/hidraw-sim0");
  ASSERT_FALSE(IsNoDevice(h));
  EXPECT_EQ(dev->OpenCount(), 1);
  EXPECT_EQ(CloseHidDevice(h), ResultOk);
  EXPECT_NE(Log().find("[function][ok]   CloseHidDevice() call CloseHandle(hidHandle) ok"),
            std::string::npos);
  EXPECT_EQ(dev->OpenCount(), 0);
  EXPECT_EQ(dev->CloseCount(), 1);
  EXPECT_EQ(HidExchange(h, Request(3), buf, &len, 100), ResultBadParam);
  EXPECT_EQ(CloseHidDevice(h), ResultBadParam);
  EXPECT_EQ(CloseHidDevice(0), ResultBadParam);
  EXPECT_EQ(CloseHidDevice(-1), ResultBadParam);
  EXPECT_EQ(dev->CloseCount(), 1);
  EXPECT_NE(Log().find("CloseHidDevice() invalid handle"), std::string::npos);
  EXPECT_TRUE(dev->WrittenReports().empty());

  // A new open gets a new number: the closed one stays dead.
  DevHandle again = Open();
  EXPECT_NE(again, h);
}

TEST_F(HidTransportTest, OpenLogsTheRealOutcome) {
  auto dev = AddReader(65, 9, nullptr);
  auto locked = AddReader(65, 65, nullptr, "/dev/hidraw-locked");
  locked->SetFaults({.failOpen = true});

  EXPECT_EQ(OpenHidDevice(nullptr), kInvalidHandle);
  std::string log = Log();
  EXPECT_NE(log.find("[function]  OpenHidDevice(char* szHidPath) path="), std::string::npos);
  EXPECT_NE(log.find("[function][falied]  OpenHidDevice(char* szHidPath) path is null"), std::string::npos);

  EXPECT_EQ(OpenHidDevice("/dev/hidraw-locked"), kInvalidHandle);
  EXPECT_EQ(OpenHidDevice("/dev/hidraw-missing"), kInvalidHandle);
  log = Log();
  EXPECT_NE(log.find("path=/dev/hidraw-locked"), std::string::npos);
  EXPECT_NE(log.find("Permission denied"), std::string::npos);
  EXPECT_NE(log.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(log.find("[ok]"), std::string::npos) << "a failed open is never logged as ok";

  DevHandle h = Open();
  ASSERT_FALSE(IsNoDevice(h));
  EXPECT_NE(Log().find("[function][ok]  OpenHidDevice(char* szHidPath) return handle"), std::string::npos);
  int in = 0, out = 0, feature = -1;
  ASSERT_TRUE(HidGetReportLengths(h, &in, &out, &feature));
  EXPECT_EQ(in, 9);
  EXPECT_EQ(out, 65);
  EXPECT_EQ(feature, 0);
  EXPECT_EQ(dev->OpenCount(), 1);
}

TEST_F(HidTransportTest, PlatformFailuresAreReported) {
  auto dev = AddReader(65, 65, std::make_shared<sim::EchoModel>());
  dev->SetFaults({.failLengths = true});
  DevHandle h = Open();
  ASSERT_FALSE(IsNoDevice(h)) << "the lengths are asked for again by the transfers";
  Bytes buf(64);
  int len = 0;
  EXPECT_EQ(HidExchange(h, Request(3), buf, &len, 100), ResultFailed);
  EXPECT_EQ(SendHidCmd(h, Request(3), 100), ResultFailed);
  EXPECT_EQ(RecvHidData(h, buf, &len, 100), ResultFailed);
  EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, 100), ResultFailed);
  std::string log = Log();
  EXPECT_NE(
      log.find(
          "[function][failed] SendHidCmd() call HidD_GetPreparsedData(hidHandle, &PreparsedData) failed"),
      std::string::npos);
  EXPECT_NE(
      log.find(
          "[function][failed] RecvHidData() call HidD_GetPreparsedData(hidHandle, &PreparsedData) failed"),
      std::string::npos);
  EXPECT_TRUE(dev->WrittenReports().empty());

  dev->SetFaults({.failWrite = true});
  EXPECT_EQ(HidExchange(h, Request(3), buf, &len, 100), ResultFailed);
  EXPECT_EQ(SendHidCmd(h, Request(3), 100), ResultFailed);
  EXPECT_NE(Log().find("[function][failed] SendHidCmd() WaitForSingleObject(HEventObject, 100) failed"),
            std::string::npos);

  dev->SetFaults({});
  EXPECT_EQ(HidExchange(h, Request(3), buf, &len, 100), ResultOk);
}

TEST_F(HidTransportTest, ResetDeviceDropsItsHandlesAndComesBack) {
  auto dev = AddReader(65, 65, std::make_shared<ResettingModel>());
  DevHandle h = Open();
  Bytes buf(64);
  int len = 0;
  ASSERT_EQ(SendHidCmd(h, Bytes{0x00, 0x01, 0x99}, 100), ResultOk);
  EXPECT_EQ(HidExchange(h, Request(3), buf, &len, 100), ResultFailed);
  // A read on the dead handle is a failure, not the empty success of a silent reader.
  len = -1;
  EXPECT_EQ(RecvHidData(h, buf, &len, 100), ResultFailed);
  EXPECT_NE(Log().find("RecvHidData() read failed"), std::string::npos);
  EXPECT_TRUE(HidEnumDev(kPid, kVid).empty()) << "gone while it restarts";
  EXPECT_EQ(OpenHidDevice("/dev/hidraw-sim0"), kInvalidHandle);

  const auto deadline = std::chrono::steady_clock::now() + 3s;
  std::vector<std::string> paths;
  while (paths.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    paths = HidEnumDev(kPid, kVid);
  }
  ASSERT_EQ(paths, std::vector<std::string>{"/dev/hidraw-sim0"});
  DevHandle back = Open(paths[0]);
  ASSERT_FALSE(IsNoDevice(back));
  EXPECT_EQ(HidExchange(back, Request(3), buf, &len, 100), ResultOk);
}

// A device that went away (unplugged, or restarted) leaves what it had sent readable on an open handle, as
// hidraw keeps a removed device's buffer; only a read past it fails. What it had not sent yet is gone, and a
// handle on the device that came back sees none of it.
TEST_F(HidTransportTest, ReportsSentBeforeTheDeviceWentAreStillRead) {
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed" : "restarted");
    const std::string path = removed ? "/dev/hidraw-removed" : "/dev/hidraw-restarted";
    auto dev = AddReader(65, 65, std::make_shared<ResettingModel>(), path);
    DevHandle h = Open(path);
    ASSERT_FALSE(IsNoDevice(h));
    Bytes card(64, 0x11);
    if (removed) {
      dev->InjectReport(card);
      dev->InjectAfter(10s, Bytes(64, 0x33));  // not sent before the removal
      sim_.platform().RemoveDevice(path);
    } else {
      // The reply to 0x98 is queued before the reset the command brings.
      ASSERT_EQ(SendHidCmd(h, Bytes{0x00, 0x01, 0x98}, 100), ResultOk);
      card = sim::EchoModel::OkReply(0x98);
      card.resize(64, 0);
    }
    EXPECT_TRUE(LinkDeviceGone(h));
    Bytes buf(64);
    int len = 0;
    ASSERT_EQ(RecvHidData(h, buf, &len, 100), ResultOk);
    ASSERT_EQ(len, 64);
    EXPECT_EQ(buf, card);
    len = -1;
    EXPECT_EQ(RecvHidData(h, buf, &len, 100), ResultFailed);
    EXPECT_EQ(RecvHidData(h, buf, &len, 100), ResultFailed);
    if (removed) continue;
    // The device that came back starts with nothing queued.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    DevHandle back = kInvalidHandle;
    while (IsNoDevice(back) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      back = Open(path);
    }
    ASSERT_FALSE(IsNoDevice(back));
    EXPECT_FALSE(LinkDeviceGone(back));
    len = -1;
    EXPECT_EQ(RecvHidData(back, buf, &len, 50), ResultOk);
    EXPECT_EQ(len, 0);
  }
}

// Asking whether the device has gone reads nothing: a report waiting for the next read is still there, over
// HID and over a serial line.
TEST_F(HidTransportTest, AskingWhetherTheDeviceWentLeavesAWaitingReport) {
  auto dev = AddReader(65, 65, nullptr);
  DevHandle h = Open();
  Bytes card(64, 0x5A);
  dev->InjectReport(card);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(LinkDeviceGone(h));
  Bytes buf(64);
  int len = 0;
  ASSERT_EQ(RecvHidData(h, buf, &len, 100), ResultOk);
  ASSERT_EQ(len, 64);
  EXPECT_EQ(buf, card);

  auto peer = std::make_unique<sim::PtyPeer>(nullptr);
  const DevHandle port = OpenComPort(peer->SlavePath().c_str(), 9600);
  ASSERT_FALSE(IsNoDevice(port));
  const Bytes line{0x02, 0x41, 0x42, 0x03};
  peer->WriteToHost(line);
  ASSERT_EQ(ComWaitInput(port, 2000), 0);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (ComGetQueued(port) < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(LinkDeviceGone(port));
  Bytes got(4);
  ASSERT_EQ(ComRead(port, got), 0);
  EXPECT_EQ(got, line);
  peer.reset();  // the line hangs up
  EXPECT_TRUE(LinkDeviceGone(port));
  CloseComPort(port);
}

// ---- enumeration
// -------------------------------------------------------------------------------------------

TEST_F(HidTransportTest, EnumerationFiltersByIdsKeepsOrderAndListsEachPathOnce) {
  auto add = [&](const std::string& path, std::uint16_t vid, std::uint16_t pid, bool twice, bool failOpen) {
    sim::SimHidDeviceConfig c;
    c.path = path;
    c.vendorId = vid;
    c.productId = pid;
    c.listTwice = twice;
    auto d = sim_.platform().AddDevice(c, nullptr);
    d->SetFaults({.failOpen = failOpen});
    return d;
  };
  add("/dev/hidraw3", kVid, kPid, false, false);
  add("/dev/hidraw1", kVid, 0x3333, false, false);  // other product
  add("/dev/hidraw0", 0x4444, kPid, false, false);  // other vendor
  auto twice = add("/dev/hidraw2", kVid, kPid, true, false);
  add("/dev/hidraw5", kVid, kPid, false, true);  // cannot be opened
  add("/dev/hidraw4", kVid, kPid, false, false);

  EXPECT_EQ(HidEnumDev(kPid, kVid),
            (std::vector<std::string>{"/dev/hidraw3", "/dev/hidraw2", "/dev/hidraw4"}));
  EXPECT_NE(Log().find("[function] HidEnumDev() return size=3\r"), std::string::npos);
  EXPECT_EQ(twice->OpenCount(), 0) << "every device opened to check it is closed again";

  EXPECT_EQ(HidEnumDev(kVid, kPid), std::vector<std::string>{}) << "product id comes first";
  EXPECT_EQ(HidEnumDev(0x5555, kVid), std::vector<std::string>{});
  EXPECT_EQ(HidEnumDev(0, 0), std::vector<std::string>{}) << "0 is an id, not a wildcard";
  EXPECT_EQ(HidEnumDev(kPid + 0x10000, kVid), std::vector<std::string>{});
  EXPECT_NE(Log().find("[function] HidEnumDev() return size=0\r"), std::string::npos);
}

// ---- pauses
// ----------------------------------------------------------------------------------------------------

TEST_F(HidTransportTest, FixedPausesAreTakenThroughTheClock) {
  auto model = std::make_shared<sim::EchoModel>();
  auto dev = AddReader(9, 9, model);
  DevHandle h = Open();
  Bytes buf(1024);
  int len = 0;
  struct Case {
    const char* what;
    std::function<ReaderResult()> call;
    std::chrono::milliseconds paused;
  };
  const Case cases[] = {
      // 6 output reports and 1 input report, 5 ms each
      {"exchange", [&] { return HidExchange(h, Request(42), buf, &len, 100); }, 35ms},
      // 2 output reports, 1 ms each
      {"raw send", [&] { return SendHidCmd(h, Request(9), 100); }, 2ms},
      {"raw receive", [&] { return RecvHidData(h, buf, &len, 100); }, 2ms},
      // 50 ms once, not before each of the eight reports
      {"card frame",
       [&] {
         dev->Inject(Frame(60, 'A'));
         return RecvCardData(h, ConnHid, buf, &len, 100);
       },
       50ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_.Reset();
    EXPECT_EQ(c.call(), ResultOk);
    EXPECT_EQ(clock_.Paused(), c.paused);
  }
}

// ---- serial link -----------------------------------------------------------------------------------------

TEST_F(HidTransportTest, CardFrameOverSerialLink) {
  sim::PtyPeer peer(nullptr);
  const DevHandle h = OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(IsNoDevice(h));
  Bytes buf(30);
  int len = -7;
  EXPECT_EQ(RecvCardData(h, ConnSerial, buf, &len, 100), ResultFailed) << "nothing arrives";
  EXPECT_EQ(RecvCardData(h, ConnHid, buf, &len, 100), ResultBadParam) << "a serial handle is no HID link";

  peer.WriteToHost(Frame(12, 'A'));
  ASSERT_EQ(RecvCardData(h, ConnSerial, buf, &len, 1000), ResultOk);
  EXPECT_EQ(len, 12);
  EXPECT_EQ(buf[2], 'A');

  peer.WriteToHost(Frame(42, 'A'));  // longer than the buffer
  len = -7;
  EXPECT_EQ(RecvCardData(h, ConnSerial, buf, &len, 1000), ResultFailed);
  EXPECT_EQ(CloseComPort(h), 0);
}

}  // namespace
