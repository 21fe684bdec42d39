// Byte formats of the iButton (Dallas key) readers that Tolvane sets up: the DLE-framed requests, the
// length-framed replies, the configuration answers and HID report, the setting command sequences of the
// current command set (0x65...0xCE) and of the earlier one (0x10...0x1B), and the text escapes of the earlier
// page. Pure functions, no I/O, no Qt; the waits the dialogs use are at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dallas {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kDle = 0x10, kEnq = 0x05, kStx = 0x02, kEtx = 0x03, kAck = 0x06;
inline constexpr std::uint8_t kQueryArg = 0xFF;  // argument of every query
inline constexpr std::uint8_t kOn = 0x01, kOff = 0xFF, kEmptyText = 0xEE;

// Current command set.
inline constexpr std::uint8_t kProbe = 0xAA, kVersion = 0x65, kConfig = 0x67, kPrefixText = 0x68,
                              kSuffixText = 0x69, kRemovalText = 0x6A;
inline constexpr std::uint8_t kBeginSetting = 0xC6, kSetEnable = 0xC8, kSetPrefix = 0xC9, kSetSuffix = 0xCA,
                              kSetRemovalOn = 0xCB, kSetRemovalCode = 0xCC, kSetCr = 0xCD, kSetFormat = 0xCE,
                              kEndSetting = 0xC7;
// Earlier command set.
inline constexpr std::uint8_t kOldVersion = 0x10, kOldConfig = 0x12, kOldPrefixText = 0x13,
                              kOldSuffixText = 0x14, kOldRemovalText = 0x15;
inline constexpr std::uint8_t kOldSetKeys = 0x16, kOldSetPrefix = 0x17, kOldSetSuffix = 0x18,
                              kOldSetRemovalOn = 0x19, kOldSetRemovalCode = 0x1A, kOldSetCr = 0x1B;

// Longest texts the readers take.
inline constexpr std::size_t kMaxAffix = 5, kMaxRemoval = 10, kMaxOldText = 10;

// DLE ENQ STX <command> <argument>.
Bytes Request(std::uint8_t command, std::uint8_t argument);
// DLE ENQ STX <command> <length> <text>, or <0xEE> for an empty text.
Bytes TextRequest(std::uint8_t command, std::span<const std::uint8_t> text);
// True when the bytes of the text setting commands take a length and a text (not 0xEE / 0xFF).
bool IsTextSetting(std::uint8_t command);

// Reads one length-framed reply byte by byte: stray bytes, ACK, stray bytes, DLE STX, the letter, a length
// byte L, the data bytes, a check byte (8-bit sum of the data). The current readers count the check byte in
// L (L - 1 data bytes), the earlier ones do not (L data bytes). More than 10 stray bytes, a wrong letter, a
// length that cannot be right or more data than the capacity fail the reply.
class ReplyReader {
 public:
  enum class State { Reading, Failed, Complete };
  enum class Length { CountsCheck, DataOnly };
  static constexpr int kStrayLimit = 10;
  static constexpr std::size_t kCapacity = 64;

  ReplyReader(std::uint8_t letter, Length length) : letter_(letter), length_(length) {}
  State Feed(std::uint8_t b);
  State state() const { return state_; }
  // Complete and the sum holds.
  bool Valid() const { return state_ == State::Complete; }
  const Bytes& Data() const { return data_; }

 private:
  enum class Step { Ack, Stx, Letter, Length, Data, Check };
  State Fail() { return state_ = State::Failed; }

  std::uint8_t letter_;
  Length length_;
  Step step_ = Step::Ack;
  bool dle_ = false;
  int stray_ = 0;
  std::size_t want_ = 0;
  std::uint8_t sum_ = 0;
  Bytes data_;
  State state_ = State::Reading;
};

// Version number of a version text: the first `leadDigits` (2 for the current readers, 1 for the earlier
// ones) of its last four characters times 100 plus its last two, each read as a decimal number up to its
// first non-digit ("STD 2.00" gives 200); 0 for a text shorter than four characters.
int VersionNumber(std::string_view text, int leadDigits = 2);
inline constexpr int kMinVersion = 200;

struct Settings {
  bool enabled = true;
  bool prefixOn = false;
  std::string prefix = "@";
  bool suffixOn = false;
  std::string suffix = ";";
  bool cr = true;
  bool ascii = false;
  bool removalOn = false;
  bool removalUser = false;
  std::string removal;
  bool operator==(const Settings&) const = default;
};

// The data bytes of a current reader's configuration answer 'D' (at least 7); texts are left as they are.
bool ApplyConfigAnswer(Settings& s, std::span<const std::uint8_t> data);
// The 32-byte configuration feature report of a reader on HID (report id first; at least 32 bytes). Each
// text ends at a 0 byte or at the end of its field, and is cut to what its edit holds.
inline constexpr std::size_t kHidConfigLength = 32;
bool ApplyHidConfig(Settings& s, std::span<const std::uint8_t> report);

// The setting sequence of the current readers, 0xC6 ... 0xC7; texts are trimmed of white space first.
enum class TextError { None, Prefix, Suffix, Removal };
struct SettingSequence {
  std::vector<Bytes> requests;
  TextError error = TextError::None;  // a text too long for the reader: nothing should be sent
};
SettingSequence SettingRequests(const Settings& s);

// The earlier readers: a reports-keys flag instead of the output format, texts with escapes.
struct OldSettings {
  bool keys = true;
  bool prefixOn = false;
  std::string prefix;  // as the user typed it (escapes not converted)
  bool suffixOn = false;
  std::string suffix;
  bool removalOn = true;
  bool removalUser = false;
  std::string removal;
  bool cr = true;
  bool operator==(const OldSettings&) const = default;
};
// Data bytes of an earlier reader's 'D' answer (payload without the letter; at least 6).
bool ApplyOldConfigAnswer(OldSettings& s, std::span<const std::uint8_t> data);
SettingSequence OldSettingRequests(const OldSettings& s);

// "\x41" or "\X41" is the byte 0x41, "\x4G" the bytes 0x04 'G'; a backslash before anything else is dropped;
// every other character is its own byte.
Bytes Unescape(std::string_view text);
// Bytes 0x01-0x1F as "\xHH"; the text ends at a 0 byte.
std::string EscapeForDisplay(std::span<const std::uint8_t> bytes);
std::string Trimmed(std::string_view text);

// Waits of the two iButton dialogs. Pauses that wait for nothing go through the clock seam; reply windows run
// on the real clock and end as soon as the answer is there. Tests may shorten them.
struct Timings {
  using ms = std::chrono::milliseconds;
  ms probeOpenPause{500};    // after opening a port, before the probe
  ms probeAckWindow{1000};   // for the probe's ACK
  ms probeClosedPause{500};  // after closing a port that did not answer
  int probePasses = 2;       // over the serial ports
  ms versionWindow{500};     // for the version answer
  ms replyWindow{100};       // for the other answers
  ms retryPause{100};        // between attempts
  ms settlePause{500};       // between the version and the configuration
  int attempts = 11;         // of the version and configuration queries
  ms ackWindow{100};         // for the ACK of a setting command
  int writes = 4;            // of a setting command
  ms testReadInterval{200};  // of the test read
};
Timings& GetTimings();

}  // namespace dallas
