/*
 * Runs a simulated serial reader on the master side of a pseudo-terminal. One thread polls the
 * master and an eventfd, feeds each chunk the host writes to the model, and writes queued bytes
 * once they fall due. Replies and test writes share one map ordered by due time, then sequence
 * number, guarded by mu with the received log, faults and sent count. Any thread enqueues, then
 * writes the eventfd so the poll wakes and recomputes its time-out; only the peer thread touches
 * the model's pending buffer.
 */
#include "sim/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace sim {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Leaves the fd as it is when its settings cannot be read.
void MakeRaw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return;
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
}

// Reads errno, so it must follow the failing call directly.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("pty peer: ") + what + ": " + std::strerror(errno));
}

}  // namespace

struct PtyPeer::Impl : Host {
  struct Out {
    Bytes bytes;
    std::size_t written = 0;
    std::shared_ptr<bool> done;  // set when a waiting WriteToHost may return
  };

  std::shared_ptr<ReaderModel> model;
  int master = -1;
  int slave = -1;  // held open so the line survives the host closing and reopening it
  // Each Wake adds to this eventfd's counter; Run drains it so the next poll can block again.
  int wake = -1;
  std::string slavePath;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> dropPending{false};

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  Bytes received;
  PtyFaults faults;
  std::map<std::pair<TimePoint, std::uint64_t>, Out> outgoing;  // by due time, then order of sending
  std::uint64_t seq = 0;
  // Set when the last write hit EAGAIN, so Run also polls for POLLOUT.
  bool writeBlocked = false;
  std::size_t sent = 0;

  Bytes pending;  // peer thread only

  ~Impl() override {
    for (int fd : {master, slave, wake})
      if (fd >= 0) ::close(fd);
  }

  // Any failure throws; the fds opened so far are closed by ~Impl when impl_ is destroyed with the
  // failed PtyPeer constructor.
  void Open() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) Fail("posix_openpt");
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) Fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) Fail("ptsname_r");
    slavePath = name;
    if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) Fail("fcntl");
    // Both sides raw: the master's own line discipline would otherwise echo and edit what the host writes.
    MakeRaw(master);
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0) Fail("open slave");
    MakeRaw(slave);
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) Fail("eventfd");
  }

  void Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(wake, &one, sizeof one);
  }

  // Caller holds mu.
  void Enqueue(TimePoint at, Bytes bytes, std::shared_ptr<bool> done = nullptr) {
    outgoing.emplace(std::make_pair(at, seq++), Out{std::move(bytes), 0, std::move(done)});
  }

  // Immediate replies pass through the same fault handling as delayed ones.
  void Send(Bytes bytes) override { SendAfter(std::chrono::milliseconds(0), std::move(bytes)); }

  void SendAfter(std::chrono::milliseconds delay, Bytes bytes) override {
    {
      std::lock_guard lock(mu);
      // Silence also drops delayed frames such as card frames.
      if (faults.silent) return;
      // Truncation comes before the append: limit 3 plus one appended byte turns a 10-byte reply
      // into 4 bytes.
      if (faults.truncateReplyTo >= 0 && bytes.size() > static_cast<std::size_t>(faults.truncateReplyTo))
        bytes.resize(static_cast<std::size_t>(faults.truncateReplyTo));
      bytes.insert(bytes.end(), faults.appendToReply.begin(), faults.appendToReply.end());
      // replyDelay adds to the model's own delay.
      const TimePoint at = SteadyClock::now() + delay + faults.replyDelay;
      if (faults.splitGap.count() > 0) {
        // Byte i falls due at i gaps past 'at' (gap 5 ms, 3 bytes: +0, +5, +10 ms); appended bytes
        // are split too.
        for (std::size_t i = 0; i < bytes.size(); ++i) Enqueue(at + i * faults.splitGap, Bytes{bytes[i]});
      } else if (!bytes.empty()) {
        Enqueue(at, std::move(bytes));
      }
    }
    Wake();
  }

  // A serial reader that resets stays on its path; what it had gathered is gone.
  void Reset(std::chrono::milliseconds) override { dropPending = true; }

  // Writes what is due, in order, until the line takes no more. Returns the time the next entry falls due.
  std::optional<TimePoint> FlushDue() {
    std::lock_guard lock(mu);
    writeBlocked = false;
    while (!outgoing.empty()) {
      auto it = outgoing.begin();
      // The map is ordered by due time, so the first entry not yet due gives the earliest next
      // wake.
      if (it->first.first > SteadyClock::now()) return it->first.first;
      Out& out = it->second;
      // A partial write leaves the entry first with 'written' advanced; the loop writes the rest.
      ssize_t r = ::write(master, out.bytes.data() + out.written, out.bytes.size() - out.written);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        writeBlocked = true;
        return std::nullopt;
      }
      if (r > 0) {
        out.written += static_cast<std::size_t>(r);
        sent += static_cast<std::size_t>(r);
      }
      // A zero write or a hard error drops the entry and releases its WriteToHost waiter instead
      // of retrying.
      if (r <= 0 ||
          out.written == out.bytes.size()) {  // done, or the line is gone: nothing more to do with it
        if (out.done) *out.done = true;
        outgoing.erase(it);
        cv.notify_all();
      }
    }
    return std::nullopt;
  }

  void OnHostBytes(const std::uint8_t* p, std::size_t n) {
    {
      std::lock_guard lock(mu);
      // Logged before the model sees the bytes, so WaitReceived works with no model.
      received.insert(received.end(), p, p + n);
    }
    cv.notify_all();
    if (!model) return;
    pending.insert(pending.end(), p, p + n);
    while (!pending.empty()) {
      // One chunk may hold several requests; the loop stops when the model needs more. The min
      // guards against a model claiming more than is pending.
      std::size_t used = model->OnHostBytes(pending, *this);
      if (used == 0) break;
      pending.erase(pending.begin(),
                    pending.begin() + static_cast<std::ptrdiff_t>(std::min(used, pending.size())));
    }
    // A reset raised during handling, or since the last chunk, discards what the model left
    // unconsumed.
    if (dropPending.exchange(false)) pending.clear();
  }

  void Run() {
    std::uint8_t buf[4096];
    while (!stop) {
      std::optional<TimePoint> next = FlushDue();
      // With nothing queued the poll blocks until host bytes or a Wake.
      int timeout = -1;
      if (next) {
        // Rounding up keeps the poll from waking just before the due time and spinning: 0.3 ms
        // left waits 1 ms; an overdue entry gives 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyClock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
      }
      bool blocked;
      {
        std::lock_guard lock(mu);
        blocked = writeBlocked;
      }
      // POLLOUT only while blocked, since a writable master would otherwise wake the loop
      // constantly.
      pollfd fds[2] = {{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0}, {wake, POLLIN, 0}};
      int r = ::poll(fds, 2, timeout);
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t v;
        [[maybe_unused]] ssize_t k = ::read(wake, &v, sizeof v);
      }
      if (fds[0].revents & POLLIN) {
        ssize_t k = ::read(master, buf, sizeof buf);
        if (k > 0) OnHostBytes(buf, static_cast<std::size_t>(k));
      } else if (fds[0].revents & (POLLHUP | POLLERR)) {
        // Only when no slave is open, which our own slave fd prevents; never spin on it.
        pollfd w{wake, POLLIN, 0};
        ::poll(&w, 1, 10);
      }
    }
  }
};

