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

Bytes HexTraceBytes(std::string_view trace) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  Bytes out;
  const auto colon = trace.find(": ");
  std::size_t at = colon == std::string_view::npos ? 0 : colon + 2;
  while (at + 1 < trace.size()) {
    const int hi = digit(trace[at]), lo = digit(trace[at + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    at += 2;
    if (at < trace.size() && trace[at] != ' ') break;
    ++at;
  }
  return out;
}

}  // namespace readerlink
