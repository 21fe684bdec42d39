/*
 * Simulates an iButton reader behind a simulated HID device. OnHostBytes waits until the host's
 * pending bytes hold a whole length-prefixed frame, records it, and passes it under mu_ to Handle.
 * It then sends any reply through the host after mu_ is released. Handle checks that each command
 * has exactly the expected parameter length, then updates the settings block or answers a query;
 * Reply builds the answer and applies the misbehaviour knobs. The free builders make the
 * unsolicited key frames in the same length-prefixed layout.
 */
#include "sim/ibutton_model.h"

#include <algorithm>

#include "readerlink/msr_codec.h"  // kCmdGetDeviceId, shared by the reader family

namespace sim {

namespace {

using namespace readerlink;

// Largest whole frame accepted, two-byte length prefix included; a prefix claiming more marks the
// pending bytes as garbage.
constexpr std::size_t kMaxRequest = 1024;
// Most key bytes a key frame carries; longer keys are cut to this many.
constexpr std::size_t kMaxKey = 255;

// Keeps only the low 16 bits of v, high byte first; 0x0102 gives 0x01, 0x02.
void PutBe16(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The length counts the type and status bytes plus the key: a 6-byte key gives prefix 0x00 0x08
// and a 10-byte frame, and an empty key gives length 2 and a 4-byte frame.
Bytes KeyFrame(std::uint8_t type, const Bytes& key) {
  const std::size_t n = std::min(key.size(), kMaxKey);
  Bytes frame;
  PutBe16(frame, n + 2);
  frame.push_back(type);
  frame.push_back(kStatusYes);
  frame.insert(frame.end(), key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n));
  return frame;
}

}  // namespace

Bytes BuildIButtonKeyReadFrame(const Bytes& key) {
  return KeyFrame(kIbtnFrameKeyRead, key);
}
Bytes BuildIButtonKeyRemovedFrame(const Bytes& key) {
  return KeyFrame(kIbtnFrameKeyRemoved, key);
}

IButtonModel::IButtonModel() : block_(DefaultBlock()) {}

// Restore-default puts this block back; fields not set here keep the defaults of IButtonParamBlock
// itself.
IButtonParamBlock IButtonModel::DefaultBlock() {
  IButtonParamBlock b;
  b.ifaceFmt = 0;  // USB keyboard, hex
  b.enables = kIbtnBuzzer | kIbtnCode;
  b.endChar = 0x58;
  b.filterStart = 0;
  b.filterEnd = 0;
  return b;
}

void IButtonModel::SetKnobs(const IButtonModelKnobs& knobs) {
  std::lock_guard lock(mu_);
  knobs_ = knobs;
}

void IButtonModel::SetVersion(std::string version) {
  std::lock_guard lock(mu_);
  version_ = std::move(version);
}

void IButtonModel::SetDeviceId(std::uint16_t id) {
  std::lock_guard lock(mu_);
  deviceId_ = id;
}

IButtonParamBlock IButtonModel::Block() const {
  std::lock_guard lock(mu_);
  return block_;
}

void IButtonModel::SetBlock(const IButtonParamBlock& block) {
  std::lock_guard lock(mu_);
  block_ = block;
}

std::vector<Bytes> IButtonModel::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// Returns how many pending bytes were consumed, and 0 to wait for more. With pending 00 03 c x y,
// total is 5, so 4 bytes return 0 and 5 or more consume exactly 5.
std::size_t IButtonModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  if (pending.size() < 2) return 0;
  const std::size_t total = static_cast<std::size_t>(ReadBe16(pending)) + 2;
  // Returning the whole pending size discards everything, including any well-formed frame queued
  // behind the bad prefix.
  if (total > kMaxRequest) return pending.size();  // garbage: drop it rather than wait for it
  if (pending.size() < total) return 0;
  const Bytes frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
  Bytes reply;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(frame);
    reply = Handle(frame);
  }
  if (!reply.empty()) host.Send(std::move(reply));
  return total;
}

