// A simulated JW series reader. Each command comes in one output report: STX, command, parameters, ETX.
// It keeps its output format (set format changes it, refusing values out of range), its upload mode and its
// version text, and answers with STX, command, status or version text, ETX.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/reader_model.h"

namespace sim {

// The format as the reader holds it: the set-format parameters as sent.
struct JwReaderFormat {
  std::array<std::uint8_t, 6> sentinels{};  // SS1, ES1, SS2, ES2, SS3, ES3 (0xFF: none)
  std::uint8_t tracks = '7';                // '0' + 1 track 1, + 2 track 2, + 4 track 3
  std::uint8_t cr = '8';  // '8' after the packet, else '0' + 4 / 2 / 1 after track 1 / 2 / 3

  bool operator==(const JwReaderFormat&) const = default;
};

// How the model misbehaves on request (silence, late and truncated replies are the carrier's faults).
struct JwModelKnobs {
  bool refuseAll = false;                              // every set format is answered 'N'
  std::optional<std::uint8_t> formatStatusOverride{};  // set format is answered with this status byte
  std::optional<Bytes> replyOverride{};  // every command is answered with these bytes as they stand
};

class JwModel : public ReaderModel {
 public:
  static constexpr std::uint8_t kStx = 0x02, kEtx = 0x03;

  JwModel();

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;

  void SetKnobs(const JwModelKnobs& knobs);
  void SetVersion(std::string version);
  JwReaderFormat Format() const;
  // 0x07 active, 0x06 passive (the reader starts passive).
  std::uint8_t UploadMode() const;
  // Whole requests taken, STX to ETX.
  std::vector<Bytes> Requests() const;

  static JwReaderFormat DefaultFormat();

 private:
  Bytes Handle(const Bytes& request);

  mutable std::mutex mu_;
  JwModelKnobs knobs_;
  std::string version_ = "JW-SIM V1.20";
  JwReaderFormat format_;
  std::uint8_t uploadMode_ = 0x06;
  std::vector<Bytes> requests_;
};

}  // namespace sim
