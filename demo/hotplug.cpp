/*
 * Turns udev add and remove events for hidraw and tty nodes into DeviceEvent signals, and lets an
 * installed factory choose the source the program gets. The constructor opens a udev context and a
 * netlink monitor, filters it to the two subsystems and hooks a QSocketNotifier on its descriptor
 * to OnReadable. Any failure there leaves the monitor null, which Valid reports. OnReadable drains
 * every queued device, takes an arrival's ids from its hid parent's HID_ID, and emits only after
 * releasing the udev device.
 */
#include "demo/hotplug.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <QStringList>

#include "readerlink/log.h"

namespace {

// A function-local static, built on first use and shared by MakeHotplugSource and
// SetHotplugFactory.
HotplugFactory& Factory() {
  static HotplugFactory f;
  return f;
}

}  // namespace

bool ParseHidId(const QString& text, std::uint16_t& vendorId, std::uint16_t& productId) {
  const QStringList parts = text.split(QLatin1Char(':'));
  // The first (bus) field is split off but never checked; text with a fourth colon gives four
  // parts and fails.
  if (parts.size() != 3) return false;
  bool okV = false, okP = false;
  const uint v = parts[1].toUInt(&okV, 16);
  const uint p = parts[2].toUInt(&okP, 16);
  // Base-16 toUInt fails on empty or non-hex fields, and values above 0xFFFF are refused; on any
  // failure the outputs are left untouched.
  if (!okV || !okP || v > 0xFFFF || p > 0xFFFF) return false;
  vendorId = static_cast<std::uint16_t>(v);
  productId = static_cast<std::uint16_t>(p);
  return true;
}

struct UdevHotplugSource::Impl {
  udev* ctx = nullptr;
  udev_monitor* monitor = nullptr;
  QSocketNotifier* notifier = nullptr;

  // The notifier is deleted before the monitor is released, so it stops watching the descriptor
  // first.
  ~Impl() {
    delete notifier;
    if (monitor) udev_monitor_unref(monitor);
    if (ctx) udev_unref(ctx);
  }
};

UdevHotplugSource::UdevHotplugSource(QObject* parent)
    : HotplugSource(parent), impl_(std::make_unique<Impl>()) {
  impl_->ctx = udev_new();
  // Each early return leaves the monitor null, so Valid is false; whatever was created is freed by
  // the Impl destructor.
  if (!impl_->ctx) return;
  impl_->monitor = udev_monitor_new_from_netlink(impl_->ctx, "udev");
  if (!impl_->monitor) return;
  // hidraw for the readers, tty for serial adapters that are unplugged while their port is open.
  if (udev_monitor_filter_add_match_subsystem_devtype(impl_->monitor, "hidraw", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(impl_->monitor, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(impl_->monitor) < 0) {
    udev_monitor_unref(impl_->monitor);
    impl_->monitor = nullptr;
    readerlink::WriteLog("hotplug: the udev monitor could not be started");
    return;
  }
  impl_->notifier = new QSocketNotifier(udev_monitor_get_fd(impl_->monitor), QSocketNotifier::Read);
  connect(impl_->notifier, &QSocketNotifier::activated, this, &UdevHotplugSource::OnReadable);
}

UdevHotplugSource::~UdevHotplugSource() = default;

bool UdevHotplugSource::Valid() const {
  return impl_->monitor != nullptr;
}

void UdevHotplugSource::OnReadable() {
  // The monitor socket is non-blocking: each call takes one queued event or returns null.
  while (udev_device* dev = udev_monitor_receive_device(impl_->monitor)) {
    const char* action = udev_device_get_action(dev);
    const char* node = udev_device_get_devnode(dev);
    HotplugEvent e;
    bool wanted = action && node;
    if (wanted && qstrcmp(action, "add") == 0) {
      e.kind = HotplugEvent::Kind::Arrival;
      // The ids belong to the hid parent; a node without one (a plain tty) has none.
      if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr)) {
        // ParseHidId's result is not checked: when it fails the ids stay 0, meaning unknown.
        if (const char* id = udev_device_get_property_value(hid, "HID_ID"))
          ParseHidId(QString::fromLatin1(id), e.vendorId, e.productId);
      }
    } else if (wanted && qstrcmp(action, "remove") == 0) {
      e.kind = HotplugEvent::Kind::Removal;
    } else {
      // Other actions, and events lacking an action or a node, emit nothing.
      wanted = false;
    }
    // The node text is copied before the unref below, since it belongs to dev.
    if (wanted) e.devNode = QString::fromLocal8Bit(node);
    udev_device_unref(dev);
    if (wanted) emit DeviceEvent(e);
  }
}

std::unique_ptr<HotplugSource> MakeHotplugSource() {
  // An empty std::function tests false, so a null factory falls back to the udev monitor.
  if (Factory()) return Factory()();
  return std::make_unique<UdevHotplugSource>();
}

void SetHotplugFactory(HotplugFactory factory) {
  Factory() = std::move(factory);
}
