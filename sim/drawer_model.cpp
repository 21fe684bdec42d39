/*
 * Simulates the controller's state behind one mutex. OnHostBytes logs each two-byte command
 * together with the status at that moment, then applies supply and open commands. OnGetInputReport
 * serves status and supply, taking the status from the script first and otherwise counting down
 * the charging reads after an open. The test setters and getters work on the same state.
 */
#include "sim/drawer_model.h"

#include <algorithm>

namespace sim {

namespace {
constexpr std::uint8_t kChargingBit = 0x02;
// Clearing the charging bit of OpenCharging (3) leaves OpenReady (1).
constexpr std::uint8_t kOpenReady = 1, kOpenCharging = 3;
}  // namespace

void DrawerModel::ScriptStatus(std::vector<std::uint8_t> statuses) {
  std::lock_guard lock(mu_);
  script_ = std::move(statuses);
}

void DrawerModel::SetStatus(std::uint8_t s) {
  std::lock_guard lock(mu_);
  status_ = s;
}

std::uint8_t DrawerModel::Status() const {
  std::lock_guard lock(mu_);
  return status_;
}

std::uint8_t DrawerModel::Supply() const {
  std::lock_guard lock(mu_);
  return supply_;
}

void DrawerModel::SetSupply(std::uint8_t s) {
  std::lock_guard lock(mu_);
  supply_ = s;
}

void DrawerModel::RefuseInput(bool refuse) {
  std::lock_guard lock(mu_);
  refuse_ = refuse;
}

void DrawerModel::SetInputLength(int n) {
  std::lock_guard lock(mu_);
  inputLength_ = n;
}

void DrawerModel::SetChargeReads(int n) {
  std::lock_guard lock(mu_);
  chargeReads_ = n;
}

std::vector<DrawerModel::Command> DrawerModel::Commands() const {
  std::lock_guard lock(mu_);
  return commands_;
}

int DrawerModel::InputReads() const {
  std::lock_guard lock(mu_);
  return reads_;
}

int DrawerModel::Opened(int drawer) const {
  std::lock_guard lock(mu_);
  // Drawer numbers other than 1 and 2 give 0.
  return drawer == 1 || drawer == 2 ? opened_[drawer - 1] : 0;
}

std::size_t DrawerModel::OnHostBytes(std::span<const std::uint8_t> pending, Host&) {
  // Fewer than two bytes wait. Every command consumes two bytes, and unknown ones are logged too.
  if (pending.size() < 2) return 0;
  std::lock_guard lock(mu_);
  const std::uint8_t function = pending[0], argument = pending[1];
  commands_.push_back({function, argument, status_});
  if (function == 0x01 && argument == 0x12) {
    supply_ = 1;
  } else if (function == 0x01 && argument == 0x24) {
    supply_ = 2;
  } else if ((function == 0x01 || function == 0x02) && argument == 0x01) {
    // function is 1 or 2 here, so the index is 0 or 1.
    ++opened_[function - 1];
    // The solenoid recharges after it fired; the drawer stays open until someone shuts it.
    charging_ = chargeReads_;
    // For example, with chargeReads_ set to 2, the first read still gives 3 and the second read
    // clears the bit and gives 1.
    status_ = charging_ > 0 ? kOpenCharging : kOpenReady;
  }
  return 2;
}

int DrawerModel::OnGetInputReport(std::span<std::uint8_t> buf) {
  std::lock_guard lock(mu_);
  ++reads_;
  // A refused read is still counted. The buffer needs three bytes and report id 0 in its first
  // byte.
  if (refuse_ || buf.size() < 3 || buf[0] != 0x00) return -1;
  // The script takes precedence, and the charging countdown pauses until the script runs out.
  if (!script_.empty()) {
    status_ = script_.front();
    script_.erase(script_.begin());
  } else if (charging_ > 0 && --charging_ == 0) {
    status_ = static_cast<std::uint8_t>(status_ & ~kChargingBit);
  }
  buf[1] = status_;
  buf[2] = supply_;
  // The length is clamped to the range 0 to 3, while the two bytes are written regardless.
  return std::clamp(inputLength_, 0, 3);
}

}  // namespace sim