// Caller holds mu_.
Bytes IButtonModel::Reply(std::uint8_t cmd, ConstByteSpan data) const {
  // Reply layout is length, cmd, status, data, then overLongBy spaces. Two data bytes with no
  // knobs give 00 04 cmd Y d0 d1, while answerNo gives 00 02 cmd N whatever the data.
  Bytes body{cmd, knobs_.answerNo ? kStatusNo : kStatusYes};
  if (!knobs_.answerNo) {
    body.insert(body.end(), data.begin(), data.end());
    body.insert(body.end(), knobs_.overLongBy, 0x20);
  }
  Bytes frame;
  PutBe16(frame, body.size());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// Caller holds mu_.
Bytes IButtonModel::Handle(const Bytes& frame) {
  // A frame with a zero length prefix has no command byte and gets no reply at all.
  if (frame.size() < 3) return {};
  const std::uint8_t cmd = frame[2];
  const ConstByteSpan p = ConstByteSpan(frame).subspan(3);
  // Refusals bypass the knobs. Parameters must match the expected size exactly, so one byte too
  // many is refused as well.
  const auto refuse = [&] { return Bytes{0x00, 0x02, cmd, kStatusNo}; };
  const auto needs = [&](std::size_t n) { return p.size() == n; };

  switch (cmd) {
    case kCmdGetDeviceId: {
      if (!needs(0)) return refuse();
      const std::uint8_t id[] = {static_cast<std::uint8_t>(deviceId_ >> 8),
                                 static_cast<std::uint8_t>(deviceId_ & 0xFF)};
      // The knob is clamped to 0..2. A value of 1 sends only the high byte, 0x0A for the default
      // id 0x0A01.
      const std::size_t n = static_cast<std::size_t>(std::clamp(knobs_.deviceIdBytes, 0, 2));
      return Reply(cmd, ConstByteSpan(id, n));
    }
    case kIbtnCmdGetVersion:
      if (!needs(0)) return refuse();
      return Reply(cmd,
                   ConstByteSpan(reinterpret_cast<const std::uint8_t*>(version_.data()), version_.size()));
    case kIbtnCmdSetInterface:
      if (!needs(1)) return refuse();
      block_.ifaceFmt = p[0];
      return Reply(cmd);
    case kIbtnCmdSetPrefixSuffix: {
      if (!needs(kIbtnPrefixSuffixParamsSize)) return refuse();
      // Parameter layout is: prefix count, prefix field, suffix count, suffix field. A count above
      // the field size refuses the command before any field changes.
      const std::uint8_t nPrefix = p[0], nSuffix = p[1 + kIbtnFieldSize];
      if (nPrefix > kIbtnFieldSize || nSuffix > kIbtnFieldSize) return refuse();
      block_.nPrefix = nPrefix;
      block_.prefix = IbtnFieldFrom(p.subspan(1, kIbtnFieldSize));
      block_.nSuffix = nSuffix;
      block_.suffix = IbtnFieldFrom(p.subspan(2 + kIbtnFieldSize, kIbtnFieldSize));
      return Reply(cmd);
    }
    case kIbtnCmdSetEndChar:
      if (!needs(1)) return refuse();
      block_.endChar = p[0];
      return Reply(cmd);
    case kIbtnCmdSetEnables:
      if (!needs(1)) return refuse();
      block_.enables = p[0];
      return Reply(cmd);
    case kIbtnCmdSetFilter:
      if (!needs(2)) return refuse();
      block_.filterStart = p[0];
      block_.filterEnd = p[1];
      return Reply(cmd);
    case kIbtnCmdSetRemove:
      if (!needs(kIbtnRemoveParamsSize) || p[0] > kIbtnFieldSize) return refuse();
      block_.nRemove = p[0];
      block_.remove = IbtnFieldFrom(p.subspan(1));
      return Reply(cmd);
    case kIbtnCmdWriteParams: {
      if (!needs(kIButtonParamBlockSize)) return refuse();
      // The block is replaced only if the decoded counts are valid; otherwise the old block stays.
      const IButtonParamBlock b = IButtonParamBlock::Decode(p);
      if (!b.CountsValid()) return refuse();
      block_ = b;
      return Reply(cmd);
    }
    case kIbtnCmdRestoreDefault:
      if (!needs(0)) return refuse();
      block_ = DefaultBlock();
      return Reply(cmd);
    case kIbtnCmdReadParams: {
      if (!needs(0)) return refuse();
      const auto bytes = block_.Encode();
      std::size_t n = bytes.size();
      // A value of 10 sends only the first 10 record bytes, so the reply length prefix is 12.
      if (knobs_.readParamsBytes >= 0) n = std::min(n, static_cast<std::size_t>(knobs_.readParamsBytes));
      return Reply(cmd, ConstByteSpan(bytes.data(), n));
    }
    default:
      return refuse();
  }
}

}  // namespace sim
