/*
 * Simulates an MSR reader that speaks length-prefixed frames: a two-byte big-endian count, then a
 * command byte and its parameters. OnHostBytes cuts one whole frame, records it and hands it,
 * under mu_, to Handle. Handle checks each command's exact parameter length, updates the parameter
 * block or reads it out, and builds the answer with Reply and WithCount. A manual read gets no
 * immediate answer; instead the stored card frame is returned for the host to send after a delay,
 * outside the lock. Free helpers build the card-data frames used both here and by callers.
 */
#include "sim/msr_model.h"

#include <algorithm>

namespace sim {

namespace {

using namespace readerlink;

// A request longer than this is garbage; it is dropped rather than waited for.
constexpr std::size_t kMaxRequest = 1024;
constexpr std::size_t kMaxTrackData = 255;

// Puts the big-endian count of the body in front of it.
Bytes WithCount(Bytes body) {
  // The count covers the body only, not its own two bytes: a two-byte body gets 0x00 0x02 in
  // front.
  const std::size_t n = body.size();
  body.insert(body.begin(),
              {static_cast<std::uint8_t>((n >> 8) & 0xFF), static_cast<std::uint8_t>(n & 0xFF)});
  return body;
}

void PutTrack(Bytes& out, const TrackData& t) {
  // Track data is cut to 255 bytes so its length fits the single length byte.
  const std::size_t n = std::min(t.data.size(), kMaxTrackData);
  out.push_back(t.status);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), t.data.begin(), t.data.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes TrackFrame(std::uint8_t type, std::uint8_t flags, std::span<const TrackData> tracks) {
  // The header is type, status yes, flags and three zero bytes, followed by each track as status,
  // length and data.
  Bytes body{type, kStatusYes, flags, 0x00, 0x00, 0x00};
  for (const TrackData& t : tracks) PutTrack(body, t);
  return WithCount(std::move(body));
}

Bytes Text(const char* s) {
  return Bytes(s, s + std::char_traits<char>::length(s));
}

}  // namespace

Bytes BuildTracksFrame(const std::array<TrackData, 3>& tracks, std::uint8_t flags, std::uint8_t type) {
  return TrackFrame(type, flags, tracks);
}

Bytes BuildSingleTrackFrame(std::uint8_t type, const TrackData& track, std::uint8_t flags) {
  return TrackFrame(type, flags, std::span<const TrackData>(&track, 1));
}

MsrModel::MsrModel() : block_(DefaultBlock()), manualReadFrame_(DefaultCardFrame()) {}

ReaderParamBlock MsrModel::DefaultBlock() {
  ReaderParamBlock b;
  b.interfaceByte = 0;  // HID keyboard, ASCII, auto mode
  b.ss1 = '%';
  b.es1 = '?';
  b.ss2 = ';';
  b.es2 = '?';
  b.ss3 = ';';
  b.es3 = '?';
  b.trackOutput = 0x07;
  b.endFlag = 0x58;
  b.beeps = kBeepOnGoodRead;
  b.speed = 0;
  b.decodeModes = kDecodeIso;
  b.filterMode = 0;
  b.deviceId = 0x0001;
  b.buzzerFrequency = 200;
  b.keyboardLayout = 0;
  // Single-character sentinels, each group holding its sentinel, as a reader leaves the factory.
  b.sentinelCharMode = 1;
  const std::uint8_t sentinels[6] = {b.ss1, b.es1, b.ss2, b.es2, b.ss3, b.es3};
  // Each sentinel group holds one character, its own sentinel, matching sentinelCharMode 1.
  for (std::size_t i = 0; i < 6; ++i) b.sentinelGroups[i] = SentinelGroup{1, sentinels[i], 0, 0, 0};
  return b;
}

Bytes MsrModel::DefaultCardFrame() {
  // Track 3 has status 'B' and no data.
  return BuildTracksFrame({TrackData{'Y', Text("B4111111111111111^TEST/CARD^25121010000000000000")},
                           TrackData{'Y', Text("4111111111111111=25121010000000000000")},
                           TrackData{'B', {}}});
}

void MsrModel::SetKnobs(const MsrModelKnobs& knobs) {
  std::lock_guard lock(mu_);
  knobs_ = knobs;
}

void MsrModel::SetVersion(std::string version) {
  std::lock_guard lock(mu_);
  version_ = std::move(version);
}

ReaderParamBlock MsrModel::Block() const {
  std::lock_guard lock(mu_);
  return block_;
}

void MsrModel::SetBlock(const ReaderParamBlock& block) {
  std::lock_guard lock(mu_);
  block_ = block;
}

void MsrModel::SetManualReadFrame(Bytes frame) {
  std::lock_guard lock(mu_);
  manualReadFrame_ = std::move(frame);
}

std::vector<Bytes> MsrModel::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int MsrModel::CacheClears() const {
  std::lock_guard lock(mu_);
  return cacheClears_;
}

int MsrModel::ManualReads() const {
  std::lock_guard lock(mu_);
  return manualReads_;
}

int MsrModel::Cancels() const {
  std::lock_guard lock(mu_);
  return cancels_;
}

std::size_t MsrModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  if (pending.size() < 2) return 0;
  // total includes the two count bytes, so 00 01 XX gives 3. Any count over 1022 makes total
  // exceed kMaxRequest, and all pending bytes are dropped.
  const std::size_t total = static_cast<std::size_t>(ReadBe16(pending)) + 2;
  if (total > kMaxRequest) return pending.size();
  if (pending.size() < total) return 0;
  const Bytes frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
  Bytes reply, later;
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(mu_);
    requests_.push_back(frame);
    reply = Handle(frame, later, delay);
  }
  // The host is called without our lock held: it takes its own locks.
  if (!reply.empty()) host.Send(std::move(reply));
  // The delayed card frame is handed to the host to send later.
  if (!later.empty()) host.SendAfter(delay, std::move(later));
  return total;
}

