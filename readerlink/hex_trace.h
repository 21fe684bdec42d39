// Hex traces of frames: "TX: " or "RX: ", then "%02X " per byte, then "\r\n".
#pragma once

#include <string>
#include <string_view>

#include "readerlink/types.h"

namespace readerlink {

// The trace the NFC, serial reader and firmware commands hand their callers.
std::string HexTrace(std::string_view prefix, ConstByteSpan bytes);
// The same without the line end (the HID transport's log lines).
std::string HexTraceNoEol(std::string_view prefix, ConstByteSpan bytes);
// As HexTrace, with count bytes from offset 'from' shown as "** " (secrets such as keys).
std::string HexTraceMasked(std::string_view prefix, ConstByteSpan bytes, std::size_t from, std::size_t count);

}  // namespace readerlink
