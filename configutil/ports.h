// Tolvane's port object. Serial mode: one port of the reader link library, with a receive thread that moves
// every received byte into the port's MyQueue, from which the owner takes them. HID mode (set before Open):
// a HID device whose data travels in feature reports with report id 0x01.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "configutil/my_queue.h"
#include "readerlink/platform/hid_platform.h"
#include "readerlink/types.h"

class QComboBox;

class CPorts {
 public:
  CPorts();
  virtual ~CPorts();
  CPorts(const CPorts&) = delete;
  CPorts& operator=(const CPorts&) = delete;

  // Before Open: carry data in HID feature reports instead of a serial line.
  void SetHidMode(bool hid) { hidMode_ = hid; }
  bool HidMode() const { return hidMode_; }

  // Serial: dataBits 8 (7, 6, 5 also taken), stopBits 0 = one, 2 = two, parity 0 none, 1 odd, 2 even; flow 0
  // none. Hardware handshake (flow 1) is not offered by the serial functions and is refused. HID: the device
  // path; the other arguments are not used. True when open; on failure the port is closed.
  bool Open(const std::string& name, unsigned baud = 9600, int dataBits = 8, int stopBits = 0, int parity = 0,
            int flow = 0);
  // True when it closed an open port.
  bool Close();
  bool IsOpen() const { return open_.load(); }
  const std::string& PortName() const { return name_; }

  // Bytes written (HID: len when the report was taken), 0 on failure or when closed. HID mode takes at most
  // the report length less one byte.
  int Write(readerlink::ConstByteSpan data);
  // Receive thread: the bytes waiting in the driver, at most buf.size(); 0 when none.
  int Read(readerlink::ByteSpan buf);
  // HID mode: feature report 0x01 into buf; its length, or 0 on failure (also when buf is too small).
  int GetFeatureReport(readerlink::ByteSpan buf);

  MyQueue& Queue() { return queue_; }
  // Bytes the receive thread had to drop because the queue was full (counted since Open).
  std::uint64_t DroppedBytes() const { return dropped_.load(); }
  // Runs on the receive thread the first time a read has to be dropped after Open (the owner shows
  // "Receive Queue FULL!" on its own thread).
  std::function<void()> onQueueFull;

  // The system's serial port paths (parallel: its parallel ports), in a stable order.
  static std::vector<std::string> PortPaths(bool parallel);
  // Fills the combo box with PortPaths(parallel); returns how many it added.
  static int ListPorts(bool parallel, QComboBox* combo);

 private:
  void ThreadReadComm();
  void Store(const std::uint8_t* bytes, int n);

  bool hidMode_ = false;
  std::string name_;
  std::atomic<bool> open_{false};
  readerlink::DevHandle handle_ = readerlink::kInvalidHandle;
  std::unique_ptr<readerlink::HidPlatformDevice> hid_;
  int featureLength_ = 0;
  MyQueue queue_;
  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  std::atomic<std::uint64_t> dropped_{0};
  bool fullReported_ = false;  // receive thread only
};
