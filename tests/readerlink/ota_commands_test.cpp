/*
 * Checks the over-the-air update commands in two layers. The first covers the pure codec, which
 * cuts an image into start, data and end packets and checks the replies. The second runs the
 * commands against a simulated boot loader reached over HID reports of several sizes or over a
 * pseudo-terminal. BootLink owns one link and its sim::BootloaderModel. It exposes the bytes the
 * host wrote and how a reply shows in the RX trace. Parameterised suites run sessions, resends and
 * every reply fault on each link, and the last tests cover what the boot loader refuses, argument
 * checks done before any I/O, and trace state when the transport fails.
 */
#include "readerlink/ota_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "readerlink/clock.h"
#include "readerlink/hex_trace.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/ota_codec.h"
#include "readerlink/serial_port.h"
#include "sim/bootloader_model.h"
#include "sim/hid_sim.h"
#include "sim/ota_sequence.h"
#include "sim/pty_peer.h"

using namespace readerlink;
using namespace std::chrono_literals;
using sim::BootFault;
using sim::BootStep;
using Mode = sim::BootloaderModel::Mode;

namespace {

// For replies expected in time and for over-long replies that must be read in full.
constexpr int kTimeoutMs = 1000;
constexpr int kShortTimeoutMs = 250;  // silence and late replies
// Preloaded into the trace strings so a test can tell whether a command overwrote them.
const char* const kOldTrace = "old trace";

// A deterministic pseudo-random image: the same n and seed always give the same bytes, so a
// received image can be compared with a fresh copy.
Bytes Image(std::size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// ---- pure codec -----------------------------------------------------------------------------------------

TEST(OtaCodec, PacketsOfAHundredByteImage) {
  // 99 x 0x43 + 0x42 sums to 0x1A2B.
  Bytes image(100, 0x43);
  image[99] = 0x42;
  auto p = OtaPacketsOf(image);
  ASSERT_TRUE(p);
  // Start packet: BA C0, data packet count 2 (low byte first), then the image size 100 = 0x64 in
  // three bytes.
  EXPECT_EQ(p->start, (Bytes{0xBA, 0xC0, 0x02, 0x00, 0x64, 0x00, 0x00}));
  ASSERT_EQ(p->data.size(), 2u);
  // Data packets: BA C1, id 1 or 2, byte count 0x3A = 58 or 0x2A = 42, then the image bytes; 58 +
  // 42 = 100.
  Bytes d1{0xBA, 0xC1, 0x01, 0x00, 0x3A, 0x00};
  d1.insert(d1.end(), image.begin(), image.begin() + 58);
  Bytes d2{0xBA, 0xC1, 0x02, 0x00, 0x2A, 0x00};
  d2.insert(d2.end(), image.begin() + 58, image.end());
  EXPECT_EQ(p->data[0], d1);
  EXPECT_EQ(p->data[1], d2);
  // End packet: BA C2, id 3 (count + 1), sum 0x1A2B in three bytes, size 0x64 in three bytes, each
  // little-endian.
  EXPECT_EQ(p->end, (Bytes{0xBA, 0xC2, 0x03, 0x00, 0x2B, 0x1A, 0x00, 0x64, 0x00, 0x00}));
}

TEST(OtaCodec, PacketCountsSumsAndLimits) {
  struct Case {
    std::size_t size;
    std::uint8_t fill;
    std::size_t packets;  // data packets
    std::size_t lastLen;  // image bytes in the last one
    std::uint32_t sum;
  };
  // A data packet holds at most 58 image bytes, so 59 bytes need two packets, the second with one
  // byte; each sum is size times fill.
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {1, 0x05, 1, 1, 5},
      {58, 0x01, 1, 58, 58},
      {59, 0x01, 2, 1, 59},
      {116, 0x02, 2, 58, 232},
      // 70000 x 0xFF = 0x1105E90: only the low 24 bits travel.
      {70000, 0xFF, 1207, 70000 - 1206 * 58, 0x105E90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes image(c.size, c.fill);
    auto p = OtaPacketsOf(image);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->data.size(), c.packets);
    EXPECT_EQ(OtaStartPacket::Decode(p->start),
              (OtaStartPacket{static_cast<std::uint16_t>(c.packets), static_cast<std::uint32_t>(c.size)}));
    const auto end = OtaEndPacket::Decode(p->end);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, (OtaEndPacket{static_cast<std::uint16_t>(c.packets + 1), c.sum,
                                  static_cast<std::uint32_t>(c.size)}));
    if (c.packets > 0) {
      EXPECT_EQ(p->data.back().size(), kOtaDataHeaderSize + c.lastLen);
      // Data ids run from 1, so the last one equals the packet count.
      EXPECT_EQ(OtaDataPacket::Decode(p->data.back())->id, c.packets);
    }
  }
  // The empty image: count 0 and end id 1.
  EXPECT_EQ(OtaPacketsOf(Bytes{})->end, (Bytes{0xBA, 0xC2, 0x01, 0x00, 0, 0, 0, 0, 0, 0}));
  // 65534 data packets still leave room for the end id 65535; one byte more does not.
  EXPECT_TRUE(OtaPacketsOf(Bytes(65534 * 58, 1)));
  // 65534 * 58 + 1 bytes need 65535 data packets, which would push the end id to 65536.
  EXPECT_FALSE(OtaPacketsOf(Bytes(65534 * 58 + 1, 1)));
}

