// Device arrival and removal. The program watches udev for hidraw and tty nodes; tests and --simulate use a
// source they drive themselves. The main window only sees HotplugEvent values.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

struct HotplugEvent {
  enum class Kind { Arrival, Removal };
  Kind kind = Kind::Arrival;
  QString devNode;  // /dev/hidraw3, /dev/ttyUSB0
  // The USB ids of the reader the node belongs to; 0 when unknown (removals carry none: the device is gone).
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

class HotplugSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // False when the source could not start (no udev): plug events are then simply not seen.
  virtual bool Valid() const { return true; }

 signals:
  void DeviceEvent(const HotplugEvent& event);
};

// The udev monitor of hidraw and tty nodes, read on the UI thread when its socket has data.
class UdevHotplugSource : public HotplugSource {
  Q_OBJECT
 public:
  explicit UdevHotplugSource(QObject* parent = nullptr);
  ~UdevHotplugSource() override;
  bool Valid() const override;

 private:
  void OnReadable();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A source driven by hand.
class SimHotplugSource : public HotplugSource {
  Q_OBJECT
 public:
  using HotplugSource::HotplugSource;
  void Arrive(const QString& devNode, std::uint16_t vendorId, std::uint16_t productId) {
    emit DeviceEvent({HotplugEvent::Kind::Arrival, devNode, vendorId, productId});
  }
  void Remove(const QString& devNode) { emit DeviceEvent({HotplugEvent::Kind::Removal, devNode, 0, 0}); }
};

// Parses the HID_ID property of a hid device ("0003:00001209:00000002": bus, vendor, product). False when the
// text is not of that form.
bool ParseHidId(const QString& text, std::uint16_t& vendorId, std::uint16_t& productId);

// What the main window creates its source with; the udev monitor unless a test or --simulate set another.
// The factory must return a source (never null).
using HotplugFactory = std::function<std::unique_ptr<HotplugSource>()>;
std::unique_ptr<HotplugSource> MakeHotplugSource();
// Null restores the udev monitor.
void SetHotplugFactory(HotplugFactory factory);
