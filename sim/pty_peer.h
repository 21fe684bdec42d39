// The far end of a pseudo-terminal, driven by a ReaderModel. The code under test opens SlavePath() with the
// real serial functions, so every byte crosses the kernel's tty layer.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/reader_model.h"

struct termios;

namespace sim {

struct PtyFaults {
  bool silent = false;                      // requests are consumed, no reply is sent
  std::chrono::milliseconds replyDelay{0};  // every reply comes this late
  int truncateReplyTo = -1;                 // >= 0: only this many bytes of each reply
  Bytes appendToReply;                      // extra bytes right after each reply
  std::chrono::milliseconds splitGap{0};    // > 0: replies are written one byte at a time with this gap
};

class PtyPeer {
 public:
  // model may be null: a line that never answers (tests write to it with WriteToHost()).
  explicit PtyPeer(std::shared_ptr<ReaderModel> model);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& SlavePath() const;
  void SetFaults(const PtyFaults& faults);
  // Writes bytes to the host now (stale input, unsolicited frames, card text).
  void WriteToHost(const Bytes& bytes);
  // Writes bytes to the host as a slow line does: the first now, each further one gap later. Returns at once.
  void WriteToHostPaced(const Bytes& bytes, std::chrono::milliseconds gap);
  // How many bytes have gone onto the line to the host so far (replies, stale input and card text alike).
  std::size_t SentToHost() const;
  // Every byte the host has written so far.
  Bytes Received() const;
  void ClearReceived();
  // Waits until at least n bytes have been received (false on time-out).
  bool WaitReceived(std::size_t n, std::chrono::milliseconds timeout) const;
  // The line settings of the slave side as the host left them (false when they cannot be read).
  bool SlaveTermios(termios& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
