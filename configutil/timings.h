// Fixed waits of Tolvane. Pauses that wait for nothing go through the clock seam; windows in which the reader
// is expected to answer run on the real clock and end as soon as the answer is there. Tests may shorten them.
#pragma once

#include <chrono>

struct TolvaneTimings {
  using ms = std::chrono::milliseconds;
  // Serial queries of the settings.
  ms versionReplyWindow{500};
  ms queryReplyWindow{100};
  ms queryRetryPause{100};
  ms betweenQueriesPause{100};
  int queryAttempts = 11;
  // Firmware update.
  ms reconnectPause{2000};
  ms handshakePause{500};
  ms handshakeAckWindow{1000};
  ms portClosedPause{500};
  int handshakePasses = 5;
  ms frameAckWindow{1500 + 1000 * 10};
  ms frameRetryPause{1000};
  int frameWrites = 5;
};

// The timings in use (defaults unless a test changed them).
TolvaneTimings& Timings();