TEST(OtaCodec, EncodersRefuseFieldsThatDoNotFit) {
  // An empty payload and one of 59 bytes both encode to nothing; 58 bytes plus the 6-byte header
  // make 64.
  EXPECT_TRUE((OtaDataPacket{1, {}}).Encode().empty());
  EXPECT_TRUE((OtaDataPacket{1, Bytes(59, 0)}).Encode().empty());
  EXPECT_EQ((OtaDataPacket{1, Bytes(58, 0)}).Encode().size(), 64u);
  // Image size and sum are 24-bit fields: 0xFFFFFF encodes and 0x1000000 is refused; the count
  // 0x1234 goes out low byte first.
  EXPECT_TRUE((OtaStartPacket{1, 0x1000000}).Encode().empty());
  EXPECT_EQ((OtaStartPacket{0x1234, 0xFFFFFF}).Encode(), (Bytes{0xBA, 0xC0, 0x34, 0x12, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE((OtaEndPacket{1, 0x1000000, 0}).Encode().empty());
  EXPECT_TRUE((OtaEndPacket{1, 0, 0x1000000}).Encode().empty());
}

TEST(OtaCodec, DecodersRejectShortAndMalformedPackets) {
  // Header BA C1, id bytes 05 01 read as 0x0105, count 2, then the two payload bytes.
  const Bytes data{0xBA, 0xC1, 0x05, 0x01, 0x02, 0x00, 0x11, 0x22};
  auto d = OtaDataPacket::Decode(data);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, 0x0105);
  EXPECT_EQ(d->data, (Bytes{0x11, 0x22}));

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case badData[] = {
      {"header only", {0xBA, 0xC1, 0x01, 0x00, 0x02}},
      {"fewer bytes than n", {0xBA, 0xC1, 0x01, 0x00, 0x03, 0x00, 0x11, 0x22}},
      {"n 0", {0xBA, 0xC1, 0x01, 0x00, 0x00, 0x00, 0x11}},
      {"n 59",
       [] {
         Bytes b{0xBA, 0xC1, 0x01, 0x00, 59, 0x00};
         b.resize(6 + 59, 0x11);
         return b;
       }()},
      {"wrong head", {0xAB, 0xC1, 0x01, 0x00, 0x01, 0x00, 0x11}},
      {"wrong kind", {0xBA, 0xC2, 0x01, 0x00, 0x01, 0x00, 0x11}},
  };
  for (const auto& c : badData) EXPECT_FALSE(OtaDataPacket::Decode(c.bytes)) << c.name;
  // A start packet needs 7 bytes and an end packet 10; each of these is one byte short.
  EXPECT_FALSE(OtaStartPacket::Decode(Bytes{0xBA, 0xC0, 1, 0, 1, 0}));
  EXPECT_FALSE(OtaEndPacket::Decode(Bytes{0xBA, 0xC2, 1, 0, 0, 0, 0, 0, 0}));
  // ReadLE(bytes, offset, count) fails for two bytes at offset 1 of a two-byte buffer; three bytes
  // at offset 0 read low byte first.
  EXPECT_FALSE(ReadLE(Bytes{1, 2}, 1, 2));
  EXPECT_EQ(ReadLE(Bytes{0x01, 0x02, 0x03}, 0, 3), 0x030201u);
}

TEST(OtaCodec, ReplyChecks) {
  const Bytes data{0xBA, 0xC1, 0x34, 0x12, 0x01, 0x00, 0x00};
  const Bytes end{0xBA, 0xC2, 0x02, 0x01, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    OtaKind kind;
    Bytes packet;
    Bytes reply;
    bool ok;
  };
  // A reply answers head BA with AB and echoes the kind byte. A data reply also echoes both id
  // bytes, and an end reply echoes the id followed by 'U'; bytes past what is checked are ignored.
  const Case cases[] = {
      {"start", kOtaKindStart, {0xBA, 0xC0}, {0xAB, 0xC0}, true},
      {"start with more bytes", kOtaKindStart, {0xBA, 0xC0}, {0xAB, 0xC0, 0x99, 0x99}, true},
      {"start wrong head", kOtaKindStart, {0xBA, 0xC0}, {0xBA, 0xC0}, false},
      {"start wrong kind", kOtaKindStart, {0xBA, 0xC0}, {0xAB, 0xC1}, false},
      {"start one byte", kOtaKindStart, {0xBA, 0xC0}, {0xAB}, false},
      {"data", kOtaKindData, data, {0xAB, 0xC1, 0x34, 0x12}, true},
      {"data id low wrong", kOtaKindData, data, {0xAB, 0xC1, 0x35, 0x12}, false},
      {"data id high wrong", kOtaKindData, data, {0xAB, 0xC1, 0x34, 0x13}, false},
      {"data wrong kind", kOtaKindData, data, {0xAB, 0xC2, 0x34, 0x12}, false},
      {"data cut before the id", kOtaKindData, data, {0xAB, 0xC1, 0x34}, false},
      {"end", kOtaKindEnd, end, {0xAB, 0xC2, 0x02, 0x01, 'U'}, true},
      {"end without U", kOtaKindEnd, end, {0xAB, 0xC2, 0x02, 0x01, 'N'}, false},
      {"end cut before U", kOtaKindEnd, end, {0xAB, 0xC2, 0x02, 0x01}, false},
      {"end wrong id", kOtaKindEnd, end, {0xAB, 0xC2, 0x03, 0x01, 'U'}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(OtaReplyOk(c.kind, c.packet, c.reply), c.ok) << c.name;

  // An update reply needs at least 4 bytes with 'Y' at byte 3.
  EXPECT_TRUE(OtaUpdateReplyOk(Bytes{0x00, 0x02, 0x55, 'Y'}));
  EXPECT_TRUE(OtaUpdateReplyOk(Bytes{0x00, 0x02, 0x00, 'Y'}));  // the echo is not compared
  EXPECT_FALSE(OtaUpdateReplyOk(Bytes{0x00, 0x02, 0x55, 'N'}));
  EXPECT_FALSE(OtaUpdateReplyOk(Bytes{0x00, 0x02, 0x55}));
  // A refusal is an 'N' the reader sent; silence, a cut reply or another status byte is not one.
  EXPECT_TRUE(OtaUpdateReplyRefused(Bytes{0x00, 0x02, 0x55, 'N'}));
  EXPECT_FALSE(OtaUpdateReplyRefused(Bytes{0x00, 0x02, 0x55, 'Y'}));
  EXPECT_FALSE(OtaUpdateReplyRefused(Bytes{0x00, 0x02, 0x55}));
  EXPECT_FALSE(OtaUpdateReplyRefused(Bytes{0x00, 0x02, 0x55, 0x00}));
  EXPECT_FALSE(OtaUpdateReplyRefused(Bytes{}));
  EXPECT_EQ(OtaUpdateRequest(), (Bytes{0x00, 0x06, 0x55, 0x50, 0x44, 0x41, 0x54, 0x45}));
}

// ---- the commands against the simulated boot loader ---------------------------------------------------

struct LinkSpec {
  const char* name;
  bool hid;
  int outputLength = 0;  // R
  int inputLength = 0;   // I
};

// kHid65In9 writes large reports but reads small ones, and kHid9In65 does the opposite.
const LinkSpec kHid65{"HidR65I65", true, 65, 65};
const LinkSpec kHid9{"HidR9I9", true, 9, 9};
const LinkSpec kHid9In65{"HidR9I65", true, 9, 65};
const LinkSpec kHid65In9{"HidR65I9", true, 65, 9};
const LinkSpec kPty{"Pty", false};

std::string LinkName(const testing::TestParamInfo<LinkSpec>& info) {
  return info.param.name;
}

constexpr std::uint16_t kVid = 0x1234, kPid = 0xB007;

// A boot loader reader on one link. It cancels a reset still pending before the link goes.
class BootLink {
 public:
  // The model is built in the initialiser and handed to the HID device or the pty peer, so both
  // paths reply from the same state.
  BootLink(const LinkSpec& spec, Mode initial, sim::BootloaderTiming timing = {})
      : spec_(spec), model_(std::make_shared<sim::BootloaderModel>(timing, initial)) {
    if (spec.hid) {
      hid_.emplace();
      sim::SimHidDeviceConfig config;
      config.path = "/dev/hidraw-sim-boot";
      config.vendorId = kVid;
      config.productId = kPid;
      config.outputLength = spec.outputLength;
      config.inputLength = spec.inputLength;
      device_ = hid_->platform().AddDevice(config, model_);
      h = OpenHidDevice(config.path.c_str());
    } else {
      pty_ = std::make_unique<sim::PtyPeer>(model_);
      h = OpenComPort(pty_->SlavePath().c_str(), 115200);
    }
  }
  ~BootLink() {
    model_->CancelPendingReset();
    // A failed open leaves h as a no-device value, which is not passed to CloseLink.
    if (!IsNoDevice(h)) CloseLink(h);
  }
  BootLink(const BootLink&) = delete;
  BootLink& operator=(const BootLink&) = delete;

  int connType() const { return spec_.hid ? ConnHid : ConnSerial; }
  sim::BootloaderModel& model() { return *model_; }
  sim::SimHidDevice* device() { return device_.get(); }
  sim::OtaLinkInfo Info() const {
    sim::OtaLinkInfo info;
    info.connType = connType();
    info.vendorId = kVid;
    info.productId = kPid;
    if (pty_) info.serialPath = pty_->SlavePath();
    return info;
  }

  // What the host wrote: over HID the report payloads one after another, over the pty the bytes as written.
  Bytes Sent() const {
    if (!spec_.hid) return pty_->Received();
    Bytes out;
    for (const auto& report : device_->WrittenReports())
      out.insert(out.end(), report.begin() + 1, report.end());
    return out;
  }
  // Zero on the pty, where no reports exist.
  std::size_t Reports() const { return spec_.hid ? device_->WrittenReports().size() : 0; }
  void ClearSent() {
    if (spec_.hid)
      device_->ClearWritten();
    else
      pty_->ClearReceived();
  }
  void AwaitSent(std::size_t n) const {
    // Over the pty the test waits at most 2 s until n bytes have been received; over HID it
    // returns at once.
    if (!spec_.hid) pty_->WaitReceived(n, 2s);
  }
  // How a reply shows in the RX trace: over HID one whole input report (zero-padded), over serial as sent.
  std::string RxOf(Bytes reply) const {
    // One input report carries I - 1 payload bytes, so with I = 9 a 5-byte reply traces as 8
    // bytes, the last 3 of them zero.
    if (spec_.hid) reply.resize(static_cast<std::size_t>(spec_.inputLength - 1), 0);
    return HexTrace("RX: ", reply);
  }

  // Public and assignable, since tests replace it once the reader has reset or the sequence has
  // reopened it.
  DevHandle h = kInvalidHandle;

 private:
  LinkSpec spec_;
  // Set only for HID links; it holds the simulated platform that the device is added to.
  std::optional<sim::ScopedSimHid> hid_;
  std::shared_ptr<sim::SimHidDevice> device_;
  std::unique_ptr<sim::PtyPeer> pty_;
  std::shared_ptr<sim::BootloaderModel> model_;
};

class OtaOnLink : public testing::TestWithParam<LinkSpec> {
 protected:
  NoPauseClock clock_;
  ScopedClock scoped_{clock_};
};

// A short session, step by step: every write is checked byte for byte, padding included, and every trace.
TEST_P(OtaOnLink, SessionFramesAndTraces) {
  const LinkSpec spec = GetParam();
  BootLink link(spec, Mode::Update);
  ASSERT_FALSE(IsNoDevice(link.h));
  const Bytes image = Image(20);  // one data packet of 26 bytes
  auto p = OtaPacketsOf(image);
  ASSERT_TRUE(p);
  // A 6-byte header plus 20 image bytes.
  ASSERT_EQ(p->data[0].size(), 26u);

  struct Step {
    const char* name;
    std::function<ReaderResult(std::string&, std::string&)> run;
    Bytes packet;
    std::size_t hidBytes;  // bytes of the HID write before report padding
    Bytes reply;
  };
  // hidBytes is 7 for start and 64 for data and end, so data and end writes are padded to 64 bytes
  // before being split into reports.
  const Step steps[] = {
      {"start",
       [&](auto& tx, auto& rx) { return CmdOtaStart(link.h, link.connType(), p->start, tx, rx, kTimeoutMs); },
       p->start, 7, OtaStartReply()},
      {"data",
       [&](auto& tx, auto& rx) {
         return CmdOtaData(link.h, link.connType(), p->data[0], tx, rx, kTimeoutMs);
       },
       p->data[0], 64, OtaDataReply(1)},
      {"end",
       [&](auto& tx, auto& rx) { return CmdOtaEnd(link.h, link.connType(), p->end, tx, rx, kTimeoutMs); },
       p->end, 64, OtaEndReply(2, 'U')},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    link.ClearSent();
    std::string tx = kOldTrace, rx = kOldTrace;
    ASSERT_EQ(s.run(tx, rx), ResultOk);
    // The trace lists the packet's own bytes only, never the padding of a HID write.
    EXPECT_EQ(tx, HexTrace("TX: ", s.packet));
    EXPECT_EQ(rx, link.RxOf(s.reply));
    if (!spec.hid) {
      link.AwaitSent(s.packet.size());
      EXPECT_EQ(link.Sent(), s.packet);
      continue;
    }
    const std::size_t per = static_cast<std::size_t>(spec.outputLength - 1);
    // Reports = ceil(hidBytes / (R - 1)): with R = 9 the 64-byte data write takes 8 reports and
    // the 7-byte start write takes 1.
    EXPECT_EQ(link.Reports(), (s.hidBytes + per - 1) / per);
    Bytes want = s.packet;
    // The padding beyond the packet must be zero up to the end of the last report.
    want.resize(link.Reports() * per, 0);
    EXPECT_EQ(link.Sent(), want);
  }
  // After start, one data packet and end, the model holds the whole image.
  EXPECT_TRUE(link.model().Completed());
  EXPECT_EQ(link.model().ReceivedImage(), image);
}

TEST_P(OtaOnLink, UpdateRequestIsAcceptedAndTheReaderResets) {
  const LinkSpec spec = GetParam();
  // Starts in normal mode; the accepted request makes the model reset into update mode.
  BootLink link(spec, Mode::Normal);
  std::string tx = kOldTrace, rx = kOldTrace;
  ASSERT_EQ(CmdOtaUpdate(link.h, link.connType(), tx, rx, kTimeoutMs), ResultOk);
  EXPECT_EQ(tx, "TX: 00 06 55 50 44 41 54 45 \r\n");
  // The status sits at byte 3 of the reply, where OtaUpdateReplyOk looks for it.
  EXPECT_EQ(rx, link.RxOf({0x00, 0x02, 0x55, 0x59}));
  const Bytes request = OtaUpdateRequest();
  link.AwaitSent(request.size());
  Bytes sent = link.Sent();
  if (spec.hid) {
    EXPECT_EQ(link.Reports(), 1u);
    ASSERT_GE(sent.size(), request.size());
    // Over HID the 8-byte request fits one report, and the rest of that report's payload is zero.
    EXPECT_TRUE(std::all_of(sent.begin() + 8, sent.end(), [](std::uint8_t b) { return b == 0; }));
    sent.resize(request.size());
  }
  EXPECT_EQ(sent, request);
  // Waits up to 2 s for the model's reset, after which it must be in update mode.
  ASSERT_TRUE(link.model().WaitForReset(0, 2s));
  EXPECT_EQ(link.model().CurrentMode(), Mode::Update);
  if (spec.hid) {
    // The handle of the old device is dead; the ids are found again.
    std::string tx2, rx2;
    // A command on the handle opened before the reset must fail.
    EXPECT_NE(CmdOtaStart(link.h, link.connType(), OtaStartPacket{}.Encode(), tx2, rx2, kShortTimeoutMs),
              ResultOk);
    DevHandle again = kInvalidHandle;
    // Polls enumeration up to 2000 times, 1 ms apart, until the device that came back can be
    // opened.
    for (int i = 0; i < 2000 && IsNoDevice(again); ++i) {
      auto paths = HidEnumDev(kPid, kVid);
      if (!paths.empty()) again = OpenHidDevice(paths.front().c_str());
      if (IsNoDevice(again)) std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(IsNoDevice(again));
    // The dead handle is closed before the new one replaces it, so the destructor closes only the
    // live one.
    CloseLink(link.h);
    link.h = again;
  }
  std::string tx3, rx3;
  // Over the pty the same handle keeps working after the reset.
  EXPECT_EQ(CmdOtaStart(link.h, link.connType(), OtaStartPacket{}.Encode(), tx3, rx3, kTimeoutMs), ResultOk);
}

// The whole sequence, as an updating host runs it: update request, reset and reopen, start, data, end.
TEST_P(OtaOnLink, WholeUpdateSucceedsAndTheImageArrivesIntact) {
  const LinkSpec spec = GetParam();
  // 58 * 5: every packet full; 1000 = 17 * 58 + 14: the last one short.
  for (std::size_t size : {std::size_t{58 * 5}, std::size_t{1000}}) {
    SCOPED_TRACE(size);
    BootLink link(spec, Mode::Normal);
    const Bytes image = Image(size, static_cast<unsigned>(size));
    const DevHandle before = link.h;
    // RunOtaSequence closes and reopens the handle; link.h takes the returned one so BootLink
    // closes the handle that is open.
    auto r = sim::RunOtaSequence(link.h, link.Info(), image, link.model());
    link.h = r.handle;
    ASSERT_EQ(r.result, ResultOk) << r.failedAt << "\n" << r.lastTx << r.lastRx;
    EXPECT_EQ(r.resends, 0);
    EXPECT_NE(r.handle, before);  // it was closed and opened again
    EXPECT_EQ(link.model().Resets(), 1);
    EXPECT_TRUE(link.model().Completed());
    EXPECT_EQ(link.model().ReceivedImage(), image);
    // End id = ceil(size / 58) + 1: 290 gives 6 and 1000 gives 19.
    const auto endId = static_cast<std::uint16_t>((size + 57) / 58 + 1);
    // 19 characters cover the label plus five bytes of three characters each: the whole end reply,
    // without padding or line end.
    EXPECT_EQ(r.lastRx.substr(0, 19), HexTraceNoEol("RX: ", OtaEndReply(endId, 'U')));
  }
}

// A lost or spoilt reply makes the host send the packet again; the boot loader acknowledges the resend
// without taking the bytes twice.
TEST_P(OtaOnLink, ResentPacketsAreTakenOnce) {
  const LinkSpec spec = GetParam();
  struct Case {
    const char* name;
    BootFault fault;
    BootStep step;
  };
  const Case cases[] = {
      {"data reply lost", BootFault::Silent, BootStep::Data},
      {"data reply names another id", BootFault::WrongIdLow, BootStep::Data},
      {"start reply names another kind", BootFault::WrongKind, BootStep::Start},
      {"end reply without U", BootFault::MissingU, BootStep::End},
  };
  sim::OtaSequenceTimeouts t;
  // Short time-outs keep the lost-reply case quick; the retries below use them.
  t.data = t.lastData = t.start = t.end = kShortTimeoutMs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BootLink link(spec, Mode::Update);
    // Each case puts one fault on one step, and exactly one resend must follow.
    link.model().SetFault({c.fault, c.step, 1});
    const Bytes image = Image(200);
    auto p = OtaPacketsOf(image);
    // Past the reset already: start, data, end with retries.
    std::string tx, rx;
    int resends = 0;
    // Up to six sends per packet; each failed send counts as one resend.
    auto retry = [&](auto&& f) {
      for (int i = 0; i < 6; ++i) {
        if (f() == ResultOk) return true;
        ++resends;
      }
      return false;
    };
    ASSERT_TRUE(retry([&] { return CmdOtaStart(link.h, link.connType(), p->start, tx, rx, t.start); }));
    for (const auto& d : p->data)
      ASSERT_TRUE(retry([&] { return CmdOtaData(link.h, link.connType(), d, tx, rx, t.data); }));
    ASSERT_TRUE(retry([&] { return CmdOtaEnd(link.h, link.connType(), p->end, tx, rx, t.end); }));
    EXPECT_EQ(resends, 1);
    // Despite the resend, the model holds each image byte once.
    EXPECT_EQ(link.model().ReceivedImage(), image);
  }
}

// Five links, including large output with small input reports and the reverse.
INSTANTIATE_TEST_SUITE_P(Links, OtaOnLink, testing::Values(kHid65, kHid9, kHid9In65, kHid65In9, kPty),
                         LinkName);

// Reply outcomes of each command: success and every way a reply can be wrong.
struct OutcomeCase {
  const char* name;
  BootStep step;  // the command under test
  BootFault fault;
  ReaderResult hid, serial;            // expected results
  const char* rxWhenSilent = nullptr;  // the RX trace expected, where it is fixed
};

class OtaReplyOutcome : public testing::TestWithParam<std::tuple<LinkSpec, OutcomeCase>> {
 protected:
  NoPauseClock clock_;
  ScopedClock scoped_{clock_};
};

TEST_P(OtaReplyOutcome, ResultAndTraces) {
  const auto& [spec, c] = GetParam();
  // Only the update command is sent in normal mode; the other steps need update mode.
  BootLink link(spec, c.step == BootStep::Update ? Mode::Normal : Mode::Update);
  const Bytes image = Image(100);
  auto p = OtaPacketsOf(image);
  std::string tx, rx;
  // Bring the loader to the step under test.
  if (c.step == BootStep::Data || c.step == BootStep::End) {
    ASSERT_EQ(CmdOtaStart(link.h, link.connType(), p->start, tx, rx, kTimeoutMs), ResultOk);
  }
  if (c.step == BootStep::End) {
    for (const auto& d : p->data)
      ASSERT_EQ(CmdOtaData(link.h, link.connType(), d, tx, rx, kTimeoutMs), ResultOk);
  }

  // The fault is set only after the loader has reached the step, so the commands that bring it
  // there are unaffected.
  link.model().SetFault({c.fault, c.step, -1, 600ms});
  tx = kOldTrace;
  rx = kOldTrace;
  // The full time-out is kept where a reply should be read: no fault, or an over-long reply.
  const int timeout =
      c.fault == BootFault::None || c.fault == BootFault::OverLong ? kTimeoutMs : kShortTimeoutMs;
  // Starts as ResultBadParam so the BootStep::Any branch, which sends nothing, would fail the
  // result check.
  ReaderResult r = ResultBadParam;
  switch (c.step) {
    case BootStep::Update:
      r = CmdOtaUpdate(link.h, link.connType(), tx, rx, timeout);
      break;
    case BootStep::Start:
      r = CmdOtaStart(link.h, link.connType(), p->start, tx, rx, timeout);
      break;
    case BootStep::Data:
      r = CmdOtaData(link.h, link.connType(), p->data[0], tx, rx, timeout);
      break;
    case BootStep::End:
      r = CmdOtaEnd(link.h, link.connType(), p->end, tx, rx, timeout);
      break;
    case BootStep::Any:
      break;
  }
  EXPECT_EQ(r, spec.hid ? c.hid : c.serial);
  EXPECT_EQ(tx.substr(0, 4), "TX: ");
  EXPECT_EQ(rx.substr(0, 4), "RX: ");  // written whatever the outcome: the transports themselves succeeded
  if (c.rxWhenSilent) {
    EXPECT_EQ(rx, c.rxWhenSilent);
  }
}

// Each row gives the HID and the serial result; they differ only for DataShort and DataOverLong.
// Silent and late rows expect an empty RX line.
const OutcomeCase kOutcomes[] = {
    {"UpdateOk", BootStep::Update, BootFault::None, ResultOk, ResultOk},
    {"UpdateN", BootStep::Update, BootFault::AnswerNo, ResultFailed, ResultFailed},
    {"UpdateSilent", BootStep::Update, BootFault::Silent, ResultFailed, ResultFailed, "RX: \r\n"},
    {"UpdateShort", BootStep::Update, BootFault::ShortReply, ResultFailed, ResultFailed},
    {"StartOk", BootStep::Start, BootFault::None, ResultOk, ResultOk},
    {"StartWrongKind", BootStep::Start, BootFault::WrongKind, ResultFailed, ResultFailed},
    {"StartSilent", BootStep::Start, BootFault::Silent, ResultFailed, ResultFailed, "RX: \r\n"},
    {"StartShort", BootStep::Start, BootFault::ShortReply, ResultFailed, ResultFailed},
    {"DataOk", BootStep::Data, BootFault::None, ResultOk, ResultOk},
    {"DataIdLowWrong", BootStep::Data, BootFault::WrongIdLow, ResultFailed, ResultFailed},
    {"DataIdHighWrong", BootStep::Data, BootFault::WrongIdHigh, ResultFailed, ResultFailed},
    {"DataWrongKind", BootStep::Data, BootFault::WrongKind, ResultFailed, ResultFailed},
    // An input report is always whole: the missing high id byte reads as the padding's 0, as packet 1 has it.
    {"DataShort", BootStep::Data, BootFault::ShortReply, ResultOk, ResultFailed},
    {"DataLate", BootStep::Data, BootFault::Late, ResultFailed, ResultFailed, "RX: \r\n"},
    // Over HID the reply is one input report, and its first bytes are right; over serial everything queued is
    // read, and more than the reply buffer holds fails.
    {"DataOverLong", BootStep::Data, BootFault::OverLong, ResultOk, ResultFailed},
    {"EndOk", BootStep::End, BootFault::None, ResultOk, ResultOk},
    {"EndWithoutU", BootStep::End, BootFault::MissingU, ResultFailed, ResultFailed},
    {"EndIdWrong", BootStep::End, BootFault::WrongIdHigh, ResultFailed, ResultFailed},
    {"EndSilent", BootStep::End, BootFault::Silent, ResultFailed, ResultFailed, "RX: \r\n"},
};

std::string OutcomeName(const testing::TestParamInfo<std::tuple<LinkSpec, OutcomeCase>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// The outcome table runs over HID with R 65 and R 9 and over the pty, so 19 rows × 3 links.
INSTANTIATE_TEST_SUITE_P(Links, OtaReplyOutcome,
                         testing::Combine(testing::Values(kHid65, kHid9, kPty), testing::ValuesIn(kOutcomes)),
                         OutcomeName);

// What the boot loader itself refuses, and how the host sees it.
TEST(OtaBootloader, RefusesPacketsThatBreakTheSequence) {
  NoPauseClock clock;
  ScopedClock scoped(clock);
  const Bytes image = Image(100);
  auto p = OtaPacketsOf(image);
  // Three bad end packets, each differing from the right one in a single field: the sum plus one
  // kept to 24 bits, size 101, or id 4.
  const Bytes wrongSum = OtaEndPacket{3, (OtaByteSum24(image) + 1) & kOtaMax24, 100}.Encode();
  const Bytes wrongSize = OtaEndPacket{3, OtaByteSum24(image), 101}.Encode();
  const Bytes wrongEndId = OtaEndPacket{4, OtaByteSum24(image), 100}.Encode();
  // A 30-byte packet with id 1 where a 100-byte image needs 58; only the last data packet may be
  // short.
  const Bytes shortFirst = OtaDataPacket{1, Bytes(image.begin(), image.begin() + 30)}.Encode();

  enum Kind { Start, Data, End };
  struct Sent {
    Kind kind;
    Bytes packet;
  };
  struct Case {
    const char* name;
    std::vector<Sent> before;  // accepted first
    Sent last;                 // refused
    Bytes reply;               // the refusal as it came
  };
  // Data refusals echo kBootRefusedId; end refusals carry the id that was sent and 0 where 'U'
  // would be.
  const Case cases[] = {
      {"data before start", {}, {Data, p->data[0]}, OtaDataReply(sim::kBootRefusedId)},
      {"data out of order", {{Start, p->start}}, {Data, p->data[1]}, OtaDataReply(sim::kBootRefusedId)},
      {"data id beyond the count",
       {{Start, p->start}, {Data, p->data[0]}, {Data, p->data[1]}},
       {Data, OtaDataPacket{3, {1}}.Encode()},
       OtaDataReply(sim::kBootRefusedId)},
      {"short packet that is not the last",
       {{Start, p->start}},
       {Data, shortFirst},
       OtaDataReply(sim::kBootRefusedId)},
      {"a resend that differs",
       {{Start, p->start}, {Data, p->data[0]}},
       {Data, OtaDataPacket{1, Bytes(58, 0x5A)}.Encode()},
       OtaDataReply(sim::kBootRefusedId)},
      {"end before the last data packet",
       {{Start, p->start}, {Data, p->data[0]}},
       {End, p->end},
       OtaEndReply(3, 0)},
      {"end with a wrong sum",
       {{Start, p->start}, {Data, p->data[0]}, {Data, p->data[1]}},
       {End, wrongSum},
       OtaEndReply(3, 0)},
      {"end with a wrong size",
       {{Start, p->start}, {Data, p->data[0]}, {Data, p->data[1]}},
       {End, wrongSize},
       OtaEndReply(3, 0)},
      {"end with a wrong id",
       {{Start, p->start}, {Data, p->data[0]}, {Data, p->data[1]}},
       {End, wrongEndId},
       OtaEndReply(4, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pty link for each case, so each starts with no packet accepted.
    BootLink link(kPty, Mode::Update);
    std::string tx, rx;
    auto send = [&](const Sent& s) {
      switch (s.kind) {
        case Start:
          return CmdOtaStart(link.h, ConnSerial, s.packet, tx, rx, kShortTimeoutMs);
        case Data:
          return CmdOtaData(link.h, ConnSerial, s.packet, tx, rx, kShortTimeoutMs);
        case End:
          return CmdOtaEnd(link.h, ConnSerial, s.packet, tx, rx, kShortTimeoutMs);
      }
      // Not reached for the three kinds; it gives every path of the lambda a return value.
      return ResultBadParam;
    };
    for (const auto& s : c.before) ASSERT_EQ(send(s), ResultOk);
    EXPECT_EQ(send(c.last), ResultFailed);
    EXPECT_EQ(rx, HexTrace("RX: ", c.reply));
    // Exactly one refusal per case, as every packet in before was accepted.
    EXPECT_EQ(link.model().Refusals(), 1);
    EXPECT_FALSE(link.model().Completed());
  }
}

TEST(OtaBootloader, TheSequenceEndsWhenARefusalPersists) {
  NoPauseClock clock;
  ScopedClock scoped(clock);
  BootLink link(kHid65, Mode::Normal);
  // The end step always answers without 'U' here, so every send of the end packet fails.
  link.model().SetFault({BootFault::MissingU, BootStep::End});
  sim::OtaSequenceTimeouts t;
  t.end = kShortTimeoutMs;
  auto r = sim::RunOtaSequence(link.h, link.Info(), Image(120), link.model(), t);
  // Taken back so BootLink closes the handle the sequence left open.
  link.h = r.handle;
  EXPECT_EQ(r.result, ResultFailed);
  EXPECT_EQ(r.failedAt, "end");
  EXPECT_EQ(r.resends, 5);  // six sends in all
}

// Arguments are checked before anything is sent or either trace is touched.
TEST(OtaArguments, RejectedBeforeAnyIo) {
  NoPauseClock clock;
  ScopedClock scoped(clock);
  BootLink link(kHid65, Mode::Update);
  const DevHandle h = link.h;
  const Bytes start = OtaStartPacket{1, 10}.Encode();
  enum Cmd { Update, Start, Data, End };
  struct Case {
    const char* name;
    Cmd cmd;
    DevHandle h;
    int connType;
    Bytes packet;
    int timeout;
    ReaderResult want;
  };
  // Handle, link-type and packet checks come before the time-out check: an empty packet or a bad
  // handle gives ResultBadParam even with time-out 0. A start packet may be up to 128 bytes, a
  // data or end packet up to 64.
  const Case cases[] = {
      {"update h 0", Update, 0, ConnHid, {}, kTimeoutMs, ResultBadParam},
      {"update h -1", Update, -1, ConnHid, {}, kTimeoutMs, ResultBadParam},
      {"update ConnNone", Update, h, ConnNone, {}, kTimeoutMs, ResultBadParam},
      {"update connType 2", Update, h, 2, {}, kTimeoutMs, ResultBadParam},
      {"update timeout 0", Update, h, ConnHid, {}, 0, ResultFailed},
      {"start timeout -1", Start, h, ConnHid, start, -1, ResultFailed},
      {"start empty packet", Start, h, ConnHid, {}, kTimeoutMs, ResultBadParam},
      {"data empty packet", Data, h, ConnHid, {}, kTimeoutMs, ResultBadParam},
      {"end empty packet", End, h, ConnHid, {}, kTimeoutMs, ResultBadParam},
      {"empty packet before time-out", Data, h, ConnHid, {}, 0, ResultBadParam},
      {"h before time-out", Start, 0, ConnHid, start, 0, ResultBadParam},
      {"start packet over 128 bytes", Start, h, ConnHid, Bytes(129, 0xBA), kTimeoutMs, ResultBadParam},
      {"data packet over 64 bytes", Data, h, ConnHid, Bytes(65, 0xBA), kTimeoutMs, ResultBadParam},
      {"end packet over 64 bytes", End, h, ConnSerial, Bytes(65, 0xBA), kTimeoutMs, ResultBadParam},
      {"data connType -1", Data, h, ConnNone, Bytes(10, 0xBA), kTimeoutMs, ResultBadParam},
      {"end connType 7", End, h, 7, Bytes(10, 0xBA), kTimeoutMs, ResultBadParam},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tx = kOldTrace, rx = kOldTrace;
    ReaderResult r = ResultOk;
    switch (c.cmd) {
      case Update:
        r = CmdOtaUpdate(c.h, c.connType, tx, rx, c.timeout);
        break;
      case Start:
        r = CmdOtaStart(c.h, c.connType, c.packet, tx, rx, c.timeout);
        break;
      case Data:
        r = CmdOtaData(c.h, c.connType, c.packet, tx, rx, c.timeout);
        break;
      case End:
        r = CmdOtaEnd(c.h, c.connType, c.packet, tx, rx, c.timeout);
        break;
    }
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(tx, kOldTrace);
    EXPECT_EQ(rx, kOldTrace);
    // No row writes any HID report.
    EXPECT_EQ(link.Reports(), 0u);
  }
}

// Transport failures: over HID the receive trace keeps what it held; over serial it shows what arrived.
TEST(OtaArguments, TraceStateWhenTheTransportFails) {
  NoPauseClock clock;
  ScopedClock scoped(clock);
  const Bytes start = OtaStartPacket{1, 10}.Encode();
  {
    BootLink link(kHid9, Mode::Update);
    sim::HidFaults f;
    f.failWrite = true;
    link.device()->SetFaults(f);
    std::string tx = kOldTrace, rx = kOldTrace;
    // Preset to the opposite of what is expected, so the checks show the command overwrote it.
    OtaExchangeSeen seen{true, {0x01}};
    // failWrite makes the HID write fail: TX is traced before the write, and RX keeps its old
    // text.
    EXPECT_EQ(CmdOtaStart(link.h, ConnHid, start, tx, rx, kShortTimeoutMs, &seen), ResultFailed);
    EXPECT_EQ(tx, HexTrace("TX: ", start));
    EXPECT_EQ(rx, kOldTrace);
    // The request never went out, and nothing came back.
    EXPECT_FALSE(seen.written);
    EXPECT_TRUE(seen.reply.empty());
  }
  {
    // A handle that is not open goes no further than the transport.
    std::string tx = kOldTrace, rx = kOldTrace;
    // 987654 is a handle that was never opened; the call fails before RX is touched.
    EXPECT_NE(CmdOtaStart(987654, ConnHid, start, tx, rx, kShortTimeoutMs), ResultOk);
    EXPECT_EQ(rx, kOldTrace);
  }
  {
    BootLink link(kPty, Mode::Update);
    link.model().SetFault({BootFault::ShortReply, BootStep::Start});
    std::string tx = kOldTrace, rx = kOldTrace;
    OtaExchangeSeen seen;
    EXPECT_EQ(CmdOtaStart(link.h, ConnSerial, start, tx, rx, kShortTimeoutMs, &seen), ResultFailed);
    EXPECT_EQ(tx, HexTrace("TX: ", start));
    // The reply stopped short of the two bytes it needs: what came is shown and handed out, as a cut reply
    // is not silence.
    EXPECT_EQ(rx, "RX: AB \r\n");
    EXPECT_TRUE(seen.written);
    EXPECT_EQ(seen.reply, (Bytes{0xAB}));
  }
  {
    // The HID link itself silent: the read gives nothing, the empty reply fails, and both traces are written.
    BootLink link(kHid65, Mode::Update);
    sim::HidFaults f;
    f.silent = true;
    link.device()->SetFaults(f);
    std::string tx = kOldTrace, rx = kOldTrace;
    OtaExchangeSeen seen;
    EXPECT_EQ(CmdOtaStart(link.h, ConnHid, start, tx, rx, kShortTimeoutMs, &seen), ResultFailed);
    // A silent HID read returns no bytes, traced as an empty RX line.
    EXPECT_EQ(rx, "RX: \r\n");
    EXPECT_TRUE(seen.written);
    EXPECT_TRUE(seen.reply.empty());
  }
}

}  // namespace
