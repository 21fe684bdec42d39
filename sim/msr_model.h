// A simulated magnetic stripe reader. It keeps its 56-byte settings record (every set command changes the
// fields it carries, write-params replaces the record, restore-default resets it), answers the version and
// device id queries, and answers a manual read with no reply but, after a delay, an unsolicited track frame.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "readerlink/msr_codec.h"
#include "sim/reader_model.h"

namespace sim {

// One track of a track frame: its status letter ('Y' read, 'B' blank, 'S'/'P'/'E'/'L' errors, 'N' length 0)
// and its data (at most 255 bytes are sent).
struct TrackData {
  std::uint8_t status = 'Y';
  Bytes data;
};

// Frame types of what a magnetic stripe reader sends on its own.
inline constexpr std::uint8_t kTracksFrame = 'A', kTracksFrameOld = 0x00, kTrack1Frame = 'E',
                              kTrack2Frame = 'F', kTrack3Frame = 'G';

// A three-track frame: L, type (kTracksFrame or kTracksFrameOld), 'Y', flags (decode kinds, bit 7 binary), 0,
// 00 00, then status, length and data of each track.
Bytes BuildTracksFrame(const std::array<TrackData, 3>& tracks, std::uint8_t flags = readerlink::kDecodeIso,
                       std::uint8_t type = kTracksFrame);
// A frame of one track (type kTrack1Frame, kTrack2Frame or kTrack3Frame).
Bytes BuildSingleTrackFrame(std::uint8_t type, const TrackData& track,
                            std::uint8_t flags = readerlink::kDecodeIso);

// How the model misbehaves on request (silence, late and truncated replies are the carrier's faults).
struct MsrModelKnobs {
  bool answerNo = false;       // every reply carries status 'N' and no data
  int readParamsBytes = -1;    // >= 0: the read-params reply carries this many record bytes (zeros past 56)
  std::size_t overLongBy = 0;  // > 0: every reply carries this many extra data bytes
  std::chrono::milliseconds manualReadDelay{100};  // from a manual read to its track frame
};

class MsrModel : public ReaderModel {
 public:
  MsrModel();

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;

  void SetKnobs(const MsrModelKnobs& knobs);
  void SetVersion(std::string version);
  readerlink::ReaderParamBlock Block() const;
  void SetBlock(const readerlink::ReaderParamBlock& block);
  // The frame a manual read yields (default: a three-track frame of a test card).
  void SetManualReadFrame(Bytes frame);

  // Requests handled, in order (whole frames).
  std::vector<Bytes> Requests() const;
  int CacheClears() const;
  int ManualReads() const;
  int Cancels() const;

  static readerlink::ReaderParamBlock DefaultBlock();
  static Bytes DefaultCardFrame();

 private:
  Bytes Reply(std::uint8_t cmd, readerlink::ConstByteSpan data = {}) const;
  // Handles one whole request frame; returns the reply (empty: none) and what to send after 'delay'.
  Bytes Handle(const Bytes& frame, Bytes& later, std::chrono::milliseconds& delay);

  mutable std::mutex mu_;
  MsrModelKnobs knobs_;
  std::string version_ = "MSR-SIM V2.10";
  readerlink::ReaderParamBlock block_;
  Bytes manualReadFrame_;
  std::vector<Bytes> requests_;
  int cacheClears_ = 0, manualReads_ = 0, cancels_ = 0;
};

}  // namespace sim
