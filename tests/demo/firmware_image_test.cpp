#include "demo/firmware_image.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <numeric>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readerlink/ota_codec.h"

namespace {

using readerlink::Bytes;

class FirmwareImageTest : public ::testing::Test {
 protected:
  QString Write(const QString& name, const Bytes& bytes) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }

  QTemporaryDir dir_;
};

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 100 bytes whose sum is 0x1A2B: 99 bytes of 67 and one of 66.
TEST_F(FirmwareImageTest, CutsAnImageIntoItsPackets) {
  Bytes image(100, 67);
  image[40] = 66;
  ASSERT_EQ(std::accumulate(image.begin(), image.end(), 0), 0x1A2B);
  CFirmwareImage fw(Write(QStringLiteral("a.bin"), image));
  ASSERT_TRUE(fw.Loaded());
  EXPECT_TRUE(fw.FitsPacketFormat());
  EXPECT_EQ(fw.m_nSize, 100u);
  EXPECT_EQ(fw.m_nChecksum, 0x1A2Bu);
  EXPECT_EQ(fw.m_nPacketCount, 2);
  EXPECT_EQ(fw.GetPacketSize(), 58);
  EXPECT_EQ(fw.GetStartPacket(), (Bytes{0xBA, 0xC0, 0x02, 0x00, 0x64, 0x00, 0x00}));
  EXPECT_EQ(fw.GetDataPacket(1),
            Cat({0xBA, 0xC1, 0x01, 0x00, 0x3A, 0x00}, Bytes(image.begin(), image.begin() + 58)));
  EXPECT_EQ(fw.m_nCurrentPacket, 1);
  EXPECT_EQ(fw.GetDataPacket(2),
            Cat({0xBA, 0xC1, 0x02, 0x00, 0x2A, 0x00}, Bytes(image.begin() + 58, image.end())));
  EXPECT_EQ(fw.m_nCurrentPacket, 2);
  EXPECT_EQ(fw.GetEndPacket(), (Bytes{0xBA, 0xC2, 0x03, 0x00, 0x2B, 0x1A, 0x00, 0x64, 0x00, 0x00}));
  // The same id gives the same bytes every time (a retry resends them), and ids outside the image nothing.
  EXPECT_EQ(fw.GetDataPacket(1), fw.GetDataPacket(1));
  EXPECT_TRUE(fw.GetDataPacket(0).empty());
  EXPECT_TRUE(fw.GetDataPacket(3).empty());
  EXPECT_TRUE(fw.GetDataPacket(-1).empty());
}

// The packetiser agrees with the protocol's own cutting of an image.
TEST_F(FirmwareImageTest, PacketsMatchTheProtocolCodecAtTheBoundaries) {
  for (std::size_t size : {std::size_t{1}, std::size_t{57}, std::size_t{58}, std::size_t{59},
                           std::size_t{116}, std::size_t{117}, std::size_t{1000}}) {
    SCOPED_TRACE(size);
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    CFirmwareImage fw(Write(QStringLiteral("b.bin"), image));
    ASSERT_TRUE(fw.Loaded());
    const auto expected = readerlink::OtaPacketsOf(image);
    ASSERT_TRUE(expected);
    EXPECT_EQ(fw.m_nPacketCount, static_cast<int>(expected->data.size()));
    EXPECT_EQ(fw.GetStartPacket(), expected->start);
    for (int id = 1; id <= fw.m_nPacketCount; ++id) EXPECT_EQ(fw.GetDataPacket(id), expected->data[id - 1]);
    EXPECT_EQ(fw.GetEndPacket(), expected->end);
  }
  // 59 bytes: a full packet and one of a single byte.
  CFirmwareImage fw(Write(QStringLiteral("c.bin"), Bytes(59, 0x11)));
  EXPECT_EQ(fw.GetDataPacket(2), (Bytes{0xBA, 0xC1, 0x02, 0x00, 0x01, 0x00, 0x11}));
}

