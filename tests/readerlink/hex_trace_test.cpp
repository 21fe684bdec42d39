/*
 * Checks the hex trace text: each byte as two upper-case hex digits and a blank after the prefix,
 * "\r\n" at the end except in the NoEol form, masked bytes as "**", and no cut on long input.
 */
#include "readerlink/hex_trace.h"

#include <gtest/gtest.h>

using namespace readerlink;

TEST(HexTrace, FormatsEveryByteWithBlankAndLineEnd) {
  const Bytes b{0x00, 0x04, 0x70, 0xF1, 0x30, 0x01};
  EXPECT_EQ(HexTrace("TX: ", b), "TX: 00 04 70 F1 30 01 \r\n");
  // Prefix 4 characters, six bytes at 3 each, the line end 2: 4 + 18 + 2 = 24.
  EXPECT_EQ(HexTrace("TX: ", b).size(), 24u);
  EXPECT_EQ(HexTraceNoEol("RX: ", b), "RX: 00 04 70 F1 30 01 ");
  EXPECT_EQ(HexTrace("RX: ", {}), "RX: \r\n");
}

TEST(HexTrace, MasksSecretBytes) {
  const Bytes b{0x00, 0x0A, 0x70, 0xF1, 0x36, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  // With both arguments 6 and twelve bytes, bytes 6 through 11 read "**" and the six before them
  // are shown.
  EXPECT_EQ(HexTraceMasked("TX: ", b, 6, 6), "TX: 00 0A 70 F1 36 00 ** ** ** ** ** ** \r\n");
}

TEST(HexTrace, LongTracesAreNotCut) {
  Bytes b(2048, 0xAB);
  // 4 + 6144 + 2 = 6150 characters, so no fixed-size buffer cuts the trace.
  EXPECT_EQ(HexTrace("TX: ", b).size(), 4 + 3 * 2048 + 2u);
}
