// Simulated MCR reader: its settings travel in HID feature reports (settings report 0x01 in either of the two
// layouts, serial number report 0x0A, 32-byte command reports between "SI" and "SO"), or over a serial line
// as DLE-framed answers to the version, error code and settings queries. "FW" sends it into its serial boot
// loader (McrBootLoader), which takes the firmware image in acknowledged frames.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/reader_model.h"

namespace sim {

// The settings the reader keeps.
struct McrState {
  int trackMode = 0;
  bool startCode = false, endCode = false, globalCr = false;
  bool track[3] = {false, true, false};
  bool errorReport = false;
  bool cr[3] = {true, true, true};
  std::uint8_t startChar[3] = {'%', ';', ';'};
  std::uint8_t endChar[3] = {'?', '?', '?'};
  std::string errorCode = "E";
  bool secure = false;
  std::uint8_t startPosition = 0xFF, charCount = 0xFF;  // as the reader stores them (0xFF: 1 and 40)
};

// Faults of the serial answers.
struct McrSerialFaults {
  int junkBeforeAck = 0;    // this many 0x55 bytes before the ACK
  bool badSum = false;      // the check byte is off by one
  std::uint8_t letter = 0;  // non-zero: answer with this letter instead
  int ignoreRequests = 0;   // the first n requests get no answer
  std::size_t padData = 0;  // this many extra 0x41 data bytes (an over-long payload)
};

class McrModel : public ReaderModel {
 public:
  enum class Layout {
    Zv520,  // model code 2
    Zv510,  // model codes 1 and 4
  };
  explicit McrModel(Layout layout = Layout::Zv520, int reportLength = 32);

  McrState State() const;
  void SetState(const McrState& s);
  void SetSerialNumber(std::string s);  // empty: the serial number report is refused
  // Returned as it stands for the settings report instead of the state (hostile or short reports).
  void SetRawSettingsReport(Bytes raw);
  void SetSerialFaults(const McrSerialFaults& f);
  std::string versionText = "MCR V1.05";

  // Every feature report set, as set (refused ones too).
  std::vector<Bytes> SetReports() const;
  void ClearSetReports();
  // Refuses a set report when it returns true (the report is still recorded).
  void SetRefusal(std::function<bool(const Bytes&)> refuse);
  bool InBootLoader() const { return bootLoader_.load(); }
  int SerialRequests() const { return serialRequests_.load(); }

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;
  int OnGetFeature(std::span<std::uint8_t> buf) override;
  int OnSetFeature(std::span<const std::uint8_t> buf) override;

  // The settings report of a state in a layout.
  static Bytes SettingsReport(const McrState& s, Layout layout, int length);

 private:
  void Apply(McrState& s, std::span<const std::uint8_t> command) const;

  const Layout layout_;
  const int length_;
  mutable std::mutex mu_;
  McrState state_, pending_;
  bool setting_ = false;
  std::string serial_ = "SN0012345";
  Bytes raw_;
  McrSerialFaults faults_;
  std::vector<Bytes> setReports_;
  std::function<bool(const Bytes&)> refuse_;
  std::atomic<bool> bootLoader_{false};
  std::atomic<int> serialRequests_{0};
};

// The boot loader on the serial line: ACKs the handshake DLE ENQ, checks and ACKs each firmware frame (NAK
// 0x15 for a bad one), ACKs the cancel message. With a reader given, it answers only once that reader was
// sent into its boot loader.
class McrBootLoader : public ReaderModel {
 public:
  explicit McrBootLoader(std::shared_ptr<McrModel> reader = nullptr) : reader_(std::move(reader)) {}

  Bytes Image() const;    // the data of every accepted frame, in order
  int Frames() const;     // frames accepted
  bool Complete() const;  // the 'F' frame was accepted
  bool Cancelled() const;
  int Handshakes() const;
  // The first n frames are swallowed without an answer.
  void IgnoreFrames(int n);
  // Every frame is refused with a NAK.
  void RefuseFrames(bool refuse);
  // The final ('F') frame is refused with a NAK.
  void RefuseFinalFrame(bool refuse);
  // The ACK of the n-th accepted frame (from 1) is sent twice; 0: never.
  void RepeatAckOfFrame(int n);

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;

 private:
  std::shared_ptr<McrModel> reader_;
  mutable std::mutex mu_;
  Bytes image_;
  int frames_ = 0, handshakes_ = 0, ignore_ = 0, repeatAckOf_ = 0;
  bool complete_ = false, cancelled_ = false, refuse_ = false, refuseFinal_ = false;
};

}  // namespace sim