// Caller holds mu_.
Bytes MsrModel::Reply(std::uint8_t cmd, ConstByteSpan data) const {
  // With answerNo the status becomes no, and both the data and the over-long padding are left out.
  Bytes body{cmd, knobs_.answerNo ? kStatusNo : kStatusYes};
  if (!knobs_.answerNo) {
    body.insert(body.end(), data.begin(), data.end());
    body.insert(body.end(), knobs_.overLongBy, 0x20);
  }
  return WithCount(std::move(body));
}

// Caller holds mu_.
Bytes MsrModel::Handle(const Bytes& frame, Bytes& later, std::chrono::milliseconds& delay) {
  // A count of zero leaves no command byte. The frame is still consumed by OnHostBytes, but gets
  // no answer.
  if (frame.size() < 3) return {};  // a count without a command: nothing to answer
  const std::uint8_t cmd = frame[2];
  const ConstByteSpan p = ConstByteSpan(frame).subspan(3);
  // A refusal is always a fixed two-byte body with status no, unaffected by answerNo or
  // overLongBy.
  const auto refuse = [&] { return Bytes{0x00, 0x02, cmd, kStatusNo}; };
  // Parameter lengths must match exactly; extra bytes are refused as well as missing ones.
  const auto needs = [&](std::size_t n) { return p.size() == n; };

  switch (cmd) {
    case kMsrCmdGetVersion:
      if (!needs(0)) return refuse();
      return Reply(cmd,
                   ConstByteSpan(reinterpret_cast<const std::uint8_t*>(version_.data()), version_.size()));
    case kMsrCmdSetInterface:
      if (!needs(1)) return refuse();
      block_.interfaceByte = p[0];
      return Reply(cmd);
    case kMsrCmdSetTrackOutput:
      if (!needs(kTrackOutputParamsSize)) return refuse();
      MsrApplyTrackOutputParams(block_, p);
      return Reply(cmd);
    case kMsrCmdSetBuzzer:
      // A frequency below the minimum is refused, and neither the beeps nor the frequency is
      // stored.
      if (!needs(2) || p[1] < kMsrMinBuzzerFrequency) return refuse();
      block_.beeps = p[0];
      block_.buzzerFrequency = p[1];
      return Reply(cmd);
    case kMsrCmdSetKeyboardType:
      if (!needs(1)) return refuse();
      block_.keyboardLayout = p[0];
      return Reply(cmd);
    case kMsrCmdSetSpeed:
      if (!needs(1)) return refuse();
      block_.speed = p[0];
      return Reply(cmd);
    case kMsrCmdClearCache:
      if (!needs(1)) return refuse();
      // Only a counter changes; the argument byte is not inspected.
      ++cacheClears_;
      return Reply(cmd);
    case kMsrCmdRestoreDefault:
      if (!needs(1)) return refuse();
      // Restoring the defaults replaces the whole block, including the filter and sentinel
      // settings.
      block_ = DefaultBlock();
      return Reply(cmd);
    case kMsrCmdReadParams: {
      if (!needs(0)) return refuse();
      const auto block = block_.Encode();
      Bytes bytes(block.begin(), block.end());
      // A newer reader's longer record: the bytes past the 56 are zero.
      if (knobs_.readParamsBytes >= 0) bytes.resize(static_cast<std::size_t>(knobs_.readParamsBytes), 0);
      return Reply(cmd, bytes);
    }
    case kMsrCmdSetDataFilter:
      if (!needs(7)) return refuse();
      block_.filterMode = p[0];
      std::copy_n(p.begin() + 1, 6, block_.filterSlots.begin());
      return Reply(cmd);
    case kMsrCmdWriteParams:
      if (!needs(kReaderParamBlockSize)) return refuse();
      block_ = ReaderParamBlock::Decode(p);
      return Reply(cmd);
    case kMsrCmdSetDecodeMode:
      if (!needs(1)) return refuse();
      block_.decodeModes = p[0];
      return Reply(cmd);
    case kMsrCmdSetDeviceId:
      if (!needs(2)) return refuse();
      // The id is taken big-endian: 0x12 0x34 gives 0x1234.
      block_.deviceId = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
      return Reply(cmd);
    case kCmdGetDeviceId: {
      if (!needs(0)) return refuse();
      const std::uint8_t id[] = {static_cast<std::uint8_t>(block_.deviceId >> 8),
                                 static_cast<std::uint8_t>(block_.deviceId & 0xFF)};
      return Reply(cmd, id);
    }
    // The parameter length is not checked here. A second request before the first card is sent
    // simply schedules the frame again.
    case kMsrCmdManualRead:
    case kMsrCmdManualReadFlagged:
      // No reply: the card comes later as a frame of its own.
      ++manualReads_;
      later = manualReadFrame_;
      delay = knobs_.manualReadDelay;
      return {};
    case kMsrCmdCancelManualRead:
      if (!needs(1)) return refuse();
      ++cancels_;
      return Reply(cmd);
    // Any unknown command gets the fixed refusal.
    default:
      return refuse();
  }
}

}  // namespace sim
