// JW640: output format setup of the JW series magnetic stripe readers.
#include <QApplication>
#include <memory>

#include "demo/controls/display_start.h"
#include "readerlink/device_ids.h"
#include "readerlink/program_start.h"
#include "setup/jw_reader_ids_box.h"
#include "setup/jw_setup_dlg.h"
#include "sim/hid_sim.h"
#include "sim/jw_model.h"

int main(int argc, char** argv) {
  // First: the command line, --help and --udev-rules need no display, and the reader search reads the table
  // installed here.
  const readerlink::ProgramOption options[] = {
      {"--simulate", "Run against a simulated JW reader on USB instead of hardware."},
  };
  const readerlink::ReaderIdStart readerIds = readerlink::StartProgram(
      "jw640", "Output format setup of the JW series magnetic stripe readers.", argc, argv, options);
  if (readerIds.exitCode) return *readerIds.exitCode;

  DisplayStartGuard displayGuard("jw640");
  QApplication app(argc, argv);
  displayGuard.Started();
  QApplication::setApplicationName("jw640");
  ShowReaderIdErrors(nullptr, readerIds.errors);

  // --simulate: a simulated JW reader on USB, so the program can be tried without one.
  std::unique_ptr<sim::ScopedSimHid> simulation;
  if (QApplication::arguments().contains(QStringLiteral("--simulate"))) {
    simulation = std::make_unique<sim::ScopedSimHid>();
    const auto ids = readerlink::ReaderIdsOf(readerlink::ReaderFamily::Jw);
    sim::SimHidDeviceConfig config;
    config.path = "sim://jw-reader";
    config.vendorId = ids.at(0).vendorId;
    config.productId = ids.at(0).productId;
    config.releaseNumber = 0x0120;
    config.product = "Simulated JW reader";
    simulation->platform().AddDevice(config, std::make_shared<sim::JwModel>());
  }

  CJwSetupDlg dialog;
  dialog.exec();
  return 0;
}
