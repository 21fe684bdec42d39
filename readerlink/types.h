// Shared types of the reader link library: result codes, link types, handles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace readerlink {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<std::uint8_t>;
using ConstByteSpan = std::span<const std::uint8_t>;

// Result of every transport and command function. There is no value 2: pages print and compare the numbers.
enum ReaderResult : int {
  ResultOk = 0,
  ResultBadParam = 1,  // an argument was rejected before any I/O
  ResultFailed = 3,    // an I/O call failed, a wait ran out, or the reply's status was not 'Y'
};

// Link type of the open device, held by the main window and passed to the command functions.
enum ConnType : int {
  ConnNone = -1,
  ConnSerial = 0,
  ConnHid = 1,
};

// The six single sentinels of a parameter record, in the record's order: SS1, ES1, SS2, ES2, SS3, ES3.
template <typename Block>
std::array<std::uint8_t, 6> SingleSentinels(const Block& b) {
  return {b.ss1, b.es1, b.ss2, b.es2, b.ss3, b.es3};
}
template <typename Block>
void SetSingleSentinels(Block& b, const std::array<std::uint8_t, 6>& s) {
  b.ss1 = s[0];
  b.es1 = s[1];
  b.ss2 = s[2];
  b.es2 = s[3];
  b.ss3 = s[4];
  b.es3 = s[5];
}

// A handle names one entry of the library's table of open links (see links.h). 0 and -1 mean "no device".
using DevHandle = std::intptr_t;
inline constexpr DevHandle kNoDevice = 0;
inline constexpr DevHandle kInvalidHandle = -1;

inline bool IsNoDevice(DevHandle h) {
  return h == kNoDevice || h == kInvalidHandle;
}

inline constexpr std::uint8_t kStatusYes = 'Y';
inline constexpr std::uint8_t kStatusNo = 'N';

// Big-endian 16-bit count at the head of CommandFrame, ReplyFrame and ReaderFrame.
inline int ReadBe16(ConstByteSpan b, std::size_t at = 0) {
  return at + 1 < b.size() ? (b[at] << 8) | b[at + 1] : -1;
}

}  // namespace readerlink
