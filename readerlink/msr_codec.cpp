/*
 * Packs the reader's settings record into its fixed 56-byte layout and back, builds the single
 * setting bytes that commands send, and moves the track-output fields between a record and the
 * 39-byte parameter list of set-track-output. Encode and Decode go field by field through the
 * msr_block offsets, so the struct's member order does not matter. The track-output pair works
 * through a whole encoded block, so each field's offset is defined in one place only.
 */
#include "readerlink/msr_codec.h"

#include <algorithm>

namespace readerlink {

namespace {

using Block = std::array<std::uint8_t, kReaderParamBlockSize>;

// Writes the six groups back to back, five bytes each, 30 bytes in all from out; out advances by
// each group's size.
void PutGroups(std::uint8_t* out, const SentinelGroups& groups) {
  for (const SentinelGroup& g : groups) out = std::copy(g.begin(), g.end(), out);
}

// Reads the same 30 bytes in the order PutGroups writes them, so the caller needs at least 30
// bytes from in.
void GetGroups(SentinelGroups& groups, const std::uint8_t* in) {
  for (SentinelGroup& g : groups) {
    std::copy_n(in, g.size(), g.begin());
    in += g.size();
  }
}

}  // namespace

std::array<std::uint8_t, kReaderParamBlockSize> ReaderParamBlock::Encode() const {
  using namespace msr_block;
  Block out{};
  out[kInterface] = interfaceByte;
  const std::array<std::uint8_t, 6> sentinels{ss1, es1, ss2, es2, ss3, es3};
  std::copy(sentinels.begin(), sentinels.end(), out.begin() + kSentinels);
  out[kTrackOutput] = trackOutput;
  out[kEndFlag] = endFlag;
  out[kBeeps] = beeps;
  out[kSpeed] = speed;
  out[kDecodeModes] = decodeModes;
  out[kFilterMode] = filterMode;
  std::copy(filterSlots.begin(), filterSlots.end(), out.begin() + kFilterSlots);
  // The device id goes out big-endian: 0x1234 becomes 0x12 at offset 19 and 0x34 at offset 20.
  out[kDeviceId] = static_cast<std::uint8_t>(deviceId >> 8);
  out[kDeviceId + 1] = static_cast<std::uint8_t>(deviceId & 0xFF);
  out[kBuzzerFrequency] = buzzerFrequency;
  std::copy(reserved.begin(), reserved.end(), out.begin() + kReserved);
  out[kKeyboardLayout] = keyboardLayout;
  out[kSentinelCharMode] = sentinelCharMode;
  PutGroups(out.data() + kSentinelGroups, sentinelGroups);
  return out;
}

ReaderParamBlock ReaderParamBlock::Decode(ConstByteSpan bytes) {
  using namespace msr_block;
  Block in{};
  // Staging into the zeroed 56-byte block lets every read below index a full record, whatever the
  // length of the bytes given.
  std::copy_n(bytes.begin(), std::min(bytes.size(), in.size()), in.begin());
  ReaderParamBlock b;
  b.interfaceByte = in[kInterface];
  b.ss1 = in[kSentinels];
  b.es1 = in[kSentinels + 1];
  b.ss2 = in[kSentinels + 2];
  b.es2 = in[kSentinels + 3];
  b.ss3 = in[kSentinels + 4];
  b.es3 = in[kSentinels + 5];
  b.trackOutput = in[kTrackOutput];
  b.endFlag = in[kEndFlag];
  b.beeps = in[kBeeps];
  b.speed = in[kSpeed];
  b.decodeModes = in[kDecodeModes];
  b.filterMode = in[kFilterMode];
  std::copy_n(in.begin() + kFilterSlots, b.filterSlots.size(), b.filterSlots.begin());
  b.deviceId = static_cast<std::uint16_t>((in[kDeviceId] << 8) | in[kDeviceId + 1]);
  b.buzzerFrequency = in[kBuzzerFrequency];
  std::copy_n(in.begin() + kReserved, b.reserved.size(), b.reserved.begin());
  b.keyboardLayout = in[kKeyboardLayout];
  b.sentinelCharMode = in[kSentinelCharMode];
  GetGroups(b.sentinelGroups, in.data() + kSentinelGroups);
  return b;
}

std::uint8_t MsrInterfaceByte(int interface, int format, int mode) {
  // An interface outside 0-3 falls back to 0; for example interface 5, format 1, mode 1 gives 0 |
  // 0x08 | 0x10 = 0x18.
  const int i = (interface >= 0 && interface <= 3) ? interface : 0;
  const int f = format == 1 ? 1 : 0;
  return static_cast<std::uint8_t>(i | (f << 3) | ((mode & 1) << 4));
}

std::uint8_t MsrBuzzerFlags(bool okBeep, bool failBeep) {
  return static_cast<std::uint8_t>((okBeep ? kBeepOnGoodRead : 0) | (failBeep ? kBeepOnFailedRead : 0));
}

std::uint8_t MsrDecodeModeByte(bool iso, bool aamva, bool cadmv, bool rawData, bool jis2) {
  return static_cast<std::uint8_t>((iso ? kDecodeIso : 0) | (aamva ? kDecodeAamva : 0) |
                                   (cadmv ? kDecodeCadmv : 0) | (rawData ? kDecodeRawData : 0) |
                                   (jis2 ? kDecodeJis2 : 0));
}

std::uint8_t MsrFilterSlotByte(std::uint8_t mode, const FilterSlot& slot) {
  // Bit 7 is added only in character-range mode with enable set, e.g. mode 2, value 0x25 enabled
  // gives 0xA5; a value whose bit 7 is already set keeps it in any mode.
  return static_cast<std::uint8_t>(slot.value | (mode == kMsrFilterCharRange && slot.enable ? 0x80 : 0));
}

std::array<std::uint8_t, kTrackOutputParamsSize> MsrTrackOutputParams(const ReaderParamBlock& b) {
  using namespace msr_block;
  const Block block = b.Encode();
  std::array<std::uint8_t, kTrackOutputParamsSize> p{};
  // Block bytes 1-8 (six sentinels, track output, end flag), then byte 25, then bytes 26-55: 8 + 1
  // + 30 = 39 bytes.
  auto out = std::copy(block.begin() + kSentinels, block.begin() + kEndFlag + 1, p.begin());
  *out++ = block[kSentinelCharMode];
  std::copy(block.begin() + kSentinelGroups, block.end(), out);
  return p;
}

void MsrApplyTrackOutputParams(ReaderParamBlock& b, ConstByteSpan params) {
  using namespace msr_block;
  // A list shorter than 39 bytes leaves the record unchanged; bytes past the 39th are ignored.
  if (params.size() < kTrackOutputParamsSize) return;
  // Starting from the record's own encoding keeps every field outside the track-output set, such
  // as interface, beeps, filter and device id, unchanged through the Decode below.
  Block block = b.Encode();
  std::copy_n(params.begin(), 8, block.begin() + kSentinels);
  block[kSentinelCharMode] = params[8];
  std::copy_n(params.begin() + 9, kReaderParamBlockSize - kSentinelGroups, block.begin() + kSentinelGroups);
  b = ReaderParamBlock::Decode(block);
}

}  // namespace readerlink
