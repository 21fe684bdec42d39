// A simulated iButton reader. It keeps its 54-byte settings record (every set command changes the fields it
// carries, write-params replaces the record, restore-default resets it) and answers the version and device id
// queries. The frames it sends on its own when a key is laid on or taken off come from the builders below.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "readerlink/ibutton_codec.h"
#include "sim/reader_model.h"

namespace sim {

// L, 'a', 'Y', the key bytes (1 to 255 as a reader sends them).
Bytes BuildIButtonKeyReadFrame(const Bytes& key);
// L, 'b', 'Y', the key bytes.
Bytes BuildIButtonKeyRemovedFrame(const Bytes& key);

// How the model misbehaves on request (silence, late and truncated replies are the carrier's faults).
struct IButtonModelKnobs {
  bool answerNo = false;       // every reply carries status 'N' and no data
  int readParamsBytes = -1;    // >= 0: the read-params reply carries only this many record bytes
  int deviceIdBytes = 2;       // id bytes in the id reply (0 or 1: a reply too short to carry the id)
  std::size_t overLongBy = 0;  // > 0: every reply carries this many extra data bytes
};

class IButtonModel : public ReaderModel {
 public:
  IButtonModel();

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;

  void SetKnobs(const IButtonModelKnobs& knobs);
  void SetVersion(std::string version);
  void SetDeviceId(std::uint16_t id);
  readerlink::IButtonParamBlock Block() const;
  void SetBlock(const readerlink::IButtonParamBlock& block);
  // Requests handled, in order (whole frames).
  std::vector<Bytes> Requests() const;

  static readerlink::IButtonParamBlock DefaultBlock();

 private:
  Bytes Reply(std::uint8_t cmd, readerlink::ConstByteSpan data = {}) const;
  Bytes Handle(const Bytes& frame);

  mutable std::mutex mu_;
  IButtonModelKnobs knobs_;
  std::string version_ = "IBTN-SIM V1.3";
  std::uint16_t deviceId_ = 0x0A01;
  readerlink::IButtonParamBlock block_;
  std::vector<Bytes> requests_;
};

}  // namespace sim
