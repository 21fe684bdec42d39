// A simulated reader with a firmware boot loader. In normal mode it answers the update request 00 06 "UPDATE"
// with 00 02 'U' 'Y' and then resets: a HID device leaves the enumeration for a while and comes back with the
// same ids, a serial one stays on its path. After the reset it is in update mode and takes the start packet,
// the data packets (ids in order, sizes as the start packet implies) and the end packet (id count + 1, the
// byte sum and the size), keeping the image it received. What it refuses:
//   - a data packet out of order, before a start packet, or of the wrong size: AB C1 FF FF (no data packet
//     has that id, so the reply never matches); a resent last packet is acknowledged again when it carries
//     the same bytes, so a host may retry after a lost reply;
//   - an end packet with a wrong id, sum or size, or before every data packet came: AB C2 id without 'U'.
// Over HID the packets arrive zero-padded; zero bytes between packets are taken as padding.
// Built in Mode::Update it is a reader that an earlier, broken-off update left in its boot loader: the update
// request goes unanswered (the loader drops it as garbage) and the start packet is taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "readerlink/ota_codec.h"
#include "sim/reader_model.h"

namespace sim {

// Misbehaviour on request. Silence, late and short replies may also come from the carrier's faults; these are
// per step, so that a test can spoil one reply of a sequence.
enum class BootFault {
  None,
  AnswerNo,    // the update request is refused with 'N' (and no reset follows)
  Silent,      // no reply, and the request is not acted on
  ShortReply,  // the reply stops one byte before the fewest a serial host waits for
  OverLong,    // the reply is followed by filler up to kOverLongReplySize bytes
  Late,        // the reply comes BootFaultPlan::lateBy after the request
  WrongIdLow,  // data and end replies: the low id byte is wrong
  WrongIdHigh,
  WrongKind,  // the reply names another packet kind
  MissingU,   // the end reply lacks 'U' although the image was taken
};

// Which request a fault applies to.
enum class BootStep { Any, Update, Start, Data, End };

struct BootFaultPlan {
  BootFault fault = BootFault::None;
  BootStep step = BootStep::Any;
  int times = -1;  // replies it spoils; -1: every one
  std::chrono::milliseconds lateBy{300};
};

struct BootloaderTiming {
  // From the update reply to the reset. A host that reads the reply later still gets it from its handle, as
  // from hidraw's buffer.
  std::chrono::milliseconds resetDelay{50};
  // How long a HID device stays out of the enumeration.
  std::chrono::milliseconds offline{50};
};

inline constexpr std::size_t kOverLongReplySize = 1100;
// The id a refused data packet is answered with.
inline constexpr std::uint16_t kBootRefusedId = 0xFFFF;

class BootloaderModel : public ReaderModel {
 public:
  enum class Mode { Normal, Resetting, Update };

  explicit BootloaderModel(BootloaderTiming timing = {}, Mode initial = Mode::Normal);
  // Cancels a reset still pending. The carrier (Host) must outlive a pending reset: call CancelPendingReset()
  // or wait for it (WaitForReset) before the carrier goes.
  ~BootloaderModel() override;
  BootloaderModel(const BootloaderModel&) = delete;
  BootloaderModel& operator=(const BootloaderModel&) = delete;

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;

  void SetFault(const BootFaultPlan& plan);
  void CancelPendingReset();

  Mode CurrentMode() const;
  // Resets done so far, and a wait until more than 'seen' are done.
  int Resets() const;
  bool WaitForReset(int seen, std::chrono::milliseconds timeout) const;
  // The image bytes accepted since the last start packet.
  Bytes ReceivedImage() const;
  // The end packet was accepted.
  bool Completed() const;
  // Requests refused (or dropped as garbage).
  int Refusals() const;
  // The start packet last taken.
  readerlink::OtaStartPacket LastStart() const;

 private:
  struct Reply {
    Bytes bytes;
    BootStep step;
    std::size_t minLen;  // the fewest bytes a serial host waits for
  };
  std::size_t HandleNormal(std::span<const std::uint8_t> pending, std::optional<Reply>& reply);
  std::size_t HandleUpdate(std::span<const std::uint8_t> pending, std::optional<Reply>& reply);
  Reply DataPacket(const readerlink::OtaDataPacket& p);
  Reply EndPacket(const readerlink::OtaEndPacket& p, std::span<const std::uint8_t> raw);
  // Uses up one application of the fault plan when it is 'fault' and covers 'step'.
  bool TakeFault(BootFault fault, BootStep step);
  // A silent device does not act on the request at all.
  bool TakeSilence(BootStep step);
  // Applies the fault plan to a reply.
  void Spoil(Reply& r, bool& late);
  void ScheduleReset(Host& host);

  const BootloaderTiming timing_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Mode mode_;
  BootFaultPlan plan_;
  bool started_ = false;
  readerlink::OtaStartPacket start_;
  std::uint16_t lastId_ = 0;
  Bytes image_;
  bool completed_ = false;
  int refusals_ = 0;
  int resets_ = 0;
  bool cancelReset_ = false;
  std::mutex threadMu_;  // guards resetThread_
  std::thread resetThread_;
};

}  // namespace sim
