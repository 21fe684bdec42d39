// Firmware update protocol: the update request, the three packets of the boot loader (start, numbered data
// packets, end) and the checks of their replies. Pure functions, shared by the commands and the simulated
// boot loader. The packets carry no length prefix; all their multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "readerlink/types.h"

namespace readerlink {

inline constexpr std::uint8_t kOtaPacketHead = 0xBA;  // byte 0 of every packet
inline constexpr std::uint8_t kOtaReplyHead = 0xAB;   // byte 0 of every reply

// Byte 1 of a packet and of its reply.
enum OtaKind : std::uint8_t {
  kOtaKindStart = 0xC0,
  kOtaKindData = 0xC1,
  kOtaKindEnd = 0xC2,
};

// Byte 4 of the end reply when the boot loader took the image.
inline constexpr std::uint8_t kOtaEndAccepted = 'U';

inline constexpr std::size_t kOtaStartPacketSize = 7;
inline constexpr std::size_t kOtaDataHeaderSize = 6;
inline constexpr std::size_t kOtaEndPacketSize = 10;
inline constexpr std::size_t kOtaMaxDataBytes = 58;  // image bytes per data packet
inline constexpr std::uint32_t kOtaMax24 = 0xFFFFFF;

// Bytes the commands accept in a packet (their own buffers), and the fixed HID carriage of data and end
// packets.
inline constexpr std::size_t kOtaStartBufferSize = 128;
inline constexpr std::size_t kOtaPacketBufferSize = 64;
inline constexpr std::size_t kOtaHidPacketWrite = 64;
// The reply buffer; a longer reply fails.
inline constexpr std::size_t kOtaReplyCapacity = 1024;

// Fewest reply bytes a serial exchange waits for.
inline constexpr int kOtaMinReplyUpdate = 4, kOtaMinReplyStart = 2, kOtaMinReplyData = 4, kOtaMinReplyEnd = 5;

// The request that switches the reader into update mode: 00 06 'U' 'P' 'D' 'A' 'T' 'E'.
Bytes OtaUpdateRequest();
inline constexpr std::uint8_t kOtaUpdateCommand = 'U';

// Appends the low 'width' bytes (1 to 4) of value, least significant first.
void AppendLE(Bytes& out, std::uint32_t value, int width);
// The 'width'-byte little-endian value at 'at'; nullopt when b is too short.
std::optional<std::uint32_t> ReadLE(ConstByteSpan b, std::size_t at, int width);
// Sum of the bytes, each unsigned, low 24 bits: the end packet's checksum.
std::uint32_t OtaByteSum24(ConstByteSpan image);

// BA C0 count16 size24.
struct OtaStartPacket {
  std::uint16_t count = 0;  // data packets that follow
  std::uint32_t size = 0;   // image bytes, at most kOtaMax24

  // Empty when size does not fit 24 bits.
  Bytes Encode() const;
  // nullopt unless b holds at least the 7 bytes of a start packet.
  static std::optional<OtaStartPacket> Decode(ConstByteSpan b);
  bool operator==(const OtaStartPacket&) const = default;
};

// BA C1 id16 n16 data[n], n from 1 to 58.
struct OtaDataPacket {
  std::uint16_t id = 0;  // 1 for the first data packet
  Bytes data;

  // Empty when data is empty or longer than 58 bytes.
  Bytes Encode() const;
  // nullopt unless b starts with a whole data packet whose n is 1-58 (bytes after it are ignored).
  static std::optional<OtaDataPacket> Decode(ConstByteSpan b);
  bool operator==(const OtaDataPacket&) const = default;
};

// BA C2 id16 sum24 size24; id is the packet count + 1.
struct OtaEndPacket {
  std::uint16_t id = 0;
  std::uint32_t sum = 0;   // OtaByteSum24 of the image
  std::uint32_t size = 0;  // image bytes, at most kOtaMax24

  // Empty when sum or size does not fit 24 bits.
  Bytes Encode() const;
  static std::optional<OtaEndPacket> Decode(ConstByteSpan b);
  bool operator==(const OtaEndPacket&) const = default;
};

// The packets of a whole image: 58 bytes a data packet, the last one carrying the rest. nullopt when the
// image does not fit the fields (more than 65534 data packets, or more than 2^24-1 bytes).
struct OtaImagePackets {
  Bytes start;
  std::vector<Bytes> data;
  Bytes end;
};
std::optional<OtaImagePackets> OtaPacketsOf(ConstByteSpan image);

// Replies (the boot loader may send more bytes than these).
Bytes OtaUpdateReply(std::uint8_t status);                   // 00 02 'U' status
Bytes OtaStartReply();                                       // AB C0
Bytes OtaDataReply(std::uint16_t id);                        // AB C1 idLo idHi
Bytes OtaEndReply(std::uint16_t id, std::uint8_t accepted);  // AB C2 idLo idHi accepted

// The reply checks of the commands. The update reply needs 'Y' at offset 3 (the echo is not compared). A
// packet reply needs AB, the kind, for data and end packets the id bytes of the packet sent (bytes 2 and 3),
// and for the end packet 'U' at offset 4. Bytes a reply lacks count as 0, as in the zeroed reply buffer.
bool OtaUpdateReplyOk(ConstByteSpan reply);
// The reader answered the update request and said no ('N' at offset 3): it stays in its firmware.
bool OtaUpdateReplyRefused(ConstByteSpan reply);
bool OtaReplyOk(OtaKind kind, ConstByteSpan packet, ConstByteSpan reply);

}  // namespace readerlink
