// Simulated iButton (Dallas key) reader of the MCR family. Over a serial line it answers DLE-framed requests
// (ACK, then DLE STX, the letter, a length byte, the data, their sum, DLE ETX); over HID the same requests
// arrive in feature reports with report id 0x01 and its configuration is read as a 32-byte feature report.
// The current generation takes the commands 0xAA, 0x65-0x6A and 0xC6-0xCE (settings take effect at the
// closing 0xC7); the earlier one takes 0x10-0x1B and answers its version and configuration without a length
// byte, as the MCR readers do.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sim/reader_model.h"

namespace sim {

struct McrIButtonState {
  bool enabled = true;  // the reader reports keys
  bool prefixOn = false, suffixOn = false;
  Bytes prefix, suffix;
  bool removalOn = false, removalUser = false;
  Bytes removal;
  bool cr = true;
  bool ascii = false;
  bool operator==(const McrIButtonState&) const = default;
};

struct McrIButtonFaults {
  int ignoreRequests = 0;       // the first n requests get no answer at all
  bool refuseSettings = false;  // setting commands get a NAK (0x15) instead of the ACK
  int junkBeforeAck = 0;        // this many 0x55 bytes before the ACK
  bool badSum = false;          // the check byte is off by one
  std::uint8_t letter = 0;      // non-zero: answer with this letter instead
  int lengthDelta = 0;          // added to the length byte (a reply whose length does not fit its data)
  std::vector<std::uint8_t> silentFor;  // commands that get no answer
};

class McrIButtonModel : public ReaderModel {
 public:
  enum class Generation { Current, Earlier };
  explicit McrIButtonModel(Generation generation = Generation::Current);

  McrIButtonState State() const;
  void SetState(const McrIButtonState& s);
  void SetFaults(const McrIButtonFaults& f);
  // Set through the lock: the peer thread reads them while a test runs.
  void SetVersionText(std::string text);
  void SetHidRefuseConfig(bool refuse);  // the HID configuration report is refused

  // Every complete request received (serial and HID), as sent.
  std::vector<Bytes> Requests() const;
  void ClearRequests();
  // Between 0xC6 and 0xC7.
  bool InSetting() const;

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;
  int OnGetFeature(std::span<std::uint8_t> buf) override;
  int OnSetFeature(std::span<const std::uint8_t> buf) override;

  // The configuration feature report of a state.
  static Bytes HidConfigReport(const McrIButtonState& s);
  // Length of the complete request at the start of bytes (0: not complete yet).
  static std::size_t RequestLength(std::span<const std::uint8_t> bytes);

 private:
  // The answer to one request (empty: none); applies settings.
  Bytes Handle(const Bytes& request);
  Bytes Reply(std::uint8_t letter, const Bytes& data, bool lengthByte) const;

  const Generation generation_;
  mutable std::mutex mu_;
  McrIButtonState state_, pending_;
  bool setting_ = false;
  McrIButtonFaults faults_;
  std::string versionText_ = "TKA-310 STD 2.00";
  bool hidRefuseConfig_ = false;
  std::vector<Bytes> requests_;
};

}  // namespace sim
