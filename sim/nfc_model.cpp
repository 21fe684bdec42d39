/*
 * Implements the simulated NFC reader. OnHostBytes cuts one length-prefixed frame from the host's
 * bytes, and Handle records it under the model's mutex, applies or reports the settings it names,
 * and builds the reply; a card queued by PresentCardAfterNextReply then follows that reply. The
 * knobs bend each reply: answerNo refuses every change with 'N', readParamsBytes shortens the
 * params read, overLongBy adds filler, and statusAtByte3 moves the status.
 */
#include "sim/nfc_model.h"

#include <algorithm>

namespace sim {

using namespace readerlink;

namespace {
// Filler byte that overLongBy appends to each reply's data.
constexpr std::uint8_t kOverLongFill = 0xEE;
// Bytes of a frame before its payload: count, 0x70, set/get, sub-code, parameter byte.
constexpr std::size_t kPayloadAt = 6;
}  // namespace

NfcModel::NfcModel() : block_(DefaultBlock()) {}

// Used by the constructor and by the restore-default command alike.
NfcParamBlock NfcModel::DefaultBlock() {
  NfcParamBlock b;
  b.iface = 1;
  b.terminator = 0x58;
  b.buzzer = 1;
  b.idFormat = 0;
  b.readMode = 0;
  b.autoRead = 0;
  b.reverse = 0;
  b.sector = 1;
  b.blockStart = 4;
  b.blockEnd = 6;
  b.blockFormat = 0;
  return b;
}

void NfcModel::SetKnobs(const NfcModelKnobs& knobs) {
  std::lock_guard lock(mu_);
  knobs_ = knobs;
}

NfcParamBlock NfcModel::Block() const {
  std::lock_guard lock(mu_);
  return block_;
}

void NfcModel::SetBlock(const NfcParamBlock& block) {
  std::lock_guard lock(mu_);
  block_ = block;
}

std::optional<std::array<std::uint8_t, kNfcKeySize>> NfcModel::LoadedKey() const {
  std::lock_guard lock(mu_);
  return key_;
}

std::vector<Bytes> NfcModel::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

Bytes NfcModel::CardFrame(std::uint16_t cardType, const Bytes& idOrBlock) const {
  std::lock_guard lock(mu_);
  NfcCardFrame card;
  // With readMode 1 the card frame carries block data in place of the card id.
  card.blockData = block_.readMode == 1;
  card.cardType = cardType;
  const auto p = block_.PrefixBytes();
  const auto s = block_.SuffixBytes();
  card.prefix.assign(p.begin(), p.end());
  card.suffix.assign(s.begin(), s.end());
  card.data = idOrBlock;
  return BuildNfcCardFrame(card);
}

void NfcModel::PresentCardAfterNextReply(std::uint16_t cardType, const Bytes& idOrBlock,
                                         std::chrono::milliseconds delay) {
  // CardFrame locks mu_ itself, so the frame is built before locking here; locking first would
  // deadlock on this non-recursive mutex.
  Bytes frame = CardFrame(cardType, idOrBlock);
  std::lock_guard lock(mu_);
  pendingCard_.emplace(std::move(frame), delay);
}

std::size_t NfcModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  if (pending.size() < 2) return 0;
  // Big-endian 16-bit count plus the two count bytes: 00 05 gives a 7-byte frame.
  const std::size_t total = static_cast<std::size_t>((pending[0] << 8) | pending[1]) + 2;
  // Returning 0 leaves the partial frame with the carrier, which calls again with more bytes.
  if (pending.size() < total) return 0;
  if (total == 2) return total;  // an empty frame: nothing to answer

  Bytes reply;
  std::optional<std::pair<Bytes, std::chrono::milliseconds>> card;
  {
    std::lock_guard lock(mu_);
    reply = Handle(pending.first(total));
    // The swap empties pendingCard_, so a presented card goes out once, after the first reply that
    // follows its presentation.
    card.swap(pendingCard_);
  }
  host.Send(std::move(reply));
  // The card's delay counts from here, after the reply was handed to the host.
  if (card) host.SendAfter(card->second, std::move(card->first));
  return total;
}

// Called with mu_ held.
Bytes NfcModel::Handle(std::span<const std::uint8_t> frame) {
  requests_.emplace_back(frame.begin(), frame.end());
  // Short frames read as set/get and sub-code 0 with an empty payload instead of indexing past the
  // end.
  const std::uint8_t setGet = frame.size() > 3 ? frame[3] : 0;
  const std::uint8_t sub = frame.size() > 4 ? frame[4] : 0;
  const auto payload =
      frame.size() > kPayloadAt ? frame.subspan(kPayloadAt) : std::span<const std::uint8_t>{};

  // Needs the parameter byte at 5 and the NFC command byte at 2; a frame of 5 bytes or fewer is
  // never known.
  bool known = frame.size() > 5 && frame[2] == kNfcCommand;
  Bytes data;
  const bool apply = !knobs_.answerNo;
  if (known && setGet == kNfcSet && sub == kNfcSubInterface) {
    if (apply) block_.iface = frame[5];
  } else if (known && setGet == kNfcSet && sub == kNfcSubParams && payload.size() == kNfcParamBlockSize) {
    if (apply) block_ = NfcParamBlock::Decode(payload);
  } else if (known && setGet == kNfcGet && sub == kNfcSubParams) {
    const auto w = block_.Encode();
    // A negative knob sends the whole encoding; 10 sends its first 10 bytes; values past the
    // encoded size are clamped.
    const std::size_t n =
        knobs_.readParamsBytes >= 0 ? std::min<std::size_t>(knobs_.readParamsBytes, w.size()) : w.size();
    data.assign(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n));
  } else if (known && setGet == kNfcSet && sub == kNfcSubDefault) {
    if (apply) block_ = DefaultBlock();
  } else if (known && setGet == kNfcSet && sub == kNfcSubSectorKey && payload.size() == kNfcKeySize) {
    if (apply) {
      key_.emplace();
      std::copy(payload.begin(), payload.end(), key_->begin());
    }
  } else {
    known = false;
  }

  // With answerNo nothing changes and even the params read returns no data, since the status is
  // 'N'.
  if (!known || !apply) data.clear();
  // Filler is added to refused and unknown replies too.
  data.insert(data.end(), knobs_.overLongBy, kOverLongFill);
  Bytes reply = BuildNfcReply(setGet, sub, known && apply ? kStatusYes : kStatusNo, data);
  // Byte 3 claims success while the usual status byte is zeroed.
  if (knobs_.statusAtByte3) {
    reply[3] = kStatusYes;
    reply[kNfcStatusAt] = 0;
  }
  return reply;
}

}  // namespace sim
