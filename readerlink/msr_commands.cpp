/*
 * Implements the magnetic stripe reader's commands: each checks its arguments, builds the
 * parameter bytes with the msr_codec helpers and hands one command frame to RunCommand,
 * RunByteCommand or RunStatusCommand with the reader's reply capacity, a larger one for
 * read-params. Reply data starts at byte 4, which the version and read-params commands copy out.
 * The manual-read pair ignores connType and refuses serial links: manual read goes out through
 * SendHidCmd with its own send time-out, while cancel runs a HID exchange with the caller's
 * time-out.
 */
#include "readerlink/msr_commands.h"

#include <algorithm>
#include <climits>

#include "readerlink/command_frame.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"

namespace readerlink {

namespace {

constexpr std::size_t kReplyDataAt = 4;

// The manual-read pair speaks HID whatever link the caller holds; a serial link cannot carry them.
bool IsSerialLink(DevHandle h) {
  // A handle with no open link gives nullopt, which compares unequal to Serial, so it is not
  // counted as serial.
  return LinkKindOf(h) == LinkKind::Serial;
}

}  // namespace

ReaderResult CmdMsrGetVersion(DevHandle h, int connType, std::string& version, int timeoutMs) {
  if (!LinkArgsValid(h, connType, timeoutMs)) return ResultBadParam;
  Bytes reply;
  const ReaderResult r =
      RunCommand(h, connType, BuildCommandFrame({kMsrCmdGetVersion}), timeoutMs, &reply, kMsrReplyCapacity);
  if (r != ResultOk) return r;
  // Relies on a ResultOk reply holding at least 4 bytes; the text runs to the first zero byte, or
  // to the reply's end when there is none.
  const auto data = reply.begin() + kReplyDataAt;
  version.assign(data, std::find(data, reply.end(), std::uint8_t{0}));
  return ResultOk;
}

ReaderResult CmdMsrSetInterface(DevHandle h, int connType, int interface, int format, int mode,
                                int timeoutMs) {
  // Mode is checked here because MsrInterfaceByte keeps only its low bit; an interface or format
  // out of range is mapped, not rejected.
  if (mode != 0 && mode != 1) return ResultBadParam;
  return RunByteCommand(h, connType, kMsrCmdSetInterface, MsrInterfaceByte(interface, format, mode),
                        timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrSetTrackOutput(DevHandle h, int connType, std::uint8_t ss1, std::uint8_t es1,
                                  std::uint8_t ss2, std::uint8_t es2, std::uint8_t ss3, std::uint8_t es3,
                                  bool output1, bool output2, bool output3, std::uint8_t endFlag,
                                  std::uint8_t charMode, const SentinelGroups& groups, int timeoutMs) {
  if (charMode > 1) return ResultBadParam;
  // Only the fields that set-track-output carries are filled; the rest of b stays 0 and is not
  // sent, as MsrTrackOutputParams copies bytes 1-8, 25 and 26-55 only.
  ReaderParamBlock b;
  b.ss1 = ss1;
  b.es1 = es1;
  b.ss2 = ss2;
  b.es2 = es2;
  b.ss3 = ss3;
  b.es3 = es3;
  // One bit per track: tracks 1 and 3 enabled give 1 | 4 = 5.
  b.trackOutput = static_cast<std::uint8_t>((output1 ? 1 : 0) | (output2 ? 2 : 0) | (output3 ? 4 : 0));
  b.endFlag = endFlag;
  b.sentinelCharMode = charMode;
  b.sentinelGroups = groups;
  return RunStatusCommand(h, connType, kMsrCmdSetTrackOutput, MsrTrackOutputParams(b), timeoutMs,
                          kMsrReplyCapacity);
}

ReaderResult CmdMsrSetBuzzer(DevHandle h, int connType, bool okBeep, bool failBeep, std::uint8_t frequency,
                             int timeoutMs) {
  // A frequency below kMsrMinBuzzerFrequency (100) is rejected before any I/O.
  if (frequency < kMsrMinBuzzerFrequency) return ResultBadParam;
  const std::uint8_t p[] = {MsrBuzzerFlags(okBeep, failBeep), frequency};
  return RunStatusCommand(h, connType, kMsrCmdSetBuzzer, p, timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrSetKeyboardType(DevHandle h, int connType, std::uint8_t layoutCode, int timeoutMs) {
  return RunByteCommand(h, connType, kMsrCmdSetKeyboardType, layoutCode, timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrSetSpeed(DevHandle h, int connType, std::uint8_t speed, int timeoutMs) {
  return RunByteCommand(h, connType, kMsrCmdSetSpeed, speed, timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrClearCache(DevHandle h, int connType, int timeoutMs) {
  // A command without a parameter still sends one zero byte through RunByteCommand.
  return RunByteCommand(h, connType, kMsrCmdClearCache, 0, timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrRestoreDefault(DevHandle h, int connType, int timeoutMs) {
  return RunByteCommand(h, connType, kMsrCmdRestoreDefault, 0, timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrReadParams(DevHandle h, int connType, ByteSpan block, int* blockLen, int timeoutMs) {
  if (!LinkArgsValid(h, connType, timeoutMs) || blockLen == nullptr) return ResultBadParam;
  Bytes reply;
  const ReaderResult r = RunCommand(h, connType, BuildCommandFrame({kMsrCmdReadParams}), timeoutMs, &reply,
                                    kMsrReadParamsReplyCapacity);
  if (r != ResultOk) return r;
  // n is the reply length less the 4 leading bytes; a block span shorter than n fails with
  // ResultFailed and leaves block and blockLen untouched.
  const std::size_t n = reply.size() - kReplyDataAt;
  if (n > block.size()) return ResultFailed;
  std::copy(reply.begin() + kReplyDataAt, reply.end(), block.begin());
  *blockLen = static_cast<int>(n);
  return ResultOk;
}

ReaderResult CmdMsrSetDataFilter(DevHandle h, int connType, std::uint8_t mode, const FilterSlots& slots,
                                 int timeoutMs) {
  // Mode byte first, then the six slot bytes in sentinel-group order.
  std::array<std::uint8_t, 7> p{};
  p[0] = mode;
  for (std::size_t i = 0; i < slots.size(); ++i) p[i + 1] = MsrFilterSlotByte(mode, slots[i]);
  return RunStatusCommand(h, connType, kMsrCmdSetDataFilter, p, timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrWriteParams(DevHandle h, int connType, const ReaderParamBlock& block, int timeoutMs) {
  // The whole 56-byte encoded record goes out as the parameters.
  return RunStatusCommand(h, connType, kMsrCmdWriteParams, block.Encode(), timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrSetDecodeMode(DevHandle h, int connType, bool iso, bool aamva, bool cadmv, bool rawData,
                                 bool jis2, int timeoutMs) {
  return RunByteCommand(h, connType, kMsrCmdSetDecodeMode,
                        MsrDecodeModeByte(iso, aamva, cadmv, rawData, jis2), timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrSetDeviceId(DevHandle h, int connType, int deviceId, int timeoutMs) {
  // The record holds 16 bits; a larger id would be cut silently.
  if (deviceId < 0 || deviceId > 0xFFFF) return ResultBadParam;
  // Big-endian: id 300 (0x012C) goes out as 0x01, 0x2C.
  const std::uint8_t p[] = {static_cast<std::uint8_t>(deviceId >> 8),
                            static_cast<std::uint8_t>(deviceId & 0xFF)};
  return RunStatusCommand(h, connType, kMsrCmdSetDeviceId, p, timeoutMs, kMsrReplyCapacity);
}

ReaderResult CmdMsrManualRead(DevHandle h, bool flag, unsigned timeoutMs) {
  // timeoutMs only has to be nonzero; the send itself uses kMsrManualReadSendTimeoutMs.
  if (IsNoDevice(h) || timeoutMs == 0) return ResultBadParam;
  if (IsSerialLink(h)) return ResultFailed;
  const Bytes frame = BuildCommandFrame({flag ? kMsrCmdManualReadFlagged : kMsrCmdManualRead});
  return SendHidCmd(h, frame, kMsrManualReadSendTimeoutMs);
}

ReaderResult CmdMsrCancelManualRead(DevHandle h, unsigned timeoutMs) {
  if (IsNoDevice(h) || timeoutMs == 0) return ResultBadParam;
  if (IsSerialLink(h)) return ResultFailed;
  // Clamped so a time-out above INT_MAX does not turn negative when passed on as int.
  const int t = static_cast<int>(std::min<unsigned>(timeoutMs, INT_MAX));
  const std::uint8_t p[] = {0};
  // ConnHid is passed whatever connection the caller uses, since serial links were refused above.
  return RunCommand(h, ConnHid, BuildCommandFrame({kMsrCmdCancelManualRead}, p), t, nullptr,
                    kMsrReplyCapacity);
}

}  // namespace readerlink
