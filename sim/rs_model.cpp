/*
 * Simulates a serial reader's side of the RsFrame exchange. OnHostBytes finds one complete STX
 * frame in the host's pending bytes and passes it to Handle while holding the mutex. Handle
 * records the request, checks ETX and the check byte, and applies the command to the parameter
 * block, the version or the baud log. It builds a reply, which ApplyFault then garbles as the
 * knobs ask. Every piece of state is guarded by mu_, so tests can read and set it from another
 * thread while the host feeds bytes.
 */
#include "sim/rs_model.h"

#include <algorithm>

#include "readerlink/serial_port.h"

namespace sim {

using namespace readerlink;

namespace {
// Padding byte for the extra data that the overLongBy knob asks for.
constexpr std::uint8_t kOverLongFill = 0xEE;

// Recomputes the check byte after a change to the frame.
void Reseal(Bytes& frame) {
  // The check byte is computed over every byte before the last one and stored in the last one, so
  // the frame must not be empty.
  frame.back() = CalcBcc(std::span<const std::uint8_t>(frame).first(frame.size() - 1));
}
}  // namespace

RsModel::RsModel() : block_(DefaultBlock()) {}

// The block that a restore command puts back, and the one a new model starts with.
RsParameterBlock RsModel::DefaultBlock() {
  RsParameterBlock b;
  b.ss1 = '%';
  b.es1 = '?';
  b.ss2 = ';';
  b.es2 = '?';
  b.ss3 = ';';
  b.es3 = '?';
  // This gives the character '7'.
  b.trackOutput = '0' + 0x07;
  b.crBits = 0x01;
  b.baudCode = '1';
  b.buzzer = 0x03;
  return b;
}

void RsModel::SetKnobs(const RsModelKnobs& knobs) {
  std::lock_guard lock(mu_);
  knobs_ = knobs;
}

RsParameterBlock RsModel::Block() const {
  std::lock_guard lock(mu_);
  return block_;
}

void RsModel::SetBlock(const RsParameterBlock& block) {
  std::lock_guard lock(mu_);
  block_ = block;
}

void RsModel::SetVersion(const std::string& version) {
  std::lock_guard lock(mu_);
  version_ = version;
}

std::vector<int> RsModel::BaudChanges() const {
  std::lock_guard lock(mu_);
  return baudChanges_;
}

std::vector<Bytes> RsModel::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// Only one item is held: a second call before the next reply replaces the first, because emplace
// on the optional overwrites it.
void RsModel::QueueAfterNextReply(Bytes bytes, std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  queued_.emplace(std::move(bytes), delay);
}

// L counts the type and status bytes as well as the payload. For example, a 300-byte payload gives
// l = 302 = 0x012E, so the frame starts 0x01 0x2E. Any payload over 65533 bytes gives an empty
// frame.
Bytes RsModel::ReaderFrame(std::uint8_t type, const Bytes& payload) {
  const std::size_t l = payload.size() + 2;
  if (l > 0xFFFF) return {};
  Bytes f{static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l & 0xFF), type, kStatusYes};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// Returns how many pending bytes were consumed, where 0 means it is waiting for more. Bytes before
// an STX are dropped one at a time.
std::size_t RsModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  if (pending.empty()) return 0;
  if (pending[0] != kRsStx) return 1;  // line noise before a frame
  if (pending.size() < 2) return 0;
  // STX, LEN, the LEN bytes, ETX and the check byte: LEN 2 gives a 6-byte frame.
  const std::size_t total = pending[1] + 4u;
  if (pending.size() < total) return 0;

  Bytes reply;
  Bytes trailing;
  std::optional<std::pair<Bytes, std::chrono::milliseconds>> queued;
  {
    std::lock_guard lock(mu_);
    reply = Handle(pending.first(total));
    trailing = knobs_.trailing;
    // The swap takes the queued bytes and leaves queued_ empty, so they follow only this one
    // reply.
    queued.swap(queued_);
  }
  // Sends happen after the lock is released, so Host calls never run with mu_ held. The trailing
  // bytes go out in the same send as the reply.
  reply.insert(reply.end(), trailing.begin(), trailing.end());
  host.Send(std::move(reply));
  if (queued) host.SendAfter(queued->second, std::move(queued->first));
  return total;
}

