/*
 * Runs the boot-loader exchange on a port whose received bytes land in a queue. FindUpdatePort
 * opens each candidate path and sends the handshake until one port ACKs. SendFirmwareImage then
 * writes the image in acknowledged frames, and CancelFirmwareUpdate asks the loader to stop. Each
 * wait is either Pause through the clock seam or WaitAck on the real clock, both in steps of at
 * most 50 ms so a set cancel flag is seen quickly. Each write comes after the queue has been
 * emptied.
 */
#include "configutil/firmware_update.h"

#include <algorithm>

#include "configutil/mcr_protocol.h"
#include "configutil/timings.h"
#include "readerlink/clock.h"

namespace firmware {

namespace {

using SteadyClock = std::chrono::steady_clock;
// This step bounds how late a set cancel flag is noticed.
constexpr std::chrono::milliseconds kCancelStep{50};

bool Cancelled(const std::atomic<bool>* cancel) {
  // A null flag means the operation is never cancelled.
  return cancel && cancel->load();
}

// Drops whatever the queue holds, so that only an answer to the next write is taken for one (a late or
// repeated ACK of an earlier write is not).
void DropQueued(CPorts& port) {
  while (port.Queue().TryGet()) {
  }
}

}  // namespace

void Pause(std::chrono::milliseconds d, const std::atomic<bool>* cancel) {
  while (d.count() > 0 && !Cancelled(cancel)) {
    // For example, a 120 ms pause runs as 50, 50 and 20 ms.
    const auto step = std::min(d, kCancelStep);
    readerlink::GetClock().Pause(step);
    d -= step;
  }
}

int WaitAck(CPorts& port, std::chrono::milliseconds window, const std::atomic<bool>* cancel) {
  const auto deadline = SteadyClock::now() + window;
  for (;;) {
    // Bytes before the ACK are dropped, and bytes after it stay queued.
    while (auto b = port.Queue().TryGet())
      if (*b == mcr::kAck) return 0;
    if (Cancelled(cancel)) return -1;
    const auto now = SteadyClock::now();
    if (now >= deadline) return -1;
    // Sleeps until a byte arrives, the deadline passes or one step ends, whichever comes first.
    port.Queue().WaitNotEmpty(std::min(deadline, now + kCancelStep));
  }
}

bool WriteAcknowledged(CPorts& port, std::span<const std::uint8_t> request, int writes,
                       std::chrono::milliseconds ackWindow) {
  for (int write = 0; write < writes; ++write) {
    DropQueued(port);
    // A short write is retried at once, without waiting for an ACK.
    if (port.Write(request) != static_cast<int>(request.size())) continue;
    if (port.HidMode() || WaitAck(port, ackWindow) == 0) return true;
  }
  return false;
}

int FindUpdatePort(CPorts& port, const std::vector<std::string>& paths,
                   const std::function<void(const std::string&)>& onTry, const std::atomic<bool>* cancel) {
  // The lambda hands back the same list at the start of every pass.
  return FindUpdatePort(
      port, [&paths] { return paths; }, onTry, cancel);
}

int FindUpdatePort(CPorts& port, const std::function<std::vector<std::string>()>& listPorts,
                   const std::function<void(const std::string&)>& onTry, const std::atomic<bool>* cancel) {
  const TolvaneTimings& t = Timings();
  for (int pass = 0; pass < t.handshakePasses && !Cancelled(cancel); ++pass) {
    const std::vector<std::string> paths = listPorts ? listPorts() : std::vector<std::string>{};
    // A pass that finds no port still takes time, so a port that appears late can be caught by the
    // next pass.
    if (paths.empty()) Pause(t.portClosedPause, cancel);
    for (const std::string& path : paths) {
      if (Cancelled(cancel)) return -1;
      if (port.Open(path, 115200, 8, 0, 0, 0)) {
        if (onTry) onTry(path);
        // Bytes that arrive during the pause are dropped, so only an answer to the handshake is
        // taken.
        Pause(t.handshakePause, cancel);
        DropQueued(port);
        if (port.Write(mcr::kHandshake) == static_cast<int>(sizeof mcr::kHandshake) &&
            WaitAck(port, t.handshakeAckWindow, cancel) == 0)
          return 1;
      }
      // This also runs after a failed open, before the next path is tried.
      port.Close();
      Pause(t.portClosedPause, cancel);
    }
  }
  return -1;
}

int SendFirmwareImage(CPorts& port, std::span<const std::uint8_t> image,
                      const std::function<void(std::size_t)>& onProgress, const std::atomic<bool>* cancel) {
  const TolvaneTimings& t = Timings();
  if (image.empty() || image.size() > kMaxImageSize || !port.IsOpen()) return -1;
  std::size_t sent = 0;
  while (sent < image.size()) {
    // Each frame carries its piece and the count of bytes still to send, this piece included. For
    // a 2500-byte image and 1024-byte pieces, the frames carry 1024 of 2500, 1024 of 1476 and 452
    // of 452.
    const std::size_t n = std::min(mcr::kFirmwarePiece, image.size() - sent);
    const mcr::Bytes frame = mcr::FirmwareFrame(image.subspan(sent, n), image.size() - sent);
    bool taken = false;
    for (int write = 0; write < t.frameWrites && !taken; ++write) {
      if (Cancelled(cancel)) return -1;
      // The first write of a frame goes out at once; only the repeats wait.
      if (write > 0) Pause(t.frameRetryPause, cancel);
      DropQueued(port);
      taken =
          port.Write(frame) == static_cast<int>(frame.size()) && WaitAck(port, t.frameAckWindow, cancel) == 0;
    }
    // Every frame, the final one above all, must have been taken: otherwise the reader holds no whole image.
    if (!taken) return -1;
    sent += n;
    if (onProgress) onProgress(sent);
  }
  return 0;
}

void CancelFirmwareUpdate(CPorts& port, const std::atomic<bool>* cancel) {
  if (!port.IsOpen()) return;
  DropQueued(port);
  port.Write(mcr::kCancelMessage);
  // The ACK is waited for, but its outcome is ignored.
  WaitAck(port, Timings().frameAckWindow, cancel);
}

}  // namespace firmware
