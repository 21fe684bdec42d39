/*
 * Encodes and decodes the firmware update packets and checks the boot loader's replies.
 * OtaPacketsOf splits an image into a start packet, numbered data packets and an end packet that
 * carries the 24-bit byte sum. Every multi-byte field is written with AppendLE. Each Decode checks
 * the head and length with HasHead before reading fields with ReadLE, so its dereferences stay in
 * range. The reply checks read bytes through At, which treats missing bytes as 0.
 */
#include "readerlink/ota_codec.h"

#include <algorithm>

namespace readerlink {

namespace {

// A byte of b, or 0 where b ends (the commands read replies out of a zeroed buffer).
std::uint8_t At(ConstByteSpan b, std::size_t i) {
  return i < b.size() ? b[i] : 0;
}

bool HasHead(ConstByteSpan b, std::uint8_t kind, std::size_t size) {
  return b.size() >= size && b[0] == kOtaPacketHead && b[1] == kind;
}

}  // namespace

Bytes OtaUpdateRequest() {
  return {0x00, 0x06, 'U', 'P', 'D', 'A', 'T', 'E'};
}

void AppendLE(Bytes& out, std::uint32_t value, int width) {
  // A width above 4 stops at 4 bytes and a width below 1 appends nothing; e.g. 0x012345 with width
  // 3 appends 45 23 01.
  for (int i = 0; i < width && i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::optional<std::uint32_t> ReadLE(ConstByteSpan b, std::size_t at, int width) {
  // Testing at > b.size() first keeps b.size() - at from wrapping.
  if (width < 1 || width > 4 || at > b.size() || b.size() - at < static_cast<std::size_t>(width))
    return std::nullopt;
  std::uint32_t v = 0;
  // Walks from the highest byte down, so 34 12 at width 2 gives 0x1234.
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::uint32_t OtaByteSum24(ConstByteSpan image) {
  std::uint32_t sum = 0;
  // Even at the limit of 2^24-1 bytes the sum stays below 2^32, and a wrap would leave the low 24
  // bits unchanged anyway.
  for (std::uint8_t b : image) sum += b;
  return sum & kOtaMax24;
}

Bytes OtaStartPacket::Encode() const {
  if (size > kOtaMax24) return {};
  Bytes out{kOtaPacketHead, kOtaKindStart};
  AppendLE(out, count, 2);
  AppendLE(out, size, 3);
  return out;
}

std::optional<OtaStartPacket> OtaStartPacket::Decode(ConstByteSpan b) {
  if (!HasHead(b, kOtaKindStart, kOtaStartPacketSize)) return std::nullopt;
  // HasHead has confirmed seven bytes, so both ReadLE calls hold values.
  return OtaStartPacket{static_cast<std::uint16_t>(*ReadLE(b, 2, 2)), *ReadLE(b, 4, 3)};
}

Bytes OtaDataPacket::Encode() const {
  if (data.empty() || data.size() > kOtaMaxDataBytes) return {};
  Bytes out{kOtaPacketHead, kOtaKindData};
  AppendLE(out, id, 2);
  AppendLE(out, static_cast<std::uint32_t>(data.size()), 2);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::optional<OtaDataPacket> OtaDataPacket::Decode(ConstByteSpan b) {
  if (!HasHead(b, kOtaKindData, kOtaDataHeaderSize)) return std::nullopt;
  const std::uint32_t n = *ReadLE(b, 4, 2);
  // n is checked against the bytes after the six-byte header; any bytes beyond the packet are
  // ignored.
  if (n < 1 || n > kOtaMaxDataBytes || b.size() - kOtaDataHeaderSize < n) return std::nullopt;
  OtaDataPacket p;
  p.id = static_cast<std::uint16_t>(*ReadLE(b, 2, 2));
  p.data.assign(b.begin() + kOtaDataHeaderSize, b.begin() + kOtaDataHeaderSize + n);
  return p;
}

Bytes OtaEndPacket::Encode() const {
  if (sum > kOtaMax24 || size > kOtaMax24) return {};
  Bytes out{kOtaPacketHead, kOtaKindEnd};
  AppendLE(out, id, 2);
  AppendLE(out, sum, 3);
  AppendLE(out, size, 3);
  return out;
}

std::optional<OtaEndPacket> OtaEndPacket::Decode(ConstByteSpan b) {
  if (!HasHead(b, kOtaKindEnd, kOtaEndPacketSize)) return std::nullopt;
  return OtaEndPacket{static_cast<std::uint16_t>(*ReadLE(b, 2, 2)), *ReadLE(b, 4, 3), *ReadLE(b, 7, 3)};
}

std::optional<OtaImagePackets> OtaPacketsOf(ConstByteSpan image) {
  // Ceiling division; e.g. 120 bytes gives 3 packets of 58, 58 and 4 bytes with ids 1 to 3 and end
  // id 4. An empty image gives count 0, no data packets and end id 1.
  const std::size_t count = (image.size() + kOtaMaxDataBytes - 1) / kOtaMaxDataBytes;
  // The end packet's id is count + 1 and must fit its 16 bits.
  if (image.size() > kOtaMax24 || count + 1 > 0xFFFF) return std::nullopt;
  OtaImagePackets p;
  const auto size = static_cast<std::uint32_t>(image.size());
  p.start = OtaStartPacket{static_cast<std::uint16_t>(count), size}.Encode();
  p.data.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = i * kOtaMaxDataBytes;
    const std::size_t n = std::min(kOtaMaxDataBytes, image.size() - from);
    OtaDataPacket d{static_cast<std::uint16_t>(i + 1), Bytes(image.begin() + from, image.begin() + from + n)};
    // Each chunk holds 1 to 58 bytes, so Encode never returns empty here.
    p.data.push_back(d.Encode());
  }
  p.end = OtaEndPacket{static_cast<std::uint16_t>(count + 1), OtaByteSum24(image), size}.Encode();
  return p;
}

Bytes OtaUpdateReply(std::uint8_t status) {
  return {0x00, 0x02, kOtaUpdateCommand, status};
}

Bytes OtaStartReply() {
  return {kOtaReplyHead, kOtaKindStart};
}

Bytes OtaDataReply(std::uint16_t id) {
  Bytes out{kOtaReplyHead, kOtaKindData};
  AppendLE(out, id, 2);
  return out;
}

Bytes OtaEndReply(std::uint16_t id, std::uint8_t accepted) {
  Bytes out{kOtaReplyHead, kOtaKindEnd};
  AppendLE(out, id, 2);
  out.push_back(accepted);
  return out;
}

bool OtaUpdateReplyOk(ConstByteSpan reply) {
  return At(reply, 3) == kStatusYes;
}

bool OtaUpdateReplyRefused(ConstByteSpan reply) {
  // Unlike OtaUpdateReplyOk, this needs byte 3 to be present, so a short reply counts as neither
  // accepted nor refused.
  return reply.size() > 3 && reply[3] == kStatusNo;
}

bool OtaReplyOk(OtaKind kind, ConstByteSpan packet, ConstByteSpan reply) {
  if (At(reply, 0) != kOtaReplyHead || At(reply, 1) != kind) return false;
  // The start reply carries no id, so only its head and kind are checked.
  if (kind == kOtaKindStart) return true;
  // Data and end replies must echo the two id bytes of the packet sent; the end reply also needs
  // 'U' at byte 4.
  if (At(reply, 2) != At(packet, 2) || At(reply, 3) != At(packet, 3)) return false;
  return kind != kOtaKindEnd || At(reply, 4) == kOtaEndAccepted;
}

}  // namespace readerlink