// Called with mu_ held.
Bytes RsModel::Handle(std::span<const std::uint8_t> frame) {
  // Every frame is recorded, including those that fail their check.
  requests_.emplace_back(frame.begin(), frame.end());
  const std::size_t len = frame[1];
  // With LEN 0 or 1 the missing command and sub bytes read as 0. The body is the LEN - 1 bytes
  // after the command, starting with the sub byte.
  const std::uint8_t cmd = len >= 1 ? frame[2] : 0;
  const std::uint8_t sub = len >= 2 ? frame[3] : 0;
  const auto body = frame.subspan(3, len >= 1 ? len - 1 : 0);  // after the command byte

  std::optional<std::uint8_t> error;
  Bytes data;
  // The frame check comes first, so a bad frame gets the check error even when refuseWith is set.
  if (frame[len + 2] != kRsEtx || CalcBcc(frame.first(len + 3)) != frame[len + 3]) {
    error = kRsErrBadCheck;
  } else if (knobs_.refuseWith) {
    error = *knobs_.refuseWith;
  } else if (cmd == kRsCmdSettings && sub == kRsSubRestore && len == 2) {
    block_ = DefaultBlock();
  } else if (cmd == kRsCmdSettings && sub == kRsSubBaudRate && len == 3) {
    // A code that RsBaudRate maps to 0 is refused, and then neither the log nor the block changes.
    const int rate = RsBaudRate(frame[4]);
    if (rate == 0) {
      error = kRsErrBadLength;
    } else {
      baudChanges_.push_back(rate);
      block_.baudCode = frame[4];
    }
  } else if (cmd == kRsCmdGetParams && sub == kRsSubRead && len == 2) {
    const auto w = block_.Encode();
    data.assign(w.begin(), w.end());
  } else if (cmd == kRsCmdGetVersion && sub == kRsSubRead && len == 2) {
    data.assign(version_.begin(), version_.end());
  } else if (cmd == kRsCmdSetParams) {
    // This matches on the command alone, whatever the sub byte is.
    if (body.size() == kRsParameterBlockSize)
      block_ = RsParameterBlock::Decode(body);
    else
      error = kRsErrBadLength;
  } else {
    error = kRsErrUnknownCommand;
  }

  // An error reply carries only its code, which replaces any data.
  if (error) data.assign(1, *error);
  const std::size_t room = kRsMaxBody - 2;  // LEN counts the echo bytes and the status too
  // The inner min keeps the subtraction from wrapping when data already fills room. The padding
  // never goes past room, and the resize caps data at room.
  data.insert(data.end(), std::min(knobs_.overLongBy, room - std::min(room, data.size())), kOverLongFill);
  data.resize(std::min(data.size(), room));
  return ApplyFault(BuildRsReply(cmd, sub, error ? kStatusNo : kStatusYes, data), cmd, sub);
}

// The indexes assume the reply layout STX, LEN, cmd, sub, status, …, ETX, check. Every byte change
// is resealed, so only the intended fault shows. BadCheck is the one change not resealed, because
// breaking the check is its fault.
Bytes RsModel::ApplyFault(Bytes reply, std::uint8_t cmd, std::uint8_t sub) const {
  switch (knobs_.fault) {
    case RsReplyFault::None:
      break;
    case RsReplyFault::WrongStx:
      reply[0] = 0x06;
      Reseal(reply);
      break;
    case RsReplyFault::WrongEcho:
      // 0xFF wraps to 0x00.
      reply[3] = static_cast<std::uint8_t>(reply[3] + 1);
      Reseal(reply);
      break;
    case RsReplyFault::UnknownStatus:
      reply[4] = 'Z';
      Reseal(reply);
      break;
    case RsReplyFault::LenOne:
      // This frame has no check byte at all.
      return {kRsStx, 0x01, cmd, sub, kRsEtx};
    case RsReplyFault::LenTwo: {
      // The trailing 0 is only room for the check byte that Reseal writes.
      Bytes f{kRsStx, 0x02, cmd, sub, kRsEtx, 0};
      Reseal(f);
      return f;
    }
    case RsReplyFault::RefusalWithoutCode: {
      Bytes f{kRsStx, 0x03, cmd, sub, kStatusNo, kRsEtx, 0};
      Reseal(f);
      return f;
    }
    case RsReplyFault::BadEtx:
      // size - 2 is where ETX sits, just before the check byte.
      reply[reply.size() - 2] = 0x04;
      Reseal(reply);
      break;
    case RsReplyFault::BadCheck:
      reply.back() = static_cast<std::uint8_t>(~reply.back());
      break;
  }
  return reply;
}

}  // namespace sim
