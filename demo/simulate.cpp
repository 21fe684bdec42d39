#include "demo/simulate.h"

#include <algorithm>

#include "demo/port_lister.h"
#include "readerlink/device_ids.h"
#include "sim/hid_sim.h"
#include "sim/pty_peer.h"
#include "sim/rs_model.h"

MsrIButtonReader::MsrIButtonReader() : boot_(std::make_unique<sim::BootloaderModel>()) {}

std::size_t MsrIButtonReader::OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) {
  static constexpr std::uint8_t kUpdateRequest[] = {0x00, 0x06, 'U', 'P', 'D', 'A', 'T', 'E'};
  if (pending.empty()) return 0;
  if (boot_->CurrentMode() != sim::BootloaderModel::Mode::Normal) {
    // After a finished update the reader starts its new firmware: back to the normal commands.
    if (!(boot_->Completed() && pending.front() != 0xBA)) return boot_->OnHostBytes(pending, host);
    boot_ = std::make_unique<sim::BootloaderModel>();
  }
  if (pending.size() < 3) return 0;
  if (std::equal(std::begin(kUpdateRequest), std::end(kUpdateRequest), pending.begin(),
                 pending.begin() + std::min(pending.size(), sizeof kUpdateRequest)))
    return pending.size() < sizeof kUpdateRequest ? 0 : boot_->OnHostBytes(pending, host);
  const std::uint8_t cmd = pending[2];
  if (cmd == 0x70) return nfc_.OnHostBytes(pending, host);
  if (cmd >= 0x50 && cmd <= 0x6F) return ibutton_.OnHostBytes(pending, host);
  return msr_.OnHostBytes(pending, host);
}

namespace {

bool g_active = false;

// The simulated port first, then whatever the system has.
class SimulationPortLister : public PortLister {
 public:
  explicit SimulationPortLister(QString path) : path_(std::move(path)) {}
  std::vector<SerialPortEntry> List() override {
    std::vector<SerialPortEntry> out = {{path_, QStringLiteral("Simulated serial reader")}};
    for (const SerialPortEntry& e : system_.List()) out.push_back(e);
    return out;
  }

 private:
  QString path_;
  SystemPortLister system_;
};

}  // namespace

struct Simulation::Impl {
  sim::ScopedSimHid hid;
  // After the platform, so the reader (and a reset its boot loader may still have pending) goes first.
  std::shared_ptr<MsrIButtonReader> reader = std::make_shared<MsrIButtonReader>();
  sim::PtyPeer serial{std::make_shared<sim::RsModel>()};
  SimulationPortLister lister{QString::fromStdString(serial.SlavePath())};
};

Simulation::Simulation() : impl_(std::make_unique<Impl>()) {
  sim::SimHidDeviceConfig cfg;
  cfg.path = kHidPath;
  if (const readerlink::ReaderId* id = readerlink::FindReaderId("hid2")) {
    cfg.vendorId = id->vendorId;
    cfg.productId = id->productId;
  }
  cfg.product = "Simulated magnetic stripe, iButton and NFC reader";
  // Like many real readers it also shows a keyboard interface under the same ids.
  impl_->hid.platform().AddTwoInterfaceReader(cfg, impl_->reader);
  SetPortLister(&impl_->lister);
  g_active = true;
}

bool Simulation::Active() {
  return g_active;
}

Simulation::~Simulation() {
  g_active = false;
  SetPortLister(nullptr);
}

QString Simulation::SerialPortPath() const {
  return QString::fromStdString(impl_->serial.SlavePath());
}

MsrIButtonReader& Simulation::UsbReader() {
  return *impl_->reader;
}
