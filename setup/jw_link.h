// The JW reader's link: finding it, and one output report out / one input report back, each with a bounded
// wait. It works on a handle of the library's link table, so the same handle rules apply (a closed or stale
// handle is refused before any I/O).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readerlink/reader_interfaces.h"
#include "readerlink/types.h"

namespace jw {

struct FoundReader {
  readerlink::DevHandle handle = readerlink::kInvalidHandle;
  std::uint16_t releaseNumber = 0;
};

struct ReaderSearch {
  std::optional<FoundReader> reader;
  // Nodes with the reader's ids that this user could not open, with the system's reason.
  std::vector<readerlink::HidNodeRefusal> refused;
};

// Opens the first present reader interface with the JW reader's ids (one whose reports carry its commands, so
// never its keyboard interface) that opens; no reader when there is none.
ReaderSearch FindReader();

// The report lengths (report id included); false when the device cannot give them.
bool ReportLengths(readerlink::DevHandle h, int& inputLength, int& outputLength);

// Writes one whole output report. Input that came before it is dropped first, so a late reply to an earlier
// command is never taken for this command's reply. False when the write failed.
bool SendReport(readerlink::DevHandle h, readerlink::ConstByteSpan report);

// Reads one input report of inputLength bytes (report id included) into reply, waiting at most waitMs.
// reply[0] is the report id (0: the reader uses none). Returns the bytes of the report (at most
// reply.size()), 0 when nothing came in time, -1 when the device failed.
int ReceiveReport(readerlink::DevHandle h, readerlink::ByteSpan reply, int inputLength, int waitMs);

}  // namespace jw
