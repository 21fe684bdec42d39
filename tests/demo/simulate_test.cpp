// The reader that --simulate puts on USB: one device that answers every command set of the program and takes
// a firmware update, so each page can be tried without hardware.
#include "demo/simulate.h"

#include <gtest/gtest.h>

#include "readerlink/clock.h"
#include "readerlink/device_ids.h"
#include "readerlink/hid_transport.h"
#include "readerlink/ibutton_commands.h"
#include "readerlink/msr_commands.h"
#include "readerlink/nfc_commands.h"
#include "sim/ota_sequence.h"

using namespace readerlink;

TEST(SimulatedUsbReader, AnswersEveryCommandSetAndTakesAFirmwareUpdate) {
  NoPauseClock clock;
  ScopedClock scopedClock(clock);
  Simulation simulation;
  DevHandle h = OpenHidDevice(Simulation::kHidPath);
  ASSERT_FALSE(IsNoDevice(h));

  std::string version;
  EXPECT_EQ(CmdMsrGetVersion(h, ConnHid, version, 1000), ResultOk);
  EXPECT_FALSE(version.empty());
  std::string ibtnVersion;
  EXPECT_EQ(CmdIbtnGetVersion(h, ConnHid, ibtnVersion, 1000), ResultOk);
  NfcParamBlock nfc;
  std::string tx, rx;
  EXPECT_EQ(CmdNfcReadParams(h, ConnHid, nfc, tx, rx, 1000), ResultOk);

  const ReaderId* id = FindReaderId("hid2");
  ASSERT_NE(id, nullptr);
  sim::OtaLinkInfo link;
  link.connType = ConnHid;
  link.vendorId = id->vendorId;
  link.productId = id->productId;
  Bytes image(1000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  const sim::OtaSequenceResult r = sim::RunOtaSequence(h, link, image, simulation.UsbReader().boot());
  ASSERT_EQ(r.result, ResultOk) << r.failedAt;
  EXPECT_EQ(simulation.UsbReader().boot().ReceivedImage(), image);

  // The new firmware runs: the normal commands are answered again.
  version.clear();
  EXPECT_EQ(CmdMsrGetVersion(r.handle, ConnHid, version, 1000), ResultOk);
  EXPECT_EQ(CmdNfcReadParams(r.handle, ConnHid, nfc, tx, rx, 1000), ResultOk);
  CloseHidDevice(r.handle);
}
