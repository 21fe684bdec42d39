// A small host-side driver of the firmware update sequence for tests and benchmarks: update request, close,
// wait for the simulated reader's reset, reopen (HID: find the ids again; serial: the same path), start
// packet, every data packet, end packet. Each packet is sent up to 'attempts' times, as an updating host
// retries.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "readerlink/types.h"
#include "sim/bootloader_model.h"

namespace sim {

struct OtaLinkInfo {
  int connType = readerlink::ConnHid;
  std::uint16_t vendorId = 0, productId = 0;  // HID: the ids the device comes back with
  std::string serialPath;                     // serial: the path to reopen
  unsigned baud = 115200;
};

struct OtaSequenceTimeouts {
  int update = 2000, start = 3500, data = 1000, lastData = 2500, end = 3000;
  std::chrono::milliseconds reopenWithin{3000};
};

struct OtaSequenceResult {
  readerlink::ReaderResult result = readerlink::ResultFailed;
  std::string failedAt;  // "update", "reopen", "start", "data <id>", "end"; empty on success
  readerlink::DevHandle handle =
      readerlink::kInvalidHandle;  // the open link at the end (the caller closes it)
  int resends = 0;                 // packets sent again after a failure
  std::string lastTx, lastRx;      // traces of the last exchange
};

// h is the open link (it is closed after an accepted update request). 'model' is the reader behind it; its
// reset tells the driver when to reopen.
OtaSequenceResult RunOtaSequence(readerlink::DevHandle h, const OtaLinkInfo& link,
                                 readerlink::ConstByteSpan image, const BootloaderModel& model,
                                 const OtaSequenceTimeouts& timeouts = {}, int attempts = 6);

}  // namespace sim
