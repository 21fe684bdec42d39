/*
 * Drives a firmware update against a simulated bootloader through the library's OTA commands. The
 * image is cut into start, data and end packets; the update request is sent, the link closed, the
 * model's reset awaited and the device reopened, then each packet goes out in order. Every step
 * retries up to 'attempts' times, and the first step that runs out records its name and result.
 */
#include "sim/ota_sequence.h"

#include <thread>

#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/ota_commands.h"
#include "readerlink/reader_interfaces.h"
#include "readerlink/serial_port.h"

namespace sim {

using namespace readerlink;

namespace {

// Polls until an open succeeds or the deadline passes; the last handle, possibly no device, is
// returned either way.
DevHandle Reopen(const OtaLinkInfo& link, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    DevHandle h = kInvalidHandle;
    if (link.connType == ConnHid) {
      // The reader's own interface, not a keyboard interface under the same ids.
      auto paths = FindReaderInterfaces(link.vendorId, link.productId, ReaderProtocol::Frames).Paths();
      if (!paths.empty()) h = OpenHidDevice(paths.front().c_str());
    } else {
      h = OpenComPort(link.serialPath.c_str(), link.baud);
    }
    // The deadline is checked after an attempt, so at least one open is tried even with a zero
    // window.
    if (!IsNoDevice(h) || std::chrono::steady_clock::now() >= deadline) return h;
    // A device that is coming back: look again shortly (real time, not a protocol pause).
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

OtaSequenceResult RunOtaSequence(DevHandle h, const OtaLinkInfo& link, ConstByteSpan image,
                                 const BootloaderModel& model, const OtaSequenceTimeouts& timeouts,
                                 int attempts) {
  OtaSequenceResult out;
  out.handle = h;
  auto packets = OtaPacketsOf(image);
  // An image that cannot be cut into packets fails before any traffic, with the caller's handle
  // still in out.handle.
  if (!packets) {
    out.result = ResultBadParam;
    out.failedAt = "image";
    return out;
  }
  // Sends one request until it passes or the attempts are used up.
  auto send = [&](auto&& command, const char* step) {
    // With attempts of 0 or less no command is sent and the step fails with ResultFailed.
    ReaderResult r = ResultFailed;
    for (int i = 0; i < attempts; ++i) {
      if (i > 0) ++out.resends;
      r = command();
      if (r == ResultOk) return true;
    }
    out.result = r;
    out.failedAt = step;
    return false;
  };

  // Taken before the update request so the reset it causes counts as new to WaitForReset.
  const int resetsBefore = model.Resets();
  if (!send([&] { return CmdOtaUpdate(out.handle, link.connType, out.lastTx, out.lastRx, timeouts.update); },
            "update"))
    return out;
  CloseLink(out.handle);
  out.handle = kInvalidHandle;
  // Reopen failures keep the default ResultFailed and leave no handle open.
  if (!model.WaitForReset(resetsBefore, timeouts.reopenWithin)) {
    out.failedAt = "reopen";
    return out;
  }
  out.handle = Reopen(link, timeouts.reopenWithin);
  if (IsNoDevice(out.handle)) {
    out.failedAt = "reopen";
    return out;
  }

  if (!send(
          [&] {
            return CmdOtaStart(out.handle, link.connType, packets->start, out.lastTx, out.lastRx,
                               timeouts.start);
          },
          "start"))
    return out;
  for (std::size_t i = 0; i < packets->data.size(); ++i) {
    // Only the final data packet gets the longer lastData time-out.
    const int t = i + 1 == packets->data.size() ? timeouts.lastData : timeouts.data;
    // Step names count from 1; failedAt copies the text before 'step' goes out of scope.
    const std::string step = "data " + std::to_string(i + 1);
    if (!send(
            [&] {
              return CmdOtaData(out.handle, link.connType, packets->data[i], out.lastTx, out.lastRx, t);
            },
            step.c_str()))
      return out;
  }
  if (!send(
          [&] {
            return CmdOtaEnd(out.handle, link.connType, packets->end, out.lastTx, out.lastRx, timeouts.end);
          },
          "end"))
    return out;
  out.result = ResultOk;
  return out;
}

}  // namespace sim
