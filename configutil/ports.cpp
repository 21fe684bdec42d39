#include "configutil/ports.h"

#include <QComboBox>
#include <QDir>
#include <QSerialPortInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "readerlink/serial_port.h"

namespace {

// The receive thread waits this long for input before it looks at the open flag again, so Close ends it
// within one wait.
constexpr std::uint32_t kReceiveWaitMs = 50;
constexpr std::size_t kReceiveChunk = 2048;
constexpr int kHidReportBuffer = 128;

}  // namespace

CPorts::CPorts() = default;

CPorts::~CPorts() {
  Close();
}

bool CPorts::Open(const std::string& name, unsigned baud, int dataBits, int stopBits, int parity, int flow) {
  if (IsOpen()) Close();
  if (hidMode_) {
    std::string error;
    hid_ = readerlink::GetHidPlatform().Open(name, error);
    if (!hid_) return false;
    readerlink::HidReportLengths lengths;
    featureLength_ = hid_->ReportLengths(lengths, error) ? lengths.feature : 0;
    name_ = name;
    open_ = true;
    return true;
  }
  const char parityChar = parity == 0 ? 'n' : parity == 1 ? 'o' : parity == 2 ? 'e' : '?';
  if (parityChar == '?' || flow == 1 || (stopBits != 0 && stopBits != 2)) return false;
  handle_ = readerlink::OpenComPort(name.c_str(), baud);
  if (readerlink::IsNoDevice(handle_)) return false;
  char mode[48];
  std::snprintf(mode, sizeof mode, "%u,%c,%d,%d", baud, parityChar, dataBits, stopBits == 2 ? 2 : 1);
  // Reads take only bytes already queued; the short read limit bounds one should the line fail. Writes get
  // 100 ms per byte.
  if (readerlink::ComSetMode(handle_, mode) != 0 ||
      readerlink::ComSetTimeouts(handle_, 0, 0, kReceiveWaitMs, 100, 0) != 0) {
    readerlink::CloseComPort(handle_);
    handle_ = readerlink::kInvalidHandle;
    return false;
  }
  readerlink::ComPurgeRx(handle_);
  readerlink::ComPurgeTx(handle_);
  queue_.Clear();
  dropped_ = 0;
  fullReported_ = false;
  name_ = name;
  open_ = true;
  try {
    thread_ = std::thread([this] { ThreadReadComm(); });
  } catch (const std::system_error&) {
    Close();
    return false;
  }
  return true;
}

bool CPorts::Close() {
  if (!open_.exchange(false)) return false;
  { std::lock_guard lock(stopMutex_); }
  stopCv_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (hidMode_) {
    hid_.reset();
  } else {
    readerlink::CloseComPort(handle_);
    handle_ = readerlink::kInvalidHandle;
  }
  return true;
}

int CPorts::Write(readerlink::ConstByteSpan data) {
  if (!IsOpen() || data.empty()) return 0;
  if (hidMode_) {
    const int length = std::min(featureLength_, kHidReportBuffer);
    if (length < 2 || data.size() > static_cast<std::size_t>(length - 1)) return 0;
    readerlink::Bytes report(static_cast<std::size_t>(length), 0);
    report[0] = 0x01;
    std::copy(data.begin(), data.end(), report.begin() + 1);
    return hid_->SetFeature(report) >= 0 ? static_cast<int>(data.size()) : 0;
  }
  if (readerlink::ComWrite(handle_, data) != 0) {
    readerlink::ComPurgeTx(handle_);
    return 0;
  }
  return static_cast<int>(data.size());
}

int CPorts::Read(readerlink::ByteSpan buf) {
  if (hidMode_ || readerlink::IsNoDevice(handle_) || buf.empty()) return 0;
  const int queued = readerlink::ComGetQueued(handle_);
  if (queued <= 0) return 0;
  const std::size_t n = std::min(buf.size(), static_cast<std::size_t>(queued));
  return readerlink::ComRead(handle_, buf.first(n)) == 0 ? static_cast<int>(n) : 0;
}

int CPorts::GetFeatureReport(readerlink::ByteSpan buf) {
  if (!IsOpen() || !hidMode_ || featureLength_ <= 0 || buf.size() < static_cast<std::size_t>(featureLength_))
    return 0;
  auto report = buf.first(static_cast<std::size_t>(featureLength_));
  report[0] = 0x01;
  return hid_->GetFeature(report) > 0 ? featureLength_ : 0;
}

void CPorts::ThreadReadComm() {
  std::uint8_t buf[kReceiveChunk];
  while (open_.load()) {
    const auto started = std::chrono::steady_clock::now();
    // The wait for bytes leaves the port free, so the owner's writes never queue behind it; only the reads of
    // bytes already there take the port, briefly.
    int stored = 0;
    if (readerlink::ComWaitInput(handle_, kReceiveWaitMs) == 0) {
      for (int n; (n = Read(readerlink::ByteSpan(buf, sizeof buf))) > 0; stored += n) Store(buf, n);
    }
    if (stored > 0) continue;
    // A line that fails at once (hang-up) would spin: wait out the rest of one wait.
    std::unique_lock lock(stopMutex_);
    stopCv_.wait_until(lock, started + std::chrono::milliseconds(kReceiveWaitMs),
                       [this] { return !open_.load(); });
  }
}

// A read is stored whole when the ring has room for it, else dropped whole.
void CPorts::Store(const std::uint8_t* bytes, int n) {
  if (n < static_cast<int>(MyQueue::kSize) - queue_.GetCount()) {
    queue_.Put(bytes, n);
    return;
  }
  dropped_ += static_cast<std::uint64_t>(n);
  if (!fullReported_ && onQueueFull) onQueueFull();
  fullReported_ = true;
}

std::vector<std::string> CPorts::PortPaths(bool parallel) {
  std::vector<std::string> paths;
  if (parallel) {
    for (const QString& name : QDir("/dev").entryList({"parport*"}, QDir::System | QDir::Files, QDir::Name))
      paths.push_back(("/dev/" + name).toStdString());
    return paths;
  }
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    paths.push_back(info.systemLocation().toStdString());
  std::sort(paths.begin(), paths.end());
  return paths;
}

int CPorts::ListPorts(bool parallel, QComboBox* combo) {
  if (!combo) return 0;
  const auto paths = PortPaths(parallel);
  for (const auto& p : paths) combo->addItem(QString::fromStdString(p));
  return static_cast<int>(paths.size());
}
