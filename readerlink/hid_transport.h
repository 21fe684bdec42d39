// HID transport: frames of the magnetic stripe, iButton and NFC readers carried in output and input reports.
//
// Output reports are R bytes (R = 9 or 65 from the device's report descriptor): byte 0 is report id 0, then
// the next R-1 frame bytes, the last report zero-padded. Input reports carry the reply; its first two bytes
// are the big-endian L, and the frame is complete after L+2 bytes. Every buffer is a span with its capacity:
// a frame that does not fit fails with ResultFailed and the rest of it is drained. What is still due of a
// frame cut off by a stop is read and dropped by whoever reads the link next (a receive started again, a
// command), so it is never taken for a frame of its own; it is waited for only while it keeps coming at the
// frame's own pace, so bytes that stopped never cost a later card more than one report wait.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "readerlink/platform/hid_platform.h"
#include "readerlink/types.h"

namespace readerlink {

// Largest frame gathered from input reports (the reassembly bound).
inline constexpr int kHidMaxFrame = 2024;

// Paths of the present HID devices with these ids, in enumeration order, each path once. Note: product first.
std::vector<std::string> HidEnumDev(int productId, int vendorId);
// kInvalidHandle when path is null or the open fails.
DevHandle OpenHidDevice(const char* path);
ReaderResult CloseHidDevice(DevHandle h);
// A handle for a device already opened through the HID platform (a search that opened it to look at it).
DevHandle AdoptHidDevice(std::unique_ptr<HidPlatformDevice> dev, const std::string& path);

// One CommandFrame out, one ReplyFrame back into reply; *replyLen = L+2. Pending input is drained first: the
// rest of a cut frame is waited for one report wait at most and dropped; a report of it that still comes
// after the request fails the exchange rather than being taken for the reply.
ReaderResult HidExchange(DevHandle h, ConstByteSpan request, ByteSpan reply, int* replyLen, int timeoutMs);
// Raw bytes out as output reports, no reply; logs a "TX: " trace. Pending input is drained first, as above.
ReaderResult SendHidCmd(DevHandle h, ConstByteSpan data, unsigned timeoutMs);
// The payload of one input report; a silent device gives ResultOk with *len = 0, and so does a report that is
// still the rest of a cut frame. Logs an "RX: " trace.
ReaderResult RecvHidData(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs);
// One frame the reader sends on its own (card, key, NFC card); *len = L+2. Each report may take timeoutMs.
ReaderResult RecvCardData(DevHandle h, int connType, ByteSpan buf, int* len, unsigned timeoutMs);

// How RecvCardData waits when the first report and the rest of a frame need different patience.
struct CardWait {
  unsigned firstMs = 0;  // for the first report
  // For the second report of a started frame (each further one follows the frame's own pace, within this);
  // also the whole drain of a refused one, and one call's skip of the rest of a cut frame.
  unsigned nextMs = 0;
  // When set, no read waits longer than a short slice, and a raised flag ends the call with ResultFailed
  // before the next slice or report: a frame still arriving, or being drained, is dropped, and the count of
  // its bytes still due stays with the link for the next reader.
  const std::atomic<bool>* stop = nullptr;
};
// The same; a serial link waits the longer of the two times for each part of the frame.
ReaderResult RecvCardData(DevHandle h, int connType, ByteSpan buf, int* len, const CardWait& wait);

// Report lengths of an open HID handle (false when h is not an open HID link).
bool HidGetReportLengths(DevHandle h, int* inputLen, int* outputLen, int* featureLen);

}  // namespace readerlink
