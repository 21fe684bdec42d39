// The serial side of the firmware update: finding the boot loader's port by its handshake, and sending the
// image in acknowledged frames. No widgets: the dialog runs these on a worker thread and shows what the
// callbacks report on its own thread. A set cancel flag ends every wait within one short step.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "configutil/ports.h"

namespace firmware {

// The image is checked before anything is sent: not empty and at most this big.
inline constexpr std::size_t kMaxImageSize = 4u << 20;

// A fixed pause (through the clock seam) that a set cancel flag cuts short within one step.
void Pause(std::chrono::milliseconds d, const std::atomic<bool>* cancel);

// Takes bytes from the port's queue until an 0x06 (0) or the end of the window (-1); other bytes are dropped.
int WaitAck(CPorts& port, std::chrono::milliseconds window, const std::atomic<bool>* cancel = nullptr);

// Writes a request up to `writes` times until it is acknowledged, dropping whatever was queued before each
// write so that an old ACK is not taken for this one. Over HID a report the device took is the
// acknowledgement. True when acknowledged.
bool WriteAcknowledged(CPorts& port, std::span<const std::uint8_t> request, int writes,
                       std::chrono::milliseconds ackWindow);

// Tries every port path, up to the timings' number of passes: open at 115200 8N1, pause, handshake DLE ENQ,
// wait for the ACK. 1 with `port` left open on the answering port; -1 when none answered (or cancelled).
// onTry gets each path just before its handshake.
int FindUpdatePort(CPorts& port, const std::vector<std::string>& paths,
                   const std::function<void(const std::string&)>& onTry,
                   const std::atomic<bool>* cancel = nullptr);
// The same with the ports listed afresh at the start of every pass: the boot loader's port appears only once
// the reader has re-enumerated, which may be after the first look. A pass that finds no port at all waits
// as long as after a closed port, so the passes give the port time to appear.
int FindUpdatePort(CPorts& port, const std::function<std::vector<std::string>()>& listPorts,
                   const std::function<void(const std::string&)>& onTry,
                   const std::atomic<bool>* cancel = nullptr);

// Sends the image in frames of up to 1024 bytes, each written up to the timings' number of times until it
// is acknowledged. The queue is emptied before every write, so a frame counts as taken only by an ACK that
// came after it was written. onProgress gets the bytes sent so far after each frame. 0 when every frame, the
// final one included, was taken; -1 otherwise (an empty image is refused: nothing would have been updated).
int SendFirmwareImage(CPorts& port, std::span<const std::uint8_t> image,
                      const std::function<void(std::size_t sent)>& onProgress,
                      const std::atomic<bool>* cancel = nullptr);

// Tells the boot loader to give up (ESC "CANCEL") and waits for its ACK; the outcome is not used.
void CancelFirmwareUpdate(CPorts& port, const std::atomic<bool>* cancel = nullptr);

}  // namespace firmware
