// A simulated serial (RS-232) magnetic stripe reader speaking RsFrames: it keeps its 75-byte RsParameterBlock
// and version, records baud-rate changes (a pseudo-terminal has no speed to change), refuses with an error
// code on request, and can garble its replies the ways a bad line or a broken reader does. It can also send
// what a reader sends on its own: plain card text and framed ReaderFrames.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "readerlink/rs_codec.h"
#include "sim/reader_model.h"

namespace sim {

enum class RsReplyFault {
  None,
  WrongStx,            // first byte 0x06 instead of STX
  WrongEcho,           // the sub-command echo is off by one
  UnknownStatus,       // status 'Z'
  LenOne,              // 02 01 <cmd> <sub> 03: LEN below 3, the echo right and ETX where the status would be
  LenTwo,              // 02 02 <cmd> <sub> 03 <check>: well sealed, but no status
  RefusalWithoutCode,  // 02 03 <cmd> <sub> 'N' 03 <check>
  BadEtx,              // ETX replaced (check byte recomputed)
  BadCheck,            // check byte inverted
};

struct RsModelKnobs {
  std::optional<std::uint8_t> refuseWith{};  // answer 'N' with this error code
  RsReplyFault fault = RsReplyFault::None;
  std::size_t overLongBy = 0;  // extra data bytes in every reply (LEN is capped at 255)
  Bytes trailing{};            // bytes sent right after each reply, as a stale or chatty reader does
};

// Error codes the model sends for requests it cannot take.
inline constexpr std::uint8_t kRsErrUnknownCommand = 0x01;
inline constexpr std::uint8_t kRsErrBadLength = 0x02;
inline constexpr std::uint8_t kRsErrBadCheck = 0x05;

class RsModel : public ReaderModel {
 public:
  RsModel();

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;

  void SetKnobs(const RsModelKnobs& knobs);
  readerlink::RsParameterBlock Block() const;
  void SetBlock(const readerlink::RsParameterBlock& block);
  void SetVersion(const std::string& version);
  // Rates asked for by set-baud commands, in order.
  std::vector<int> BaudChanges() const;
  // Request frames handled, in order.
  std::vector<Bytes> Requests() const;

  // Sends these bytes 'delay' after the next reply (a card swiped after a command).
  void QueueAfterNextReply(Bytes bytes, std::chrono::milliseconds delay);

  // A ReaderFrame: big-endian L, type, 'Y', payload. Empty when the payload does not fit a 16-bit count.
  static Bytes ReaderFrame(std::uint8_t type, const Bytes& payload);
  static readerlink::RsParameterBlock DefaultBlock();
  static constexpr const char* kDefaultVersion = "RS-MSR V2.10";

 private:
  Bytes Handle(std::span<const std::uint8_t> frame);
  Bytes ApplyFault(Bytes reply, std::uint8_t cmd, std::uint8_t sub) const;

  mutable std::mutex mu_;
  RsModelKnobs knobs_;
  readerlink::RsParameterBlock block_;
  std::string version_ = kDefaultVersion;
  std::vector<int> baudChanges_;
  std::vector<Bytes> requests_;
  std::optional<std::pair<Bytes, std::chrono::milliseconds>> queued_;
};

}  // namespace sim
