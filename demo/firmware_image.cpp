/*
 * Holds one firmware file in memory and cuts it into the encoded packets of the update protocol.
 * LoadFile first resets everything, then refuses non-regular, unreadable, oversized or changing
 * files. Otherwise it keeps the bytes and their sum. Every path ends in SetPacketSize, which
 * recomputes the packet count from the size left behind. The Get*Packet methods encode fresh
 * packets from the stored bytes.
 */
#include "demo/firmware_image.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "readerlink/ota_codec.h"

CFirmwareImage::CFirmwareImage(const QString& path) : m_strPath(path) {
  LoadFile(path);
}

bool CFirmwareImage::LoadFile(const QString& path) {
  loaded_ = false;
  m_bytes.clear();
  m_nSize = 0;
  m_nChecksum = 0;
  // A pipe or device node would block in open() or never end: only a regular file is an image.
  const QFileInfo info(path);
  // A missing path passes this check and fails at open() below, which supplies the error text.
  if (info.exists() && !info.isFile()) {
    error_ = QCoreApplication::translate("CFirmwareImage", "the file is not a regular file");
    SetPacketSize(static_cast<int>(readerlink::kOtaMaxDataBytes));
    return false;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    error_ = f.errorString();
    SetPacketSize(static_cast<int>(readerlink::kOtaMaxDataBytes));
    return false;
  }
  const qint64 size = f.size();
  // A huge file chosen by mistake is refused before it is read into memory.
  if (size > static_cast<qint64>(kMaxImageSize)) {
    error_ =
        QCoreApplication::translate("CFirmwareImage", "the file is larger than %1 bytes").arg(kMaxImageSize);
    // The real size is kept, clamped to 32 bits. loaded_ stays false, so FitsPacketFormat still
    // refuses the file.
    m_nSize = size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    SetPacketSize(static_cast<int>(readerlink::kOtaMaxDataBytes));
    return false;
  }
  // One byte over the size tells a file that grew while it was read; no more than that is ever taken in.
  const QByteArray all = f.read(static_cast<qint64>(kMaxImageSize) + 1);
  // A file that shrank reads short and one that grew reads size + 1 bytes; both are refused.
  if (f.error() != QFileDevice::NoError || all.size() != size) {
    error_ = f.error() != QFileDevice::NoError
                 ? f.errorString()
                 : QCoreApplication::translate("CFirmwareImage", "the file changed while it was read");
    SetPacketSize(static_cast<int>(readerlink::kOtaMaxDataBytes));
    return false;
  }
  m_bytes.assign(all.begin(), all.end());
  m_nSize = static_cast<std::uint32_t>(m_bytes.size());
  // The 32-bit sum wraps modulo 2^32.
  for (std::uint8_t b : m_bytes) m_nChecksum += b;
  SetPacketSize(static_cast<int>(readerlink::kOtaMaxDataBytes));
  loaded_ = true;
  error_.clear();
  return true;
}

void CFirmwareImage::SetPacketSize(int n) {
  m_nPacketSize = n;
  // Ceiling division done in 64 bits, e.g. 130 bytes with n = 58 gives (130 + 57) / 58 = 3
  // packets, and 0 bytes gives 0. n must be positive.
  const std::uint64_t count = (static_cast<std::uint64_t>(m_nSize) + n - 1) / static_cast<std::uint64_t>(n);
  m_nPacketCount = static_cast<int>(count);
}

bool CFirmwareImage::FitsPacketFormat() const {
  return loaded_ && m_nSize > 0 && m_nSize <= kMaxImageSize && m_nPacketCount <= kMaxPacketCount;
}

readerlink::Bytes CFirmwareImage::GetStartPacket() const {
  return readerlink::OtaStartPacket{static_cast<std::uint16_t>(m_nPacketCount), m_nSize}.Encode();
}

readerlink::Bytes CFirmwareImage::GetDataPacket(int id) {
  if (id < 1 || id > m_nPacketCount) return {};
  // The last packet takes the remainder, e.g. 130 bytes in 3 packets: 130 - 2 * 58 = 14.
  const int length =
      id < m_nPacketCount ? m_nPacketSize : static_cast<int>(m_nSize) - (id - 1) * m_nPacketSize;
  m_nCurrentPacket = id;
  return BuildDataPacket(id, length);
}

readerlink::Bytes CFirmwareImage::BuildDataPacket(int id, int length) const {
  const std::size_t from = static_cast<std::size_t>(id - 1) * static_cast<std::size_t>(m_nPacketSize);
  // Empty when the slice would run past the stored bytes.
  if (length < 1 || from + static_cast<std::size_t>(length) > m_bytes.size()) return {};
  readerlink::OtaDataPacket p;
  p.id = static_cast<std::uint16_t>(id);
  p.data.assign(m_bytes.begin() + from, m_bytes.begin() + from + length);
  return p.Encode();
}

readerlink::Bytes CFirmwareImage::GetEndPacket() const {
  // The end packet takes the id after the last data packet, and its checksum is cut to the bits
  // kOtaMax24 keeps.
  return readerlink::OtaEndPacket{static_cast<std::uint16_t>(m_nPacketCount + 1),
                                  m_nChecksum & readerlink::kOtaMax24, m_nSize}
      .Encode();
}
