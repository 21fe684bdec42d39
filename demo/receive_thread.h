// The receive thread: while a device is open it waits for what the reader sends on its own (cards, iButton
// keys, NFC cards) and hands every frame to the UI thread. It owns only the device I/O and the framing; it
// never touches a widget and never waits for the UI thread, so a stop always ends within one short wait.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <chrono>
#include <memory>

#include "demo/frame_classify.h"
#include "readerlink/types.h"

// How long the HID link waits for the first report of a frame before the thread starts its next pass, and the
// serial polling interval (one quiet interval ends a serial message).
inline constexpr int kReceiveSliceMs = 50;
// Once a frame has started, each further report may take this long: a slow reader's frame is not cut apart.
// The wait is sliced and watches the stop flag, so a stop still ends the thread at once.
inline constexpr unsigned kFrameReportWaitMs = 1500;
inline constexpr int kSerialPollMs = 50;
// The longest a stop waits for the thread to end; a normal stop takes one slice.
inline constexpr std::chrono::milliseconds kStopBound{6000};

// One frame or message, tagged with the connection it came from.
struct ReceivedFrame {
  quint64 generation = 0;
  FrameKind kind = FrameKind::Ignored;
  QByteArray bytes;  // the whole frame; for plain text the message up to its first zero byte
};
Q_DECLARE_METATYPE(ReceivedFrame)

class ReceiveThread : public QObject {
  Q_OBJECT
 public:
  explicit ReceiveThread(QObject* parent = nullptr);
  ~ReceiveThread() override;

  // Starts reading h. False when h is no device or a thread still runs (also one whose stop failed).
  bool Start(readerlink::DevHandle h, readerlink::ConnType type, quint64 generation);
  // Asks the thread to end and waits for it, at most 'bound'. True when no thread runs afterwards.
  bool Stop(std::chrono::milliseconds bound = kStopBound);
  bool IsRunning() const;

 signals:
  // Emitted on this object's thread (queued from the worker).
  void FrameReceived(const ReceivedFrame& frame);

 private:
  struct Sink;
  struct Worker;
  static void Run(std::shared_ptr<Worker> w);

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<Worker> current_;
  std::shared_ptr<Worker> stale_;  // a worker whose stop ran out; it must end before another may start
};
