/*
 * Builds length-prefixed command frames and runs them: RunByteCommand passes one byte as the
 * parameter of RunStatusCommand, which builds a one-byte-head frame for RunCommand, and RunCommand
 * checks the arguments, exchanges the frame over HID or serial and reads the reply's status byte.
 */
#include "readerlink/command_frame.h"

#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"

namespace readerlink {

Bytes BuildCommandFrame(std::initializer_list<std::uint8_t> head, ConstByteSpan params) {
  const std::size_t n = head.size() + params.size();
  Bytes frame;
  // The two length bytes do not count themselves. Example: head {0x70} with two parameters gives
  // n=3 and the frame 00 03 70 p0 p1.
  frame.reserve(n + 2);
  frame.push_back(static_cast<std::uint8_t>(n >> 8));
  frame.push_back(static_cast<std::uint8_t>(n & 0xFF));
  frame.insert(frame.end(), head.begin(), head.end());
  frame.insert(frame.end(), params.begin(), params.end());
  return frame;
}

bool LinkArgsValid(DevHandle h, int connType, int timeoutMs) {
  return !IsNoDevice(h) && timeoutMs > 0 && (connType == ConnSerial || connType == ConnHid);
}

ReaderResult RunCommand(DevHandle h, int connType, ConstByteSpan frame, int timeoutMs, Bytes* reply,
                        std::size_t replyCapacity, std::size_t statusAt) {
  if (!LinkArgsValid(h, connType, timeoutMs) || frame.empty()) return ResultBadParam;
  Bytes buf(replyCapacity, 0);
  int replyLen = 0;
  const ReaderResult r = connType == ConnHid ? HidExchange(h, frame, buf, &replyLen, timeoutMs)
                                             : SerialExchange(h, frame, buf, &replyLen, timeoutMs);
  if (r != ResultOk) return r;
  // A reported length outside 0..replyCapacity fails before the buffer is cut to it.
  if (replyLen < 0 || static_cast<std::size_t>(replyLen) > buf.size()) return ResultFailed;
  buf.resize(static_cast<std::size_t>(replyLen));
  if (buf.size() <= statusAt) return ResultFailed;
  // The reply is stored before the status check, so the caller also gets an 'N' reply.
  if (reply) *reply = buf;
  return buf[statusAt] == kStatusYes ? ResultOk : ResultFailed;
}

ReaderResult RunStatusCommand(DevHandle h, int connType, std::uint8_t cmd, ConstByteSpan params,
                              int timeoutMs, std::size_t replyCapacity) {
  if (!LinkArgsValid(h, connType, timeoutMs)) return ResultBadParam;
  return RunCommand(h, connType, BuildCommandFrame({cmd}, params), timeoutMs, nullptr, replyCapacity);
}

ReaderResult RunByteCommand(DevHandle h, int connType, std::uint8_t cmd, std::uint8_t value, int timeoutMs,
                            std::size_t replyCapacity) {
  const std::uint8_t p[] = {value};
  return RunStatusCommand(h, connType, cmd, p, timeoutMs, replyCapacity);
}

}  // namespace readerlink
