// A simulated reader's brain, independent of the link that carries it. The HID simulator (hid_sim.h) and the
// pseudo-terminal peer (pty_peer.h) feed it the bytes the host sends and carry what it answers, so one model
// serves both links and every byte crosses the real code path of the library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// What a model can do towards the host. Thread-safe; may be used from any thread.
class Host {
 public:
  virtual ~Host() = default;
  // Sends bytes to the host: over HID split into input reports, over a pty written to the line.
  virtual void Send(Bytes bytes) = 0;
  // The same after a delay (a late reply, a card swiped later).
  virtual void SendAfter(std::chrono::milliseconds delay, Bytes bytes) = 0;
  // The device resets: a HID device leaves the enumeration for 'offline' and comes back with the same ids
  // (its open handles are dead once they have read what it had sent); a serial device stays on its path.
  virtual void Reset(std::chrono::milliseconds offline) = 0;
};

class ReaderModel {
 public:
  virtual ~ReaderModel() = default;
  // 'pending' holds every byte the host sent that no earlier call consumed. Returns how many bytes made up a
  // complete request that was handled (0: wait for more). Over HID, the rest of the output report after a
  // consumed request is padding and is dropped by the carrier.
  virtual std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) = 0;

  // Feature reports of HID readers (buf[0] is the report id). Return the bytes transferred, -1 for a refusal,
  // or kFeatureNotHandled to leave them to the carrier (which then keeps the last report set and returns it).
  static constexpr int kFeatureNotHandled = -2;
  virtual int OnGetFeature(std::span<std::uint8_t> /*buf*/) { return kFeatureNotHandled; }
  virtual int OnSetFeature(std::span<const std::uint8_t> /*buf*/) { return kFeatureNotHandled; }
  // An input report asked for on request (buf[0] is the report id): the bytes transferred or -1 (refused).
  virtual int OnGetInputReport(std::span<std::uint8_t> /*buf*/) { return -1; }
};

}  // namespace sim
