// Commands of the serial (RS-232) magnetic stripe reader, which speaks RsFrames on an open serial port.
//
// Results are ints: 0 success; 3 for a rejected argument, a failed write or read, a malformed reply (LEN
// below 3, a refusal without its error code, ETX or check byte wrong), a reply that does not echo the
// request, or data that does not fit the caller's buffer; on a refusal ('N') the reader's error code (3 when
// it is 0). Any other status byte counts as success, as readers send it. Traces: txTrace once the request was
// written, rxTrace once a reply was read; a failed write leaves both untouched.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "readerlink/rs_codec.h"
#include "readerlink/types.h"

namespace readerlink {

// Longest version text handed on (the page's buffer).
inline constexpr std::size_t kRsVersionCapacity = 200;

// The version text (up to its first zero byte). Afterwards the input is discarded and the call pauses 300 ms,
// which the reader needs before the next command.
int CmdComGetVersion(DevHandle port, std::string& outVersion, std::uint32_t timeoutMs, std::string& txTrace,
                     std::string& rxTrace);
// The reply's data (an RsParameterBlock of 75 bytes from a complete reader) into outBlock; *outLen its count.
int CmdComGetParams(DevHandle port, std::span<std::uint8_t> outBlock, int* outLen, std::uint32_t timeoutMs,
                    std::string& txTrace, std::string& rxTrace);
// 1 to 254 bytes (the 75-byte RsParameterBlock in practice).
int CmdComSetParams(DevHandle port, ConstByteSpan block, std::uint32_t timeoutMs, std::string& txTrace,
                    std::string& rxTrace);
int CmdComRestoreDefault(DevHandle port, std::uint32_t timeoutMs, std::string& txTrace, std::string& rxTrace);
// 4800, 9600, 19200, 38400 or 115200. Sends 02 03 30 34 <code> 03 <check>. The port keeps its own speed, so
// the caller reopens it at the new rate.
int CmdComSetBaudRate(DevHandle port, int baudRate, std::uint32_t timeoutMs, std::string& txTrace,
                      std::string& rxTrace);

}  // namespace readerlink
