// Byte formats of the MCR readers as Tolvane speaks them: model codes, the serial query and its DLE-framed
// reply, the 32-byte setting command report, the setting command sequence, the factory values and the boot
// loader's firmware frame. Pure functions, no I/O, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mcr {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kDle = 0x10, kEnq = 0x05, kStx = 0x02, kEtx = 0x03, kAck = 0x06;

// McrModelCode: 1 "ZV-510", 2 "ZV-520U", 4 "PLV-QN40", 3 "TKA-310", else 0 (prefixes, case-sensitive).
int ModelCode(std::string_view model);

// "VER %01X.%03X" of a HID release number, and the firmware number it stands for (0x1270 gives 1270).
std::string VersionText(std::uint16_t release);
int FirmwareNumberOfVersionText(std::string_view text);

// The values of the settings dialog that travel to and from the reader.
struct McrSettings {
  int trackMode = 0;  // 0 ISO 2, 1 ISO 1&2, 2 ISO 2&3, 3 ISO 1&2&3
  bool startCode = false, endCode = false, globalCr = false;
  bool track[3] = {false, false, false};
  bool errorReport = false;
  bool cr[3] = {false, false, false};
  std::string startChar[3], endChar[3];
  std::string errorCode;
  int secureMode = 0;
  int startPosition = 0;
  int charCount = 0;
};

// Which of ISO 1, 2, 3 a track mode uses.
struct TrackPattern {
  bool iso[3];
};
TrackPattern PatternOf(int trackMode);

// Serial query: DLE ENQ STX <command> 0xFF.
inline constexpr std::uint8_t kQueryVersion = 0x10, kQueryErrorCode = 0x11, kQuerySettings = 0x0F;
Bytes SerialRequest(std::uint8_t command);

// Reads one reply to a serial query byte by byte: junk, ACK, junk, DLE STX, payload, DLE ETX. The payload is
// the answer letter, the data bytes and their 8-bit sum. A payload longer than kMaxPayload fails the reply
// instead of wrapping round in its buffer.
class SerialReplyReader {
 public:
  static constexpr std::size_t kMaxPayload = 256;
  enum class State { Reading, Failed, Complete };

  // junkLimit: how many bytes may come before the ACK (20, or 23 for the settings query).
  SerialReplyReader(std::uint8_t letter, int junkLimit) : letter_(letter), junkLimit_(junkLimit) {}
  State Feed(std::uint8_t b);
  State state() const { return state_; }
  // Complete, the expected letter, and the sum check holds.
  bool Valid() const;
  // The data bytes (payload without letter and check byte); empty unless Valid().
  Bytes Data() const;

 private:
  std::uint8_t letter_;
  int junkLimit_;
  int count_ = 0;
  bool ack_ = false, dle_ = false, payloadStarted_ = false;
  State state_ = State::Reading;
  Bytes payload_;
};

// The data of a settings ('S') reply as the dialog takes it; nullopt when there are fewer than 15 data bytes.
struct SerialSettings {
  int trackMode;
  bool startCode, endCode;
  bool track[3];
  bool errorReport;
  std::uint8_t crBits;  // bit 0 ISO 1, bit 1 ISO 2, bit 2 ISO 3; none set means Global CR
  std::uint8_t startChar[3], endChar[3];
};
std::optional<SerialSettings> ParseSerialSettings(std::span<const std::uint8_t> data);
// Firmware number of a version ('V') text: digit 4th from the end times 1000 plus the last two digits.
int FirmwareNumberOfSerialVersion(std::string_view text);

// McrCommandReport: 32 bytes, 0x01 0x10 0x05 0x02, the command bytes, zeros.
inline constexpr std::size_t kCommandReportLength = 32;
Bytes CommandReport(std::span<const std::uint8_t> command);

// One report of the setting sequence and the progress position that goes with it.
struct SettingCommand {
  Bytes report;
  int progressBefore;  // -1: unchanged
  int progressAfter;   // -1: unchanged
};
inline constexpr int kSettingProgressMax = 34;
// Rows between "SI" and "SO", in order, with the optional ones left out when their condition fails.
std::vector<SettingCommand> SettingCommands(const McrSettings& s, std::string_view model, int firmware);
Bytes StartSettingReport();    // "SI"
Bytes EndSettingReport();      // "SO"
Bytes FirmwareUpdateReport();  // "FW"

// The factory values (the "(W.CROFT)" edition gets its own); members the table leaves unchanged keep theirs.
bool IsCustomerEdition(std::string_view model);
void ApplyFactoryValues(McrSettings& s, std::string_view model);

// McrFirmwareFrame of one piece of the image; 'F' when no more than 1024 bytes remained before the piece.
inline constexpr std::size_t kFirmwarePiece = 1024;
Bytes FirmwareFrame(std::span<const std::uint8_t> piece, std::size_t remainingBefore);
inline constexpr std::uint8_t kCancelMessage[] = {0x1B, 'C', 'A', 'N', 'C', 'E', 'L'};
inline constexpr std::uint8_t kHandshake[] = {kDle, kEnq};

}  // namespace mcr
