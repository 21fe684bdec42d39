#include "readerlink/hex_trace.h"

#include <gtest/gtest.h>

using namespace readerlink;

TEST(HexTrace, FormatsEveryByteWithBlankAndLineEnd) {
  const Bytes b{0x00, 0x04, 0x70, 0xF1, 0x30, 0x01};
  EXPECT_EQ(HexTrace("TX: ", b), "TX: 00 04 70 F1 30 01 \r\n");
  EXPECT_EQ(HexTrace("TX: ", b).size(), 24u);
  EXPECT_EQ(HexTraceNoEol("RX: ", b), "RX: 00 04 70 F1 30 01 ");
  EXPECT_EQ(HexTrace("RX: ", {}), "RX: \r\n");
}

TEST(HexTrace, MasksSecretBytes) {
  const Bytes b{0x00, 0x0A, 0x70, 0xF1, 0x36, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  EXPECT_EQ(HexTraceMasked("TX: ", b, 6, 6), "TX: 00 0A 70 F1 36 00 ** ** ** ** ** ** \r\n");
}

TEST(HexTrace, LongTracesAreNotCut) {
  Bytes b(2048, 0xAB);
  EXPECT_EQ(HexTrace("TX: ", b).size(), 4 + 3 * 2048 + 2u);
}

// A trace read back gives the bytes it lists: the firmware worker tells a refusal from silence by its reply.
TEST(HexTrace, ReadsBackTheBytesItLists) {
  const Bytes b{0x00, 0x02, 0x55, 0x4E, 0xFF};
  EXPECT_EQ(HexTraceBytes(HexTrace("RX: ", b)), b);
  EXPECT_EQ(HexTraceBytes(HexTraceNoEol("RX: ", b)), b);
  EXPECT_TRUE(HexTraceBytes(HexTrace("RX: ", {})).empty());
  EXPECT_TRUE(HexTraceBytes("").empty());
  // A masked byte ends the list; so does a cut pair.
  EXPECT_EQ(HexTraceBytes(HexTraceMasked("TX: ", b, 2, 1)), (Bytes{0x00, 0x02}));
  EXPECT_EQ(HexTraceBytes("RX: 00 02 5"), (Bytes{0x00, 0x02}));
}
