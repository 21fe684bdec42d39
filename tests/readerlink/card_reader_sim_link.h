// A simulated reader reached over one of the links the framed commands travel on: the simulated HID platform
// with a given output/input report length, or a pseudo-terminal opened with the real serial functions. Tests
// see what crossed the link and can make the link misbehave.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "readerlink/clock.h"
#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"
#include "sim/hid_sim.h"
#include "sim/pty_peer.h"

namespace card_reader_test {

struct LinkSetup {
  const char* name;
  bool hid;
  int outputLength = 0;  // R
  int inputLength = 0;   // I
};

inline const LinkSetup kHidR9I9{"HidR9I9", true, 9, 9};
inline const LinkSetup kHidR65I65{"HidR65I65", true, 65, 65};
inline const LinkSetup kHidR9I65{"HidR9I65", true, 9, 65};
inline const LinkSetup kHidR65I9{"HidR65I9", true, 65, 9};
inline const LinkSetup kPty{"Pty", false};

inline std::string LinkName(const testing::TestParamInfo<LinkSetup>& info) {
  return info.param.name;
}

enum class LinkFault { None, Silent, Short, Late };

// How late a LinkFault::Late reply comes: longer than the time-outs of the tests that provoke it.
inline constexpr std::chrono::milliseconds kLateReplyBy{400};

class SimLink {
 public:
  SimLink(const LinkSetup& setup, std::shared_ptr<sim::ReaderModel> model) : setup_(setup) {
    if (setup.hid) {
      hid_.emplace();
      sim::SimHidDeviceConfig config;
      config.path = "/dev/hidraw-sim-card-reader";
      config.vendorId = 0x1234;
      config.productId = 0x5678;
      config.outputLength = setup.outputLength;
      config.inputLength = setup.inputLength;
      device_ = hid_->platform().AddDevice(config, std::move(model));
      h_ = readerlink::OpenHidDevice(config.path.c_str());
    } else {
      pty_ = std::make_unique<sim::PtyPeer>(std::move(model));
      h_ = readerlink::OpenComPort(pty_->SlavePath().c_str(), 9600);
    }
  }
  ~SimLink() {
    if (readerlink::IsNoDevice(h_)) return;
    if (setup_.hid)
      readerlink::CloseHidDevice(h_);
    else
      readerlink::CloseComPort(h_);
  }
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  readerlink::DevHandle handle() const { return h_; }
  int connType() const { return setup_.hid ? readerlink::ConnHid : readerlink::ConnSerial; }
  bool hid() const { return setup_.hid; }
  sim::SimHidDevice* device() { return device_.get(); }

  // The frame bytes the host sent: over HID the report payloads one after another (padding included), over
  // the pty the bytes as written.
  readerlink::Bytes Sent() const {
    if (!setup_.hid) return pty_->Received();
    readerlink::Bytes out;
    for (const auto& report : device_->WrittenReports())
      out.insert(out.end(), report.begin() + 1, report.end());
    return out;
  }
  std::size_t ReportsSent() const { return setup_.hid ? device_->WrittenReports().size() : 0; }
  void ClearSent() {
    if (setup_.hid)
      device_->ClearWritten();
    else
      pty_->ClearReceived();
  }
  // Over the pty the peer takes the bytes on its own thread; wait for them before looking.
  void AwaitSent(std::size_t n) const {
    if (!setup_.hid) pty_->WaitReceived(n, std::chrono::seconds(2));
  }

  // Checks that exactly 'frame' went out: over HID in whole R-byte reports with zero padding, over the pty as
  // it stands.
  void ExpectSentFrame(const readerlink::Bytes& frame) const {
    AwaitSent(frame.size());
    const readerlink::Bytes sent = Sent();
    if (!setup_.hid) {
      EXPECT_EQ(sent, frame);
      return;
    }
    const std::size_t perReport = static_cast<std::size_t>(setup_.outputLength - 1);
    EXPECT_EQ(ReportsSent(), (frame.size() + perReport - 1) / perReport);
    ASSERT_GE(sent.size(), frame.size());
    EXPECT_EQ(readerlink::Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(frame.size())),
              frame);
    for (std::size_t i = frame.size(); i < sent.size(); ++i) EXPECT_EQ(sent[i], 0) << "padding at " << i;
  }

  // A frame the reader sends on its own.
  void Inject(const readerlink::Bytes& frame) {
    if (setup_.hid)
      device_->Inject(frame);
    else
      pty_->WriteToHost(frame);
  }

  void SetFault(LinkFault fault) {
    if (setup_.hid) {
      sim::HidFaults f;
      f.silent = fault == LinkFault::Silent;
      f.truncateReplyTo = fault == LinkFault::Short ? 3 : -1;
      f.replyDelay = fault == LinkFault::Late ? kLateReplyBy : std::chrono::milliseconds(0);
      device_->SetFaults(f);
    } else {
      sim::PtyFaults f;
      f.silent = fault == LinkFault::Silent;
      f.truncateReplyTo = fault == LinkFault::Short ? 3 : -1;
      f.replyDelay = fault == LinkFault::Late ? kLateReplyBy : std::chrono::milliseconds(0);
      pty_->SetFaults(f);
    }
  }

  // Waits until a late reply of n bytes to a request written before 'requestDone' is there to be read. The
  // simulated HID device delivers it at a fixed time; over the pty the peer's thread writes it, so look.
  void AwaitLateReply(std::chrono::steady_clock::time_point requestDone, std::size_t n) const {
    using namespace std::chrono_literals;
    if (setup_.hid) {
      std::this_thread::sleep_until(requestDone + kLateReplyBy + 20ms);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (readerlink::ComGetQueued(h_) < static_cast<int>(n) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  }

 private:
  LinkSetup setup_;
  std::optional<sim::ScopedSimHid> hid_;
  std::shared_ptr<sim::SimHidDevice> device_;
  std::unique_ptr<sim::PtyPeer> pty_;
  readerlink::DevHandle h_ = readerlink::kInvalidHandle;
};

// A fixture with one simulated reader of the given model on the link of the test's parameter, and the
// protocol's fixed pauses taken out.
template <class Model>
class SimReaderTest : public testing::TestWithParam<LinkSetup> {
 protected:
  SimReaderTest() : clock_(noPause_), model_(std::make_shared<Model>()), link_(GetParam(), model_) {}

  void SetUp() override { ASSERT_FALSE(readerlink::IsNoDevice(link_.handle())); }

  readerlink::DevHandle h() const { return link_.handle(); }
  int ct() const { return link_.connType(); }

  readerlink::NoPauseClock noPause_;
  readerlink::ScopedClock clock_;
  std::shared_ptr<Model> model_;
  SimLink link_;
};

}  // namespace card_reader_test
