// Serial port functions and the serial exchange. Ports are device paths (/dev/ttyUSB0,
// /dev/serial/by-id/...), opened raw 8N1, exclusive, without becoming the controlling terminal. Timed reads
// wait with poll() against a deadline. Every reader takes the capacity of its buffer; a frame that does not
// fit fails with 3 and the excess is drained. Module functions return 0 or 3.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "readerlink/types.h"

namespace readerlink {

// Line time-outs OpenComPort applies (ms).
inline constexpr std::uint32_t kComReadInterval = 2000, kComReadMultiplier = 400, kComReadConstant = 400,
                               kComWriteMultiplier = 40, kComWriteConstant = 400;

// Speeds 4800, 9600, 19200, 38400 and 115200 only; kInvalidHandle on any failure.
DevHandle OpenComPort(const char* path, unsigned baud);
// Why the last OpenComPort of this thread failed: the system's error number (0 when no system call gave the
// reason) and a text for the user ("Permission denied"). Empty after a successful open.
struct ComOpenError {
  int error = 0;
  std::string text;
};
ComOpenError ComLastOpenError();
int CloseComPort(DevHandle h);
// mode: "9600,n,8,1" and the like.
int ComSetMode(DevHandle h, const char* mode);
int ComSetTimeouts(DevHandle h, std::uint32_t readInterval, std::uint32_t readMultiplier,
                   std::uint32_t readConstant, std::uint32_t writeMultiplier, std::uint32_t writeConstant);
int ComSetBuffers(DevHandle h, unsigned inputSize, unsigned outputSize);
// All bytes written, else 3.
int ComWrite(DevHandle h, ConstByteSpan data);
// One byte within the read time-outs (800 ms when idle).
int ComReadByte(DevHandle h, std::uint8_t* b);
// Exactly buf.size() bytes within the read time-outs.
int ComRead(DevHandle h, ByteSpan buf);
// Bytes waiting in the input queue (0 when the query fails).
int ComGetQueued(DevHandle h);
// Waits up to timeoutMs until input is waiting (0), else 3. It does not hold the port while it waits, so a
// write on another thread goes out at once; a receive thread waits here, then reads what is queued.
int ComWaitInput(DevHandle h, unsigned timeoutMs);
int ComPurgeRx(DevHandle h);
int ComPurgeTx(DevHandle h);
// XOR of the bytes (0 for none): the check byte of the serial reader's frames.
std::uint8_t CalcBcc(ConstByteSpan bytes);

// Big-endian L, then exactly L bytes; *len = L+2.
int ComReadLenFrame(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs);
// 0x02, LEN, LEN bytes, ETX, check byte; *len = LEN+4; later bytes stay queued.
int ComReadStxFrame(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs);
// As ComReadStxFrame, for the version reply: completes on one whole frame.
int ComReadStxFrameLong(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs);
// Whatever is queued once at least minLen bytes are; *len = their count (bounded by buf).
int ComReadAtLeast(DevHandle h, ByteSpan buf, int* len, int minLen, unsigned timeoutMs);

// A message the receive thread had begun (or that was queued) when it was stopped: the next reader of the
// port drops what is left of it until the line has been quiet for quietMs (the gap that ends a message),
// waiting boundMs at most. partTaken: the thread had taken part of it, so the thread started again drops the
// rest too; otherwise the message waits whole on the line for it.
struct ComCutMessage {
  unsigned quietMs = 0;
  unsigned boundMs = 0;
  bool partTaken = false;
};
void ComMarkMessageCut(DevHandle h, const ComCutMessage& cut);
// The receive thread started again: drops the rest of a message it had begun, as above. A raised stop ends
// the wait within a short slice and leaves the rest to the next reader (3); otherwise 0.
int ComSkipCutMessage(DevHandle h, const std::atomic<bool>* stop);
// A command: drops what is left of a cut message before it writes, waiting the shorter of its own reply wait
// and the mark's bound. SerialExchange, SerialExchangeMinLen and SendComCmd do this themselves.
void ComDropCutMessage(DevHandle h, unsigned replyWaitMs);

// Purge, write the CommandFrame, read one ReplyFrame.
ReaderResult SerialExchange(DevHandle h, ConstByteSpan request, ByteSpan reply, int* replyLen, int timeoutMs);
// Purge, write, read at least minLen bytes (firmware packets). When fewer come (the wait ran out, or the
// line went away), what did come is still handed out in reply and *replyLen with the failure. *written, when
// given, tells whether the whole request went out.
ReaderResult SerialExchangeMinLen(DevHandle h, ConstByteSpan request, ByteSpan reply, int* replyLen,
                                  int minLen, int timeoutMs, bool* written = nullptr);
// Raw bytes out (raw command page).
ReaderResult SendComCmd(DevHandle h, ConstByteSpan data, unsigned timeoutMs);
// Every byte that arrives within timeoutMs, up to the capacity of buf.
ReaderResult RecvComData(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs);

}  // namespace readerlink
