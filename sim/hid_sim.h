// The simulated HID platform: in-process devices behind the HID platform seam. Each device carries a
// ReaderModel; output reports are checked (report id 0, length R) and their payload handed to the model, and
// the model's bytes come back as input reports of I-1 payload bytes (no report-id byte, as hidraw gives
// them).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "readerlink/platform/hid_platform.h"
#include "sim/reader_model.h"

namespace sim {

// Faults a device can be told to produce.
struct HidFaults {
  bool failOpen = false;                    // Open() fails as a node without rights does (EACCES)
  bool failLengths = false;                 // ReportLengths() fails
  bool failWrite = false;                   // Write() returns -1
  bool silent = false;                      // the model's replies are dropped
  std::chrono::milliseconds replyDelay{0};  // every reply comes this late
  int truncateReplyTo = -1;                 // >= 0: only this many bytes of each reply are sent
};

struct SimHidDeviceConfig {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  int outputLength = 65;  // R, with the report-id byte
  int inputLength = 65;   // I, with the report-id byte
  int featureLength = 0;
  std::string product = "Simulated reader";
  std::uint16_t releaseNumber = 0;
  bool listTwice = false;            // the enumeration lists this path twice
  std::uint16_t usagePage = 0xFF00;  // vendor-defined
  std::uint16_t usage = 1;
  int interfaceNumber = 0;
};

// The boot keyboard interface that a reader shows beside its own under the same ids: input reports of 8
// bytes, an output report of 1 byte (the LEDs), no feature report; lengths as the reader protocols count
// them.
SimHidDeviceConfig KeyboardInterfaceOf(const SimHidDeviceConfig& reader);

class SimHidDevice;

class SimHidPlatform : public readerlink::HidPlatform {
 public:
  SimHidPlatform();
  ~SimHidPlatform() override;

  // Adds a device; the model may be null (a device that never answers).
  std::shared_ptr<SimHidDevice> AddDevice(const SimHidDeviceConfig& config,
                                          std::shared_ptr<ReaderModel> model);
  // A reader with two interfaces: its keyboard interface (KeyboardInterfaceOf, never answering) listed first,
  // then the reader interface carrying the model.
  struct TwoInterfaces {
    std::shared_ptr<SimHidDevice> keyboard;
    std::shared_ptr<SimHidDevice> reader;
  };
  TwoInterfaces AddTwoInterfaceReader(const SimHidDeviceConfig& config, std::shared_ptr<ReaderModel> model);
  // Unplugs a device: it leaves the enumeration and its open handles fail, once they have read the reports it
  // had sent (as hidraw keeps them).
  void RemoveDevice(const std::string& path);

  std::vector<readerlink::HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  std::unique_ptr<readerlink::HidPlatformDevice> Open(const std::string& path, std::string& error) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One simulated device as tests see it.
class SimHidDevice : public std::enable_shared_from_this<SimHidDevice> {
 public:
  virtual ~SimHidDevice() = default;
  virtual void SetFaults(const HidFaults& faults) = 0;
  virtual HidFaults Faults() const = 0;
  // Queues an input frame as if the reader had sent it on its own (split into input reports).
  virtual void Inject(const Bytes& frame) = 0;
  // The same, arriving after a delay (the tail of a frame that stalled).
  virtual void InjectAfter(std::chrono::milliseconds delay, const Bytes& frame) = 0;
  // The same, sent as a slow reader sends it: the first input report at once, each further one gap later.
  virtual void InjectPaced(const Bytes& frame, std::chrono::milliseconds gap) = 0;
  // Queues one raw input report payload as it stands.
  virtual void InjectReport(const Bytes& payload) = 0;
  // Every output report written so far, as written (report id first).
  virtual std::vector<Bytes> WrittenReports() const = 0;
  virtual void ClearWritten() = 0;
  // Input reports queued and not yet read (delayed ones included); after a reset or a removal only those
  // the device sends from then on.
  virtual std::size_t QueuedReports() const = 0;
  // Output reports refused because their report id was not 0 or their length not R.
  virtual int BadReports() const = 0;
  // How many handles on it are open, and how many times one was closed.
  virtual int OpenCount() const = 0;
  virtual int CloseCount() const = 0;
  virtual const SimHidDeviceConfig& Config() const = 0;
};

// Installs a simulated platform for a scope and restores the previous one after it.
class ScopedSimHid {
 public:
  ScopedSimHid();
  ~ScopedSimHid();
  ScopedSimHid(const ScopedSimHid&) = delete;
  ScopedSimHid& operator=(const ScopedSimHid&) = delete;
  SimHidPlatform& platform() { return platform_; }

 private:
  readerlink::HidPlatform* previous_;
  SimHidPlatform platform_;
};

}  // namespace sim
