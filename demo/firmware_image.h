// One firmware image file held in memory and cut into the packets of the firmware update protocol: the start
// packet, numbered data packets of 58 image bytes (the last one shorter) and the end packet with the byte
// sum. The file is taken byte for byte whatever its extension; nothing in it is parsed.
#pragma once

#include <QString>
#include <cstdint>

#include "readerlink/types.h"

class CFirmwareImage {
 public:
  // The largest image the packet fields can describe: 65534 data packets (the end packet's id, count + 1,
  // must fit 16 bits) and a size that fits 24 bits.
  static constexpr int kMaxPacketCount = 65534;
  static constexpr std::uint32_t kMaxImageSize = 65534u * 58u;

  // Loads the file; check Loaded() before asking for packets.
  explicit CFirmwareImage(const QString& path);

  // Reads the file whole. False (with Error() saying why) when it cannot be opened or read, or is larger
  // than kMaxImageSize (such a file is not read at all).
  bool LoadFile(const QString& path);
  void SetPacketSize(int n);
  int GetPacketSize() const { return m_nPacketSize; }

  bool Loaded() const { return loaded_; }
  QString Error() const { return error_; }
  // Empty, or too large for the packet fields: nothing of it may be sent.
  bool FitsPacketFormat() const;

  // Each packet is built afresh, so a retry sends the same bytes again.
  readerlink::Bytes GetStartPacket() const;
  // id from 1 to m_nPacketCount; empty for any other id.
  readerlink::Bytes GetDataPacket(int id);
  readerlink::Bytes GetEndPacket() const;

  QString m_strPath;
  std::uint32_t m_nChecksum = 0;  // sum of all bytes, 32-bit
  std::uint32_t m_nSize = 0;
  int m_nPacketCount = 0;
  int m_nPacketSize = 58;
  int m_nCurrentPacket = 0;  // id of the data packet last built
  readerlink::Bytes m_bytes;

 private:
  readerlink::Bytes BuildDataPacket(int id, int length) const;

  bool loaded_ = false;
  QString error_;
};
