// Simulated USB cash-drawer controller on HID. Its 3-byte output report (report id 0, function, argument)
// sets the supply voltage (01 12 / 01 24) or opens a drawer (01 01 / 02 01); its 3-byte input report, asked
// for on request, gives the status byte (1 OPEN-Ready, 2 CLOSED-Charging, 3 OPEN-Charging, else CLOSED-Ready)
// and the supply (1 for 12 V, 2 for 24 V). Opening a drawer charges the solenoid for a number of status
// reads.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/reader_model.h"

namespace sim {

class DrawerModel : public ReaderModel {
 public:
  struct Command {
    std::uint8_t function, argument;
    std::uint8_t statusWhenSent;  // the status byte the controller had when the command came
    bool operator==(const Command&) const = default;
  };

  // The status byte the next input reports give; once the script is used up, `status` stays.
  void ScriptStatus(std::vector<std::uint8_t> statuses);
  void SetStatus(std::uint8_t s);
  std::uint8_t Status() const;
  // 1 for 12 V, 2 for 24 V.
  std::uint8_t Supply() const;
  void SetSupply(std::uint8_t s);
  // Input reports are refused while set.
  void RefuseInput(bool refuse);
  // How many bytes an input report gives (3 unless a test wants a short one).
  void SetInputLength(int n);
  // Status reads after an open command during which the controller reports charging (0: none).
  void SetChargeReads(int n);

  std::vector<Command> Commands() const;
  int InputReads() const;
  // How many times each drawer was opened.
  int Opened(int drawer) const;

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;
  int OnGetInputReport(std::span<std::uint8_t> buf) override;

 private:
  mutable std::mutex mu_;
  std::vector<std::uint8_t> script_;
  std::uint8_t status_ = 0;
  std::uint8_t supply_ = 1;
  bool refuse_ = false;
  int inputLength_ = 3;
  int chargeReads_ = 0;
  int charging_ = 0;
  std::vector<Command> commands_;
  int reads_ = 0;
  int opened_[2] = {0, 0};
};

}  // namespace sim
