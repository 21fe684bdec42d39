// --simulate: the program runs against simulated readers instead of hardware, so it can be tried (and shown)
// without any. A magnetic stripe reader with iButton and NFC companions and a firmware boot loader sits on
// USB under the ids of "hid2" (beside its keyboard interface), and a serial-protocol reader answers on a
// pseudo-terminal that the port list offers.
#pragma once

#include <QString>
#include <memory>

#include "sim/bootloader_model.h"
#include "sim/ibutton_model.h"
#include "sim/msr_model.h"
#include "sim/nfc_model.h"

inline constexpr char kSimulateOption[] = "--simulate";

// One reader that speaks every command set: NFC commands (0x70) go to the NFC model, iButton commands
// (0x50-0x6F) to the iButton model, the firmware update request and the update packets to the boot loader
// (which takes everything while the reader is in update mode), every other command (the shared device id
// query too) to the magnetic stripe model.
class MsrIButtonReader : public sim::ReaderModel {
 public:
  MsrIButtonReader();
  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override;
  sim::MsrModel& msr() { return msr_; }
  sim::IButtonModel& ibutton() { return ibutton_; }
  sim::NfcModel& nfc() { return nfc_; }
  const sim::BootloaderModel& boot() const { return *boot_; }

 private:
  sim::MsrModel msr_;
  sim::IButtonModel ibutton_;
  sim::NfcModel nfc_;
  std::unique_ptr<sim::BootloaderModel> boot_;
};

// Installs the simulated readers for its lifetime.
class Simulation {
 public:
  Simulation();
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  static constexpr char kHidPath[] = "sim://hid2-reader";
  // True while a simulation is installed (a restart of the program keeps running simulated).
  static bool Active();
  // The pseudo-terminal the serial reader answers on.
  QString SerialPortPath() const;
  // The reader on USB.
  MsrIButtonReader& UsbReader();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