TEST_F(FirmwareImageTest, EmptyFileHasNoDataPacketAndCannotBeSent) {
  CFirmwareImage fw(Write(QStringLiteral("empty.bin"), {}));
  ASSERT_TRUE(fw.Loaded());
  EXPECT_EQ(fw.m_nPacketCount, 0);
  EXPECT_EQ(fw.GetStartPacket(), (Bytes{0xBA, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(fw.GetEndPacket(), (Bytes{0xBA, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(fw.GetDataPacket(1).empty());
  EXPECT_FALSE(fw.FitsPacketFormat());
}

// The end packet carries only the low 24 bits of a sum that needs more.
TEST_F(FirmwareImageTest, EndPacketCarriesTheLow24BitsOfTheSum) {
  Bytes image(70000, 0xFF);  // 17,850,000 = 0x1105E90
  CFirmwareImage fw(Write(QStringLiteral("big.bin"), image));
  ASSERT_TRUE(fw.Loaded());
  EXPECT_EQ(fw.m_nChecksum, 70000u * 0xFF);
  const Bytes end = fw.GetEndPacket();
  ASSERT_EQ(end.size(), 10u);
  EXPECT_EQ(end[4], 0x90);
  EXPECT_EQ(end[5], 0x5E);
  EXPECT_EQ(end[6], 0x10);
  EXPECT_EQ(fw.m_nPacketCount, 1207);  // 70000 / 58 rounded up
  EXPECT_EQ(end[2] | end[3] << 8, 1208);
}

// The 16-bit id of the end packet (count + 1) bounds the image: 65534 packets fit, one byte more does not,
// and a larger file is refused without being read.
TEST_F(FirmwareImageTest, ImageSizeIsBoundedByThePacketFields) {
  CFirmwareImage largest(Write(QStringLiteral("max.bin"), Bytes(CFirmwareImage::kMaxImageSize, 0x01)));
  ASSERT_TRUE(largest.Loaded());
  EXPECT_TRUE(largest.FitsPacketFormat());
  EXPECT_EQ(largest.m_nPacketCount, 65534);
  const Bytes end = largest.GetEndPacket();
  EXPECT_EQ(end[2] | end[3] << 8, 0xFFFF);
  EXPECT_EQ(largest.GetDataPacket(65534).size(), 6u + 58u);

  CFirmwareImage tooLarge(Write(QStringLiteral("over.bin"), Bytes(CFirmwareImage::kMaxImageSize + 1, 0x01)));
  EXPECT_FALSE(tooLarge.Loaded());
  EXPECT_FALSE(tooLarge.FitsPacketFormat());
  EXPECT_EQ(tooLarge.m_nSize, CFirmwareImage::kMaxImageSize + 1);
  EXPECT_TRUE(tooLarge.m_bytes.empty());
  EXPECT_FALSE(tooLarge.Error().isEmpty());
}

TEST_F(FirmwareImageTest, MissingFileIsReportedNotThrown) {
  CFirmwareImage fw(dir_.filePath(QStringLiteral("absent.bin")));
  EXPECT_FALSE(fw.Loaded());
  EXPECT_FALSE(fw.FitsPacketFormat());
  EXPECT_FALSE(fw.Error().isEmpty());
  EXPECT_EQ(fw.m_nPacketCount, 0);
}

// Only a regular file is an image: a pipe or a device node chosen under "All Files" would block the program
// in open() or feed it without end.
TEST_F(FirmwareImageTest, OnlyARegularFileIsRead) {
  const QString fifo = dir_.filePath(QStringLiteral("pipe.bin"));
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // The pipe has a writer that sends nothing and goes away after a while: reading it would block until then
  // and end with an empty image.
  const int writer = open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  std::thread closer([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    close(writer);
  });
  for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir_.path()}) {
    SCOPED_TRACE(path.toStdString());
    CFirmwareImage fw(path);
    EXPECT_FALSE(fw.Loaded());
    EXPECT_FALSE(fw.FitsPacketFormat());
    EXPECT_FALSE(fw.Error().isEmpty());
    EXPECT_TRUE(fw.m_bytes.empty());
    EXPECT_EQ(fw.m_nPacketCount, 0);
  }
  closer.join();
}

// A hex file is not decoded: its text bytes are the image.
TEST_F(FirmwareImageTest, HexFileIsSentAsItsText) {
  const Bytes text = {':', '0', '2', '0', '0', '\r', '\n'};
  CFirmwareImage fw(Write(QStringLiteral("fw.hex"), text));
  EXPECT_EQ(fw.m_bytes, text);
  EXPECT_EQ(fw.GetDataPacket(1), Cat({0xBA, 0xC1, 0x01, 0x00, 0x07, 0x00}, text));
}

}  // namespace