PtyPeer::PtyPeer(std::shared_ptr<ReaderModel> model) : impl_(std::make_unique<Impl>()) {
  impl_->model = std::move(model);
  impl_->Open();
  // The raw pointer stays valid because the destructor joins the thread before impl_ is freed.
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

PtyPeer::~PtyPeer() {
  // Setting stop then waking makes the blocked poll return and the loop end before the join.
  impl_->stop = true;
  impl_->Wake();
  if (impl_->thread.joinable()) impl_->thread.join();
}

const std::string& PtyPeer::SlavePath() const {
  return impl_->slavePath;
}

void PtyPeer::SetFaults(const PtyFaults& faults) {
  std::lock_guard lock(impl_->mu);
  impl_->faults = faults;
}

void PtyPeer::WriteToHost(const Bytes& bytes) {
  if (bytes.empty()) return;
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(impl_->mu);
    // Due now, but written after any entry already due earlier. Faults are not applied to test
    // writes.
    impl_->Enqueue(SteadyClock::now(), bytes, done);
  }
  impl_->Wake();
  // Returns once the bytes are on the line; bounded so a host that never reads cannot hang a test.
  std::unique_lock lock(impl_->mu);
  // The shared flag outlives this call if the wait times out while the entry is still queued.
  impl_->cv.wait_for(lock, std::chrono::seconds(5), [&] { return *done; });
}

void PtyPeer::WriteToHostPaced(const Bytes& bytes, std::chrono::milliseconds gap) {
  {
    std::lock_guard lock(impl_->mu);
    const TimePoint now = SteadyClock::now();
    // Byte by byte without faults: 3 bytes with a 10 ms gap fall due at +0, +10 and +20 ms.
    for (std::size_t i = 0; i < bytes.size(); ++i) impl_->Enqueue(now + i * gap, Bytes{bytes[i]});
  }
  impl_->Wake();
}

// Counts bytes the line accepted, not bytes queued.
std::size_t PtyPeer::SentToHost() const {
  std::lock_guard lock(impl_->mu);
  return impl_->sent;
}

Bytes PtyPeer::Received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

void PtyPeer::ClearReceived() {
  std::lock_guard lock(impl_->mu);
  impl_->received.clear();
}

bool PtyPeer::WaitReceived(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->received.size() >= n; });
}

bool PtyPeer::SlaveTermios(termios& out) const {
  // Reads through the peer's own slave fd; the host's tcsetattr on its own open of the path shows
  // here.
  return ::tcgetattr(impl_->slave, &out) == 0;
}

}  // namespace sim
