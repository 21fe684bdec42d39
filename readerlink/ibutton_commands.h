// Commands of the iButton reader, and the device id query of the reader family. Each sends one CommandFrame
// over the link of connType (ConnHid or ConnSerial) and checks the reply's status byte. No state, no log
// lines. Results: 0 ok; 1 an argument rejected before any I/O; 3 an I/O failure, a reply that was not 'Y', or
// a reply longer than its buffer. On failure the outputs are left as they were.
#pragma once

#include <cstdint>
#include <string>

#include "readerlink/ibutton_codec.h"
#include "readerlink/types.h"

namespace readerlink {

// Reply buffers: 50 bytes for every command but read-params (150).
inline constexpr std::size_t kIbtnReplyCapacity = 50;
inline constexpr std::size_t kIbtnReadParamsReplyCapacity = 150;

// The two id bytes, high first. A reply without both bytes fails with 3.
ReaderResult CmdGetDeviceId(DevHandle h, int connType, std::uint8_t& idHigh, std::uint8_t& idLow,
                            int timeoutMs);
// The version text (at most 46 bytes), up to its first zero byte.
ReaderResult CmdIbtnGetVersion(DevHandle h, int connType, std::string& version, int timeoutMs);
ReaderResult CmdIbtnSetInterface(DevHandle h, int connType, std::uint8_t ifaceFmt, int timeoutMs);
// Prefix and suffix of at most 15 bytes each, else 1.
ReaderResult CmdIbtnSetPrefixSuffix(DevHandle h, int connType, ConstByteSpan prefix, ConstByteSpan suffix,
                                    int timeoutMs);
ReaderResult CmdIbtnSetEndChar(DevHandle h, int connType, std::uint8_t endChar, int timeoutMs);
ReaderResult CmdIbtnSetEnables(DevHandle h, int connType, std::uint8_t enables, int timeoutMs);
ReaderResult CmdIbtnSetFilter(DevHandle h, int connType, std::uint8_t filterStart, std::uint8_t filterEnd,
                              int timeoutMs);
// At most 15 bytes, else 1.
ReaderResult CmdIbtnSetRemove(DevHandle h, int connType, ConstByteSpan remove, int timeoutMs);
// A count above 15 → 1.
ReaderResult CmdIbtnWriteParams(DevHandle h, int connType, const IButtonParamBlock& block, int timeoutMs);
ReaderResult CmdIbtnRestoreDefault(DevHandle h, int connType, int timeoutMs);
// Every field of the record; fields beyond what the reader sent read as 0. The counts are passed on as
// received.
ReaderResult CmdIbtnReadParams(DevHandle h, int connType, IButtonParamBlock& block, int timeoutMs);

}  // namespace readerlink
