/*
 * Each public function wraps one formatter, which writes the prefix, then three characters per
 * byte, then an optional CRLF; only HexTraceMasked asks for a masked range.
 */
#include "readerlink/hex_trace.h"

namespace readerlink {

namespace {
std::string Build(std::string_view prefix, ConstByteSpan bytes, std::size_t maskFrom, std::size_t maskCount,
                  bool eol) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(prefix.size() + bytes.size() * 3 + 2);
  s.append(prefix);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The test is written as i - maskFrom < maskCount, so a huge count cannot overflow maskFrom +
    // maskCount. Example: with from=2 and count=3, bytes 2 to 4 show as "** ".
    if (i >= maskFrom && i - maskFrom < maskCount) {
      s.append("** ");
    } else {
      s.push_back(kHex[bytes[i] >> 4]);
      s.push_back(kHex[bytes[i] & 0x0F]);
      s.push_back(' ');
    }
  }
  if (eol) s.append("\r\n");
  return s;
}
}  // namespace

std::string HexTrace(std::string_view prefix, ConstByteSpan bytes) {
  return Build(prefix, bytes, 0, 0, true);
}

std::string HexTraceNoEol(std::string_view prefix, ConstByteSpan bytes) {
  return Build(prefix, bytes, 0, 0, false);
}

std::string HexTraceMasked(std::string_view prefix, ConstByteSpan bytes, std::size_t from,
                           std::size_t count) {
  return Build(prefix, bytes, from, count, true);
}

}  // namespace readerlink
