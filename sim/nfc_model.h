// A simulated NFC/RFID card reader. It keeps its 31-byte settings block, its interface and the last sector
// key loaded, answers every NFC command frame, and builds the card frames it would send on its own from its
// current settings (prefix, suffix, card id or block mode).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "readerlink/nfc_codec.h"
#include "sim/reader_model.h"

namespace sim {

// How the model misbehaves on request (link faults such as silence or truncation are the carrier's).
struct NfcModelKnobs {
  bool answerNo = false;       // status 'N' at byte 6
  bool statusAtByte3 = false;  // 'Y' at byte 3 but not at byte 6 (a reply of another reader family)
  int readParamsBytes = -1;    // >= 0: the read-params reply carries only this many block bytes
  std::size_t overLongBy = 0;  // > 0: every reply carries this many extra data bytes (beyond any buffer)
};

class NfcModel : public ReaderModel {
 public:
  NfcModel();

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;

  void SetKnobs(const NfcModelKnobs& knobs);
  readerlink::NfcParamBlock Block() const;
  void SetBlock(const readerlink::NfcParamBlock& block);
  // The last key loaded, if any.
  std::optional<std::array<std::uint8_t, readerlink::kNfcKeySize>> LoadedKey() const;
  // Frames handled, in order (whole request frames).
  std::vector<Bytes> Requests() const;

  // The frame this reader sends when a card with this id or block data is presented, shaped by its settings.
  Bytes CardFrame(std::uint16_t cardType, const Bytes& idOrBlock) const;
  // Presents such a card 'delay' after the next reply this model sends (a card laid on the reader).
  void PresentCardAfterNextReply(std::uint16_t cardType, const Bytes& idOrBlock,
                                 std::chrono::milliseconds delay);

  static readerlink::NfcParamBlock DefaultBlock();

 private:
  Bytes Handle(std::span<const std::uint8_t> frame);

  mutable std::mutex mu_;
  NfcModelKnobs knobs_;
  readerlink::NfcParamBlock block_;
  std::optional<std::array<std::uint8_t, readerlink::kNfcKeySize>> key_;
  std::vector<Bytes> requests_;
  std::optional<std::pair<Bytes, std::chrono::milliseconds>> pendingCard_;
};

}  // namespace sim
