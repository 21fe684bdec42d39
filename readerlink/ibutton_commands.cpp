/*
 * Host-side commands of the iButton reader. Each function hands its command byte and parameters to
 * a shared command runner with kIbtnReplyCapacity, or the larger read-params capacity, as the
 * bound on the reply. The data-returning ones receive the whole reply frame and take their fields
 * from byte 4 on. Setters whose parameters have a length limit check it first and return
 * ResultBadParam before anything is sent. Parameter layouts come from the iButton codec, so these
 * commands and the simulated reader encode them the same way.
 */
#include "readerlink/ibutton_commands.h"

#include <algorithm>

#include "readerlink/command_frame.h"
#include "readerlink/msr_codec.h"

namespace readerlink {

namespace {

// The payload of a data reply starts at byte 4 of the whole reply frame.
constexpr std::size_t kReplyDataAt = 4;

// A data-returning command: the whole reply frame (status 'Y') in 'reply'.
ReaderResult RunDataCommand(DevHandle h, int connType, std::uint8_t cmd, Bytes& reply, std::size_t capacity,
                            int timeoutMs) {
  // Bad link arguments are refused here, before a frame is built or sent.
  if (!LinkArgsValid(h, connType, timeoutMs)) return ResultBadParam;
  // The frame carries the command byte alone; reply gets the whole frame, bounded by capacity.
  return RunCommand(h, connType, BuildCommandFrame({cmd}), timeoutMs, &reply, capacity);
}

}  // namespace

ReaderResult CmdGetDeviceId(DevHandle h, int connType, std::uint8_t& idHigh, std::uint8_t& idLow,
                            int timeoutMs) {
  Bytes reply;
  const ReaderResult r = RunDataCommand(h, connType, kCmdGetDeviceId, reply, kIbtnReplyCapacity, timeoutMs);
  if (r != ResultOk) return r;
  // A reply of status alone must not pass as id 0000.
  if (reply.size() < kReplyDataAt + 2) return ResultFailed;
  idHigh = reply[kReplyDataAt];
  idLow = reply[kReplyDataAt + 1];
  return ResultOk;
}

ReaderResult CmdIbtnGetVersion(DevHandle h, int connType, std::string& version, int timeoutMs) {
  Bytes reply;
  const ReaderResult r =
      RunDataCommand(h, connType, kIbtnCmdGetVersion, reply, kIbtnReplyCapacity, timeoutMs);
  if (r != ResultOk) return r;
  const auto data = reply.begin() + kReplyDataAt;
  // The text runs to the first zero byte, or to the frame's end when there is none: a payload
  // "V1.0\0\0" gives "V1.0".
  version.assign(data, std::find(data, reply.end(), std::uint8_t{0}));
  return ResultOk;
}

ReaderResult CmdIbtnSetInterface(DevHandle h, int connType, std::uint8_t ifaceFmt, int timeoutMs) {
  return RunByteCommand(h, connType, kIbtnCmdSetInterface, ifaceFmt, timeoutMs, kIbtnReplyCapacity);
}

ReaderResult CmdIbtnSetPrefixSuffix(DevHandle h, int connType, ConstByteSpan prefix, ConstByteSpan suffix,
                                    int timeoutMs) {
  // Rejected here because IbtnPrefixSuffixParams would quietly cut longer input to 15 bytes.
  if (prefix.size() > kIbtnFieldSize || suffix.size() > kIbtnFieldSize) return ResultBadParam;
  return RunStatusCommand(h, connType, kIbtnCmdSetPrefixSuffix, IbtnPrefixSuffixParams(prefix, suffix),
                          timeoutMs, kIbtnReplyCapacity);
}

ReaderResult CmdIbtnSetEndChar(DevHandle h, int connType, std::uint8_t endChar, int timeoutMs) {
  return RunByteCommand(h, connType, kIbtnCmdSetEndChar, endChar, timeoutMs, kIbtnReplyCapacity);
}

ReaderResult CmdIbtnSetEnables(DevHandle h, int connType, std::uint8_t enables, int timeoutMs) {
  return RunByteCommand(h, connType, kIbtnCmdSetEnables, enables, timeoutMs, kIbtnReplyCapacity);
}

ReaderResult CmdIbtnSetFilter(DevHandle h, int connType, std::uint8_t filterStart, std::uint8_t filterEnd,
                              int timeoutMs) {
  // Start byte first, then end byte.
  const std::uint8_t p[] = {filterStart, filterEnd};
  return RunStatusCommand(h, connType, kIbtnCmdSetFilter, p, timeoutMs, kIbtnReplyCapacity);
}

ReaderResult CmdIbtnSetRemove(DevHandle h, int connType, ConstByteSpan remove, int timeoutMs) {
  if (remove.size() > kIbtnFieldSize) return ResultBadParam;
  return RunStatusCommand(h, connType, kIbtnCmdSetRemove, IbtnRemoveParams(remove), timeoutMs,
                          kIbtnReplyCapacity);
}

ReaderResult CmdIbtnWriteParams(DevHandle h, int connType, const IButtonParamBlock& block, int timeoutMs) {
  // A block whose counts came from the device above 15 is refused rather than written back.
  if (!block.CountsValid()) return ResultBadParam;
  return RunStatusCommand(h, connType, kIbtnCmdWriteParams, block.Encode(), timeoutMs, kIbtnReplyCapacity);
}

ReaderResult CmdIbtnRestoreDefault(DevHandle h, int connType, int timeoutMs) {
  // The command takes no parameter bytes.
  return RunStatusCommand(h, connType, kIbtnCmdRestoreDefault, {}, timeoutMs, kIbtnReplyCapacity);
}

ReaderResult CmdIbtnReadParams(DevHandle h, int connType, IButtonParamBlock& block, int timeoutMs) {
  Bytes reply;
  const ReaderResult r =
      RunDataCommand(h, connType, kIbtnCmdReadParams, reply, kIbtnReadParamsReplyCapacity, timeoutMs);
  if (r != ResultOk) return r;
  // Decode reads at most the record's 54 bytes; a shorter record leaves the rest 0.
  block = IButtonParamBlock::Decode(ConstByteSpan(reply).subspan(kReplyDataAt));
  return ResultOk;
}

}  // namespace readerlink
