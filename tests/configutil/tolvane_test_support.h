// Shared pieces of the Tolvane widget tests: simulated HID platform, recorded desktop, no fixed pauses, and
// reply windows that are generous for answers and short where a test waits for silence.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>

#include "configutil/config_seams.h"
#include "configutil/timings.h"
#include "configutil/varnel_dlg.h"
#include "readerlink/clock.h"
#include "readerlink/device_ids.h"
#include "sim/hid_sim.h"
#include "sim/mcr_model.h"
#include "sim/pty_peer.h"

namespace tolvanetest {

using namespace std::chrono_literals;

inline std::uint16_t McrProduct(int index) {
  return readerlink::ReaderIdsOf(readerlink::ReaderFamily::Mcr).at(static_cast<std::size_t>(index)).productId;
}
inline std::uint16_t McrVendor() {
  return readerlink::ReaderIdsOf(readerlink::ReaderFamily::Mcr).at(0).vendorId;
}

class TolvaneTest : public ::testing::Test {
 protected:
  TolvaneTest() : seams_(recorded), clock_(pauses) {
    saved_ = Timings();
    TolvaneTimings& t = Timings();
    // Answers end a window as soon as they are complete, so generous windows cost nothing.
    t.versionReplyWindow = t.queryReplyWindow = 3000ms;
    t.handshakeAckWindow = 3000ms;
    t.frameAckWindow = 3000ms;
  }
  ~TolvaneTest() override { Timings() = saved_; }

  // Silence costs every window in full: tests that expect it shorten them.
  static void ShortWindows() {
    TolvaneTimings& t = Timings();
    t.versionReplyWindow = t.queryReplyWindow = 40ms;
    t.handshakeAckWindow = 60ms;
    t.frameAckWindow = 150ms;
  }

  std::shared_ptr<sim::SimHidDevice> AddReader(std::shared_ptr<sim::McrModel> model,
                                               const std::string& product, std::uint16_t release,
                                               int featureLength = 32,
                                               const std::string& path = "/dev/hidraw-mcr", int index = 0) {
    sim::SimHidDeviceConfig c;
    c.path = path;
    c.vendorId = McrVendor();
    c.productId = McrProduct(index);
    c.featureLength = featureLength;
    c.product = product;
    c.releaseNumber = release;
    return hid_.platform().AddDevice(c, std::move(model));
  }

  // The dialog once its reading of the reader is over (the reading runs on a thread of its own).
  std::unique_ptr<CVarnelDlg> Open(const QString& queryPort = "/nonexistent/tty-mcr") {
    auto d = std::make_unique<CVarnelDlg>(queryPort);
    EXPECT_TRUE(ProcessUntil([&] { return !d->Reading(); }, 120s));
    return d;
  }

  static bool Enabled(CVarnelDlg& d, int id) { return d.Control(id)->isEnabled(); }

  static bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < end)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }

  RecordingConfigSeams recorded;
  readerlink::NoPauseClock pauses;
  sim::ScopedSimHid hid_;

 private:
  ScopedConfigSeams seams_;
  readerlink::ScopedClock clock_;
  TolvaneTimings saved_;
};

}  // namespace tolvanetest
