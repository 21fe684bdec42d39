/*
 * Simulates a reader that takes STX-framed commands. OnHostBytes skips bytes up to a STX, then
 * waits for a whole frame whose length depends on the command byte. It records the frame and
 * answers it through Handle, or with the knobs' fixed reply, then sends after releasing mu_.
 * Handle keeps the track format and the upload mode.
 */
#include "sim/jw_model.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint8_t kSetFormat = 0x30, kGetVersion = 0x05, kPassive = 0x06, kActive = 0x07;
constexpr std::size_t kSetFormatLength = 11;  // STX, command, 8 parameters, ETX
constexpr std::size_t kPlainLength = 3;       // STX, command, ETX

bool ValidFormat(const JwReaderFormat& f) {
  // Both fields are ASCII digits. The defaults '7' and '8' pass, while a tracks value of '8'
  // fails.
  const bool tracks = f.tracks >= '1' && f.tracks <= '7';
  const bool cr = f.cr >= '0' && f.cr <= '8';
  return tracks && cr;
}

}  // namespace

JwModel::JwModel() : format_(DefaultFormat()) {}

JwReaderFormat JwModel::DefaultFormat() {
  return JwReaderFormat{{'%', '?', ';', '?', '+', '?'}, '7', '8'};
}

void JwModel::SetKnobs(const JwModelKnobs& knobs) {
  std::lock_guard lock(mu_);
  knobs_ = knobs;
}

void JwModel::SetVersion(std::string version) {
  std::lock_guard lock(mu_);
  version_ = std::move(version);
}

JwReaderFormat JwModel::Format() const {
  std::lock_guard lock(mu_);
  return format_;
}

std::uint8_t JwModel::UploadMode() const {
  std::lock_guard lock(mu_);
  return uploadMode_;
}

std::vector<Bytes> JwModel::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t JwModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  if (pending.empty()) return 0;
  // Bytes before a STX are noise: drop them one by one.
  if (pending[0] != kStx) return 1;
  if (pending.size() < 2) return 0;
  // Only set-format carries parameters; any other command byte, unknown ones included, is taken as
  // a 3-byte frame.
  const std::size_t length = pending[1] == kSetFormat ? kSetFormatLength : kPlainLength;
  if (pending.size() < length) return 0;
  Bytes reply;
  {
    std::lock_guard lock(mu_);
    Bytes request(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
    requests_.push_back(request);
    reply = knobs_.replyOverride ? *knobs_.replyOverride : Handle(request);
  }
  if (!reply.empty()) host.Send(std::move(reply));
  return length;
}

Bytes JwModel::Handle(const Bytes& request) {
  const std::uint8_t command = request[1];
  auto status = [command](bool ok) {
    return Bytes{kStx, command, static_cast<std::uint8_t>(ok ? 'Y' : 'N'), kEtx};
  };
  // A frame not ending in ETX is still consumed and recorded, but it is refused.
  if (request.back() != kEtx) return status(false);
  switch (command) {
    case kSetFormat: {
      JwReaderFormat f;
      // Bytes 2..7 are the sentinels, byte 8 the tracks and byte 9 cr. A status override answers
      // with its byte and leaves the stored format unchanged.
      std::copy_n(request.begin() + 2, 6, f.sentinels.begin());
      f.tracks = request[8];
      f.cr = request[9];
      if (knobs_.formatStatusOverride) return {kStx, command, *knobs_.formatStatusOverride, kEtx};
      const bool ok = !knobs_.refuseAll && ValidFormat(f);
      if (ok) format_ = f;
      return status(ok);
    }
    case kGetVersion: {
      Bytes reply{kStx, command};
      reply.insert(reply.end(), version_.begin(), version_.end());
      reply.push_back(kEtx);
      return reply;
    }
    case kActive:
    case kPassive:
      // Both mode commands store their own command byte as the mode.
      uploadMode_ = command;
      return status(true);
    default:
      return status(false);
  }
}

}  // namespace sim
