// Shared pieces of the JW640 widget tests: a simulated JW reader on the simulated HID platform, a recorded
// desktop and no fixed pauses.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>

#include "readerlink/clock.h"
#include "readerlink/device_ids.h"
#include "setup/jw_seams.h"
#include "setup/jw_setup_dlg.h"
#include "sim/hid_sim.h"
#include "sim/jw_model.h"

namespace jwtest {

// The first id listed for the JW family; simulated readers get its vendor and product ids so that
// the dialog's search finds them.
inline readerlink::ReaderId JwId() {
  return readerlink::ReaderIdsOf(readerlink::ReaderFamily::Jw).at(0);
}

inline QString Zh(const JwText& t) {
  return QString::fromUtf8(t.zh);
}
inline QString En(const JwText& t) {
  return QString::fromUtf8(t.en);
}

class JwDialogTest : public ::testing::Test {
 protected:
  // seams_ sends the dialog's boxes to recorded and clock_ sends its pauses to pauses. Both are
  // declared after those members, so they are built after them and undone before them.
  JwDialogTest() : seams_(recorded), clock_(pauses) {}

  // The defaults give 65-byte output and input reports and release 0x0120, which the status shows
  // as ver120.
  std::shared_ptr<sim::SimHidDevice> AddReader(std::shared_ptr<sim::ReaderModel> model,
                                               const std::string& path = "/dev/hidraw-jw",
                                               std::uint16_t release = 0x0120, int outputLength = 65,
                                               int inputLength = 65) {
    sim::SimHidDeviceConfig c;
    c.path = path;
    c.vendorId = JwId().vendorId;
    c.productId = JwId().productId;
    c.releaseNumber = release;
    c.outputLength = outputLength;
    c.inputLength = inputLength;
    return sim.platform().AddDevice(c, std::move(model));
  }

  // The dialog with a reader found.
  std::unique_ptr<CJwSetupDlg> Connected() {
    auto dlg = std::make_unique<CJwSetupDlg>();
    dlg->SetWaitMs(2000);  // replies end the wait at once; only silence costs it
    dlg->OnBnClickedFindDevice();
    EXPECT_FALSE(readerlink::IsNoDevice(dlg->m_hDevice));
    return dlg;
  }

  template <class T>
  static T* Ctl(CJwSetupDlg& dlg, int id) {
    // Controls are found by the object name "ctl" followed by the control id. A missing one is
    // reported as a test failure, and null is returned.
    T* w = dlg.findChild<T*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  static QCheckBox* Check(CJwSetupDlg& dlg, int id) { return Ctl<QCheckBox>(dlg, id); }
  static QLineEdit* Edit(CJwSetupDlg& dlg, int id) { return Ctl<QLineEdit>(dlg, id); }

  sim::ScopedSimHid sim;
  RecordingJwSeams recorded;
  readerlink::NoPauseClock pauses;

 private:
  ScopedJwSeams seams_;
  readerlink::ScopedClock clock_;
};

}  // namespace jwtest
