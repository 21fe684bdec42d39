// The library's table of open links. A DevHandle is a number naming an entry; numbers are never reused while
// the program runs, so a stale handle is rejected instead of reaching another device. Each link has a mutex
// that its users hold for one whole exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "readerlink/platform/hid_platform.h"
#include "readerlink/types.h"

namespace readerlink {

enum class LinkKind { Hid, Serial };

struct Link {
  explicit Link(LinkKind k) : kind(k) {}
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  const LinkKind kind;
  std::mutex io;                           // held for one exchange
  std::string path;                        // device path it was opened by
  std::unique_ptr<HidPlatformDevice> hid;  // kind == Hid
  int fd = -1;                             // kind == Serial; closed with the link
  HidReportLengths lengths;                // kind == Hid: read at open

  // kind == Serial: line time-outs in ms (ComSetTimeouts), and bytes taken off the line by a timed wait that
  // the next read hands out first (so a wait for t bytes can block in poll() while fewer are queued).
  struct SerialTimeouts {
    std::uint32_t readInterval = 0, readMultiplier = 0, readConstant = 0, writeMultiplier = 0,
                  writeConstant = 0;
  } timeouts;
  Bytes rxStaged;

  // kind == Hid: how the reports of one frame have come, which decides whether a further report still
  // belongs to it: the time of the last one, the longest gap between two of them (-1: none seen yet, so the
  // next may take the whole report wait), the report wait, and whether the next report is the first after a
  // break (the frame was refused, or cut and handed to another reader): that one may take the whole report
  // wait, and its gap is not the frame's pace.
  struct HidFramePace {
    std::chrono::steady_clock::time_point lastReport{};
    int longestGapMs = -1;
    int reportWaitMs = 0;
    bool afterBreak = false;
  };
  // kind == Hid: what is still due of a frame that was cut off (by a stop, or by the bound of a refused
  // frame's drain) and how it has come so far. Whoever reads the link next drops what of it still comes at
  // the frame's pace, so the rest of that frame is never taken for the head of a frame.
  struct HidFrameRest {
    std::size_t bytes = 0;
    HidFramePace pace;
  } hidRest;

  // kind == Serial: a message the receive thread had begun (or that was queued) when it was stopped. The next
  // reader drops what is left of it until the line has been quiet for quietMs, waiting boundMs at most; the
  // receive thread started again does so only when it had taken part of the message (else the message
  // waits whole on the line).
  struct SerialCut {
    bool due = false;
    bool partTaken = false;
    unsigned quietMs = 0;
    unsigned boundMs = 0;
  } serialCut;
};

// Adds a link and returns its new handle (never 0 or -1).
DevHandle RegisterLink(std::shared_ptr<Link> link);
// The link of h when it is open and of that kind; null otherwise.
std::shared_ptr<Link> FindLink(DevHandle h, LinkKind kind);
// The kind of an open handle.
std::optional<LinkKind> LinkKindOf(DevHandle h);
// Takes the link out of the table; it is closed when its last user lets go. Null when h is not open or of
// another kind.
std::shared_ptr<Link> UnregisterLink(DevHandle h, LinkKind kind);
// Closes any kind of link (the main window closes whatever it holds). 0, 1 (no such handle) or 3.
ReaderResult CloseLink(DevHandle h);
// The device of an open link went away (unplugged) while its handle stayed in the table, so every I/O on it
// fails; a handle that names no open link counts as gone. Asked of the node without waiting and without
// reading: a reply or card still waiting is left for whoever reads next. A device that went away may still
// have reports waiting on its handle (hidraw keeps them); they stay readable.
bool LinkDeviceGone(DevHandle h);

}  // namespace readerlink
