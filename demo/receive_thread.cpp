#include "demo/receive_thread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "demo/crash_handler.h"
#include "readerlink/hid_transport.h"
#include "readerlink/log.h"
#include "readerlink/serial_port.h"

using readerlink::Bytes;
using readerlink::ConnType;
using readerlink::DevHandle;

// The worker posts through this; the ReceiveThread clears 'target' before it goes away, so a worker that
// outlived its stop can never post to a destroyed object.
struct ReceiveThread::Sink {
  std::mutex m;
  ReceiveThread* target = nullptr;

  void Post(ReceivedFrame f) {
    std::lock_guard lock(m);
    if (!target) return;
    ReceiveThread* t = target;
    QMetaObject::invokeMethod(
        t, [t, f = std::move(f)] { emit t->FrameReceived(f); }, Qt::QueuedConnection);
  }
};

struct ReceiveThread::Worker {
  DevHandle h = readerlink::kInvalidHandle;
  ConnType type = readerlink::ConnNone;
  quint64 generation = 0;
  std::shared_ptr<Sink> sink;

  std::atomic<bool> stop{false};
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;

  // Waits up to d or until a stop is asked for; true when the thread should go on.
  bool Idle(std::chrono::milliseconds d) {
    std::unique_lock lock(m);
    cv.wait_for(lock, d, [this] { return stop.load(); });
    return !stop.load();
  }
};

namespace {

QByteArray ToQBytes(readerlink::ConstByteSpan b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

}  // namespace

ReceiveThread::ReceiveThread(QObject* parent) : QObject(parent), sink_(std::make_shared<Sink>()) {
  qRegisterMetaType<ReceivedFrame>();
  sink_->target = this;
}

ReceiveThread::~ReceiveThread() {
  {
    std::lock_guard lock(sink_->m);
    sink_->target = nullptr;
  }
  if (!Stop()) {
    // Only a thread stuck in the platform ends up here; it holds its own state and posts nowhere now.
    for (auto* w : {current_.get(), stale_.get()})
      if (w && w->thread.joinable()) w->thread.detach();
  }
}

bool ReceiveThread::IsRunning() const {
  return current_ != nullptr || stale_ != nullptr;
}

bool ReceiveThread::Start(DevHandle h, ConnType type, quint64 generation) {
  if (readerlink::IsNoDevice(h) || current_) return false;
  if (stale_) {
    {
      std::lock_guard lock(stale_->m);
      if (!stale_->done) return false;
    }
    stale_->thread.join();
    stale_.reset();
  }
  auto w = std::make_shared<Worker>();
  w->h = h;
  w->type = type;
  w->generation = generation;
  w->sink = sink_;
  w->thread = std::thread(&ReceiveThread::Run, w);
  current_ = std::move(w);
  return true;
}

bool ReceiveThread::Stop(std::chrono::milliseconds bound) {
  if (current_) {
    if (stale_) return false;  // cannot happen: Start refuses while a stale worker lives
    stale_ = std::move(current_);
    stale_->stop = true;
    std::lock_guard lock(stale_->m);
    stale_->cv.notify_all();
  }
  if (!stale_) return true;
  {
    std::unique_lock lock(stale_->m);
    if (!stale_->cv.wait_for(lock, bound, [this] { return stale_->done; })) {
      readerlink::WriteLog("receive thread did not stop within %lld ms",
                           static_cast<long long>(bound.count()));
      return false;
    }
  }
  stale_->thread.join();
  stale_.reset();
  return true;
}

void ReceiveThread::Run(std::shared_ptr<Worker> w) {
  EnableCrashAltStackForThisThread();
  std::array<std::uint8_t, kMaxReceiveFrame> buf{};
  QuietGapAssembler serial;
  // The rest of a message that a stop cut is dropped before anything is read as a message of its own.
  if (w->type != readerlink::ConnHid) readerlink::ComSkipCutMessage(w->h, &w->stop);

  while (!w->stop) {
    if (w->type == readerlink::ConnHid) {
      const auto start = std::chrono::steady_clock::now();
      int n = 0;
      const auto r = readerlink::RecvCardData(
          w->h, w->type, buf, &n, readerlink::CardWait{kReceiveSliceMs, kFrameReportWaitMs, &w->stop});
      if (r != readerlink::ResultOk || n <= 0) {
        // A dead handle fails at once: keep the pass length so the loop never spins.
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (spent < std::chrono::milliseconds(kReceiveSliceMs))
          w->Idle(std::chrono::milliseconds(kReceiveSliceMs) - spent);
        continue;
      }
      const auto frame = readerlink::ConstByteSpan(buf).first(std::min<std::size_t>(n, buf.size()));
      const FrameKind kind = ClassifyFrame(frame, w->type);
      if (kind != FrameKind::Ignored) w->sink->Post({w->generation, kind, ToQBytes(frame)});
      continue;
    }

    const int queued = readerlink::ComGetQueued(w->h);
    if (queued > 0) {
      const std::size_t take = std::min<std::size_t>(queued, buf.size());
      if (readerlink::ComRead(w->h, readerlink::ByteSpan(buf).first(take)) == 0)
        serial.Append(readerlink::ConstByteSpan(buf).first(take));
    } else {
      switch (serial.OnQuiet()) {
        case QuietGapAssembler::Outcome::None:
          break;
        case QuietGapAssembler::Outcome::Dropped:
          readerlink::WriteLog("serial message longer than %zu bytes dropped", kMaxReceiveFrame);
          break;
        case QuietGapAssembler::Outcome::Message: {
          const Bytes& m = serial.message();
          const FrameKind kind = ClassifySerialMessage(m);
          if (kind == FrameKind::PlainText) {
            // Card text ends at its first zero byte, if it has one.
            const auto end = std::find(m.begin(), m.end(), 0);
            w->sink->Post(
                {w->generation, kind,
                 ToQBytes(readerlink::ConstByteSpan(m).first(static_cast<std::size_t>(end - m.begin())))});
          } else if (kind != FrameKind::Ignored) {
            w->sink->Post({w->generation, kind, ToQBytes(m)});
          }
          break;
        }
      }
    }
    w->Idle(std::chrono::milliseconds(kSerialPollMs));
  }
  // Stopped inside a message, or with one queued: whoever reads the port next drops what is left of it.
  if (w->type != readerlink::ConnHid) {
    const bool taken = serial.InMessage();
    if (taken || readerlink::ComGetQueued(w->h) > 0)
      readerlink::ComMarkMessageCut(w->h, {kSerialPollMs, kFrameReportWaitMs, taken});
  }

  std::lock_guard lock(w->m);
  w->done = true;
  w->cv.notify_all();
}
