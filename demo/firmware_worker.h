// The firmware update worker: one update from the update request to the end packet, on a thread of its own.
// It owns the device from the hand-over to its end and gives it back through Finished(); it never touches a
// widget: log lines, progress and its state go out as signals that the page receives queued.
//
// States: Preparing -> Requesting (the reader is asked until it accepts) -> Reconnecting (the device is
// closed, the reader resets, the device is opened again) -> Starting -> Sending (the data packets) -> Ending
// -> Ended. The user's stop is honoured while Requesting and Starting only: once the reader has taken the
// start packet the transfer runs to its end. A reader left in its boot loader by an earlier run ignores the
// update request: after kRequestsBeforeStart refused requests in a row the start packet is tried once, and
// when the reader takes it the run goes on to Sending. Abandon() (the program is closing) ends the run at its
// next step in any state and logs where it stopped. A command that fails on a link whose device has gone
// (unplugged) ends the run in any state, logged the same way: no retry can reach that reader. One exception:
// while Requesting (update requests and start-packet tries), a reader whose link has gone may have taken a
// request and restarted before its reply was read. UnplugOrRestart decides it from what the reader did in
// this run; when it may be restarting, the run goes on to Reconnecting as after an accepted request, and ends
// as GoneAfterRequest when no reader comes back.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "demo/firmware_image.h"
#include "readerlink/ota_commands.h"
#include "readerlink/types.h"

// Whether a reader whose link was found gone during the update's request phase was unplugged or may be
// restarting, from what it answered to the requests of this run. The last answer decides: a refusal ('N')
// means it stays in its firmware, so it was unplugged, however many requests went unanswered after it; a cut
// or garbled one means it may have taken the request and restarted. With no answer at all, a request that
// reached it whole may have been taken; when none did, it was unplugged. A request whose write failed tells
// nothing.
class UnplugOrRestart {
 public:
  enum class Verdict { Unplugged, MayBeRestarting };
  void Saw(const readerlink::OtaExchangeSeen& exchange);
  Verdict WhenLinkGone() const;

 private:
  enum class Answer { None, Refused, Unclear };
  Answer last_ = Answer::None;
  bool reachedWhole_ = false;
};

class FirmwareWorker : public QObject {
  Q_OBJECT
 public:
  enum class State { Preparing, Requesting, Reconnecting, Starting, Sending, Ending, Ended };
  Q_ENUM(State)
  enum class Outcome {
    Completed,       // the reader took the end packet
    NoImage,         // no path, or the file could not be read
    StoppedRequest,  // stopped by the user before the reader accepted the update request
    ReopenFailed,    // the device did not come back after the reset
    // The update request got no good reply and the link went away, and no reader came back within the
    // reconnect wait: it was unplugged, or it restarted and did not come back.
    GoneAfterRequest,
    StoppedStart,  // stopped by the user before the reader took the start packet
    DataRefused,   // a data packet was refused on every send
    EndRefused,    // the end packet was refused on every send
    Abandoned,     // the program closed during the run
    Disconnected,  // the reader was unplugged: the link it held is dead
  };
  Q_ENUM(Outcome)

  // The device as the main window held it; the worker opens it again after the reset from these ids or path.
  struct Link {
    readerlink::DevHandle handle = readerlink::kInvalidHandle;
    readerlink::ConnType connType = readerlink::ConnNone;
    std::uint32_t vendorId = 0, productId = 0;
    std::string comPort;
    int baudRate = 0;
  };
  // Every wait of the update (ms). Tests shorten them.
  struct Timeouts {
    int update = 2000, start = 3500, data = 1000, lastData = 2500, end = 3000;
    std::chrono::milliseconds reopenDelay{2000};  // before each attempt to open the device again
    // After a refused update request or start packet (both are asked again without limit): keeps a reader
    // that keeps answering 'N' from flooding the log.
    std::chrono::milliseconds refusedPause{250};
  };
  static constexpr int kRetryLimit = 6;  // reopen attempts, sends of one data packet, sends of the end packet
  // Refused update requests in a row after which the start packet is tried (the reader may be in its boot
  // loader already).
  static constexpr int kRequestsBeforeStart = 3;

  struct Job {
    QString path;
    std::shared_ptr<CFirmwareImage> image;  // loaded and checked by the page; null: loaded here from path
    Link link;
    int language = 1;  // 0 Simplified Chinese, 1 English
    Timeouts timeouts;
  };

  explicit FirmwareWorker(QObject* parent = nullptr);
  // Abandons a run and waits for it.
  ~FirmwareWorker() override;

  // False while a run is active. The device of job.link belongs to the worker from here to Finished().
  bool Start(Job job);
  // The user's "terminate update".
  void RequestStop() { stopRequested_ = true; }
  // Ends a run at its next step, whatever its state (the program is closing); the page log and the log file
  // get one line saying where it stopped. The device it holds is given back with Finished() as at any end.
  void Abandon();
  void Join();
  bool Active() const { return active_; }
  // The device the worker holds; after a run it stays held until the owner takes it with Release().
  readerlink::DevHandle HeldHandle() const { return handle_; }
  // Hands the held device over after a run (kInvalidHandle while a run is active).
  readerlink::DevHandle Release();

  static int ExitCode(Outcome o) { return o == Outcome::Completed ? 0 : 3; }
  // The percentage of acknowledged data packets as the progress bar shows it.
  static int ProgressOf(int id, int count);

 signals:
  void LogLine(const QString& text);
  void ProgressChanged(int percent);
  void StateChanged(FirmwareWorker::State state);
  // The run ended; handle is the device it gives back (kInvalidHandle when it did not come back): take it
  // with Release(). linkGone: that device has gone away (unplugged), its handle is dead.
  void Finished(FirmwareWorker::Outcome outcome, readerlink::DevHandle handle, bool linkGone);

 private:
  Outcome Run();
  void Enter(State s);
  // Text number n of the table in the worker's language, filled printf-style.
  QString Text(int n, ...) const;
  void ToPage(const QString& text);
  void ToFile(const QString& text);
  void ToBoth(const QString& text);
  // Waits d unless the run is abandoned first; false when abandoned.
  bool WaitUnlessAbandoned(std::chrono::milliseconds d);
  bool Abandoned() const { return abandon_; }
  // After a failed command: the held device has gone away, so asking again is pointless.
  bool HeldLinkGone() const;
  // The line of a run that ends before its end packet was taken: before the data packets, or at a packet.
  void SayWhereItStopped(int beforeDataText, int atPacketText);
  void CloseDevice();
  // False with reopenRefusal_ set when the reader's node is there but may not be opened.
  bool ReopenDevice();
  // Sends the start packet once: texts 16 and 17, true when the reader took it.
  bool SendStart(const CFirmwareImage& image, std::string& tx, std::string& rx,
                 readerlink::OtaExchangeSeen* seen = nullptr);
  // From the accepted start packet: every data packet, then the end packet.
  Outcome Transfer(CFirmwareImage& image, std::string& tx, std::string& rx);

  Job job_;
  std::thread thread_;
  std::atomic<bool> active_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> abandon_{false};
  std::atomic<readerlink::DevHandle> handle_{readerlink::kInvalidHandle};
  // Where the run is, for the line an abandoned run leaves: the data packet being sent (0 before the data
  // packets) and their count.
  int packetAt_ = 0;
  int packetCount_ = 0;
  // Why the last reopen could not open the reader (node, reason, way out); empty when it was not there.
  QString reopenRefusal_;
  std::mutex waitMu_;
  std::condition_variable waitCv_;
};
