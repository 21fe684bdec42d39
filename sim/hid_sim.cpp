#include "sim/hid_sim.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>

namespace sim {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A host byte buffer that grows without bound would hide a model that never consumes; past this the bytes
// are dropped as a real device's buffer would overflow.
constexpr std::size_t kMaxPending = 64 * 1024;

struct InputReport {
  SteadyClock::time_point due;
  Bytes payload;
};

class DeviceImpl : public SimHidDevice, public Host {
 public:
  DeviceImpl(SimHidDeviceConfig config, std::shared_ptr<ReaderModel> model)
      : config_(std::move(config)), model_(std::move(model)) {}

  // SimHidDevice
  void SetFaults(const HidFaults& faults) override {
    std::lock_guard lock(mu_);
    faults_ = faults;
  }
  HidFaults Faults() const override {
    std::lock_guard lock(mu_);
    return faults_;
  }
  void Inject(const Bytes& frame) override {
    std::lock_guard lock(mu_);
    QueueSplit(frame, SteadyClock::now());
  }
  void InjectAfter(std::chrono::milliseconds delay, const Bytes& frame) override {
    std::lock_guard lock(mu_);
    QueueSplit(frame, SteadyClock::now() + delay);
  }
  void InjectPaced(const Bytes& frame, std::chrono::milliseconds gap) override {
    std::lock_guard lock(mu_);
    QueueSplit(frame, SteadyClock::now(), gap);
  }
  void InjectReport(const Bytes& payload) override {
    std::lock_guard lock(mu_);
    QueueReport(payload, SteadyClock::now());
  }
  std::vector<Bytes> WrittenReports() const override {
    std::lock_guard lock(mu_);
    return written_;
  }
  void ClearWritten() override {
    std::lock_guard lock(mu_);
    written_.clear();
  }
  std::size_t QueuedReports() const override {
    std::lock_guard lock(mu_);
    return input_.size();
  }
  int BadReports() const override {
    std::lock_guard lock(mu_);
    return badReports_;
  }
  int OpenCount() const override {
    std::lock_guard lock(mu_);
    return openCount_;
  }
  int CloseCount() const override {
    std::lock_guard lock(mu_);
    return closeCount_;
  }
  const SimHidDeviceConfig& Config() const override { return config_; }

  // Host (called by the model, from any thread)
  void Send(Bytes bytes) override { SendAt(SteadyClock::now(), std::move(bytes)); }
  void SendAfter(std::chrono::milliseconds delay, Bytes bytes) override {
    SendAt(SteadyClock::now() + delay, std::move(bytes));
  }
  void Reset(std::chrono::milliseconds offline) override {
    std::lock_guard lock(mu_);
    EndGeneration();
    offlineUntil_ = SteadyClock::now() + offline;
    pending_.clear();
  }

  // Used by the platform and its handles.
  bool Present() const {
    std::lock_guard lock(mu_);
    return !removed_ && SteadyClock::now() >= offlineUntil_;
  }
  void Remove() {
    std::lock_guard lock(mu_);
    removed_ = true;
    EndGeneration();
  }
  // The generation a new handle belongs to, or -1 (with a reason) when the open fails.
  long OpenHandle(std::string& error) {
    std::lock_guard lock(mu_);
    if (removed_ || SteadyClock::now() < offlineUntil_) {
      error = "No such device";
      return -1;
    }
    if (faults_.failOpen) {
      error = "Permission denied";
      return -1;
    }
    ++openCount_;
    ++handlesOf_[generation_];
    return generation_;
  }
  void CloseHandle(long generation) {
    std::lock_guard lock(mu_);
    --openCount_;
    ++closeCount_;
    if (--handlesOf_[generation] <= 0) {
      handlesOf_.erase(generation);
      leftover_.erase(generation);
    }
  }
  // The device this handle was opened on has gone (removed, or reset and back as a new device).
  bool Gone(long generation) const {
    std::lock_guard lock(mu_);
    return generation != generation_;
  }
  bool LengthsFail() const {
    std::lock_guard lock(mu_);
    return faults_.failLengths;
  }

  // Returns the bytes written or -1 with a reason.
  int Write(long generation, readerlink::ConstByteSpan report, std::string& error) {
    // The model lock keeps the requests of concurrent writers in order; mu_ is taken inside it (and by the
    // model's Send), never the other way round.
    std::lock_guard modelLock(modelMu_);
    Bytes pending;
    {
      std::lock_guard lock(mu_);
      if (generation != generation_) {
        error = "No such device";
        return -1;
      }
      if (faults_.failWrite) {
        error = "Input/output error";
        return -1;
      }
      if (report.size() != static_cast<std::size_t>(config_.outputLength) || report.empty() ||
          report[0] != 0) {
        ++badReports_;
        error = "Invalid argument";
        return -1;
      }
      written_.emplace_back(report.begin(), report.end());
      if (!model_) return static_cast<int>(report.size());
      if (pending_.size() + report.size() - 1 <= kMaxPending)
        pending_.insert(pending_.end(), report.begin() + 1, report.end());
      pending = pending_;
    }
    // A request ends inside this report: what follows it is padding, unless another request was packed behind
    // it in the same report.
    std::size_t used = 0;
    bool consumedAny = false;
    while (used < pending.size()) {
      std::span<const std::uint8_t> rest(pending.data() + used, pending.size() - used);
      if (consumedAny && std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) {
        used = pending.size();
        break;
      }
      std::size_t n = model_->OnHostBytes(rest, *this);
      if (n == 0) break;
      used += std::min(n, rest.size());
      consumedAny = true;
    }
    std::lock_guard lock(mu_);
    if (generation == generation_) {
      // The model may have reset the device (pending_ is then empty already).
      pending_.erase(pending_.begin(), pending_.begin() + std::min(used, pending_.size()));
    }
    return static_cast<int>(report.size());
  }

  // One input report into buf; 0 on time-out, -1 when the handle is dead.
  int Read(long generation, readerlink::ByteSpan buf, int timeoutMs, std::string& error) {
    std::unique_lock lock(mu_);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      if (generation != generation_) return ReadLeftover(generation, buf, error);
      const auto now = SteadyClock::now();
      if (!input_.empty() && input_.front().due <= now) {
        const Bytes payload = std::move(input_.front().payload);
        input_.pop_front();
        return CopyOut(payload, buf);
      }
      if (timeoutMs == 0) return 0;
      if (timeoutMs > 0 && now >= deadline) return 0;
      if (input_.empty()) {
        if (timeoutMs < 0)
          cv_.wait(lock);
        else
          cv_.wait_until(lock, deadline);
      } else {
        auto wake = input_.front().due;
        if (timeoutMs > 0) wake = std::min(wake, deadline);
        cv_.wait_until(lock, wake);
      }
    }
  }

  int GetFeature(long generation, readerlink::ByteSpan buf, std::string& error) {
    std::lock_guard lock(mu_);
    if (generation != generation_ || config_.featureLength <= 0 || buf.empty()) {
      error = generation != generation_ ? "No such device" : "Broken pipe";
      return -1;
    }
    if (model_) {
      const int n = model_->OnGetFeature(buf);
      if (n != ReaderModel::kFeatureNotHandled) {
        if (n < 0) error = "Broken pipe";
        return n;
      }
    }
    Bytes report = feature_;
    report.resize(static_cast<std::size_t>(config_.featureLength), 0);
    report[0] = buf[0];
    std::size_t n = std::min(report.size(), buf.size());
    std::copy_n(report.begin(), n, buf.begin());
    return static_cast<int>(n);
  }
  int GetInputReport(long generation, readerlink::ByteSpan buf, std::string& error) {
    std::lock_guard lock(mu_);
    if (generation != generation_ || buf.empty() || !model_) {
      error = generation != generation_ ? "No such device" : "Broken pipe";
      return -1;
    }
    const int n = model_->OnGetInputReport(buf);
    if (n < 0) error = "Broken pipe";
    return n;
  }
  int SetFeature(long generation, readerlink::ConstByteSpan buf, std::string& error) {
    std::lock_guard lock(mu_);
    if (generation != generation_ || config_.featureLength <= 0 || buf.empty()) {
      error = generation != generation_ ? "No such device" : "Broken pipe";
      return -1;
    }
    if (model_) {
      const int n = model_->OnSetFeature(buf);
      if (n != ReaderModel::kFeatureNotHandled) {
        if (n < 0) error = "Broken pipe";
        return n;
      }
    }
    feature_.assign(buf.begin(), buf.end());
    return static_cast<int>(buf.size());
  }

 private:
  // The device leaves (a reset or a removal): its handles go dead. The reports it had sent stay readable on
  // them, as hidraw keeps a removed device's buffer for its open files; reports not yet due were never sent.
  // Called under mu_.
  void EndGeneration() {
    if (handlesOf_.count(generation_) > 0) {
      const auto now = SteadyClock::now();
      auto& kept = leftover_[generation_];
      for (auto& r : input_)
        if (r.due <= now) kept.push_back(std::move(r.payload));
    }
    input_.clear();
    ++generation_;
    cv_.notify_all();
  }
  // A read on a handle whose device has gone: what it sent before it went, then a failure. Called under mu_.
  int ReadLeftover(long generation, readerlink::ByteSpan buf, std::string& error) {
    auto it = leftover_.find(generation);
    if (it == leftover_.end() || it->second.empty()) {
      error = "No such device";
      return -1;
    }
    const Bytes payload = std::move(it->second.front());
    it->second.pop_front();
    return CopyOut(payload, buf);
  }
  static int CopyOut(const Bytes& payload, readerlink::ByteSpan buf) {
    const std::size_t n = std::min(payload.size(), buf.size());
    std::copy_n(payload.begin(), n, buf.begin());
    return static_cast<int>(n);
  }

  void SendAt(SteadyClock::time_point due, Bytes bytes) {
    std::lock_guard lock(mu_);
    if (faults_.silent) return;
    if (faults_.truncateReplyTo >= 0 && bytes.size() > static_cast<std::size_t>(faults_.truncateReplyTo))
      bytes.resize(static_cast<std::size_t>(faults_.truncateReplyTo));
    QueueSplit(bytes, due + faults_.replyDelay);
  }
  // Splits bytes into input reports of I-1 payload bytes, the last one zero-padded; each report after the
  // first comes gap after the one before it.
  void QueueSplit(const Bytes& bytes, SteadyClock::time_point due, std::chrono::milliseconds gap = {}) {
    const std::size_t chunk = config_.inputLength > 1 ? static_cast<std::size_t>(config_.inputLength - 1) : 0;
    if (chunk == 0) return;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      Bytes payload(chunk, 0);
      std::copy_n(bytes.begin() + at, std::min(chunk, bytes.size() - at), payload.begin());
      QueueReport(std::move(payload), due);
      due += gap;
    }
  }
  // Keeps the queue in order of delivery; reports due at the same time keep the order they were queued in.
  void QueueReport(Bytes payload, SteadyClock::time_point due) {
    auto at = std::upper_bound(input_.begin(), input_.end(), due,
                               [](SteadyClock::time_point t, const InputReport& r) { return t < r.due; });
    input_.insert(at, InputReport{due, std::move(payload)});
    cv_.notify_all();
  }

  const SimHidDeviceConfig config_;
  const std::shared_ptr<ReaderModel> model_;
  std::mutex modelMu_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  HidFaults faults_;
  std::vector<Bytes> written_;
  std::deque<InputReport> input_;
  Bytes pending_;
  Bytes feature_;
  int badReports_ = 0;
  int openCount_ = 0;
  int closeCount_ = 0;
  long generation_ = 0;
  std::map<long, int> handlesOf_;               // open handles by generation
  std::map<long, std::deque<Bytes>> leftover_;  // sent reports still readable on a gone generation's handles
  bool removed_ = false;
  SteadyClock::time_point offlineUntil_{};
};

class SimHandle : public readerlink::HidPlatformDevice {
 public:
  SimHandle(std::shared_ptr<DeviceImpl> device, long generation)
      : device_(std::move(device)), generation_(generation) {}
  ~SimHandle() override { device_->CloseHandle(generation_); }

  bool ReportLengths(readerlink::HidReportLengths& out, std::string& error) override {
    if (device_->LengthsFail()) {
      error = lastError_ = "Input/output error";
      return false;
    }
    const auto& c = device_->Config();
    out = {c.inputLength, c.outputLength, c.featureLength};
    return true;
  }
  int Write(readerlink::ConstByteSpan report) override {
    return device_->Write(generation_, report, lastError_);
  }
  int Read(readerlink::ByteSpan buf, int timeoutMs) override {
    return device_->Read(generation_, buf, timeoutMs, lastError_);
  }
  int GetFeature(readerlink::ByteSpan buf) override {
    return device_->GetFeature(generation_, buf, lastError_);
  }
  int SetFeature(readerlink::ConstByteSpan buf) override {
    return device_->SetFeature(generation_, buf, lastError_);
  }
  int GetInputReport(readerlink::ByteSpan buf) override {
    return device_->GetInputReport(generation_, buf, lastError_);
  }
  bool Gone() override { return device_->Gone(generation_); }
  std::string ProductString() override { return device_->Config().product; }
  std::string LastError() override { return lastError_; }

 private:
  const std::shared_ptr<DeviceImpl> device_;
  const long generation_;
  std::string lastError_;
};

}  // namespace

struct SimHidPlatform::State {
  std::mutex mu;
  std::vector<std::shared_ptr<DeviceImpl>> devices;
};

SimHidPlatform::SimHidPlatform() : state_(std::make_shared<State>()) {}
SimHidPlatform::~SimHidPlatform() = default;

std::shared_ptr<SimHidDevice> SimHidPlatform::AddDevice(const SimHidDeviceConfig& config,
                                                        std::shared_ptr<ReaderModel> model) {
  auto device = std::make_shared<DeviceImpl>(config, std::move(model));
  std::lock_guard lock(state_->mu);
  state_->devices.push_back(device);
  return device;
}

SimHidDeviceConfig KeyboardInterfaceOf(const SimHidDeviceConfig& reader) {
  SimHidDeviceConfig k = reader;
  k.path = reader.path + "-keyboard";
  k.inputLength = 9;
  k.outputLength = 2;
  k.featureLength = 0;
  k.listTwice = false;
  k.usagePage = 0x01;  // generic desktop
  k.usage = 0x06;      // keyboard
  k.interfaceNumber = reader.interfaceNumber + 1;
  return k;
}

SimHidPlatform::TwoInterfaces SimHidPlatform::AddTwoInterfaceReader(const SimHidDeviceConfig& config,
                                                                    std::shared_ptr<ReaderModel> model) {
  TwoInterfaces added;
  added.keyboard = AddDevice(KeyboardInterfaceOf(config), nullptr);
  added.reader = AddDevice(config, std::move(model));
  return added;
}

void SimHidPlatform::RemoveDevice(const std::string& path) {
  std::lock_guard lock(state_->mu);
  auto& d = state_->devices;
  for (auto it = d.begin(); it != d.end();) {
    if ((*it)->Config().path == path) {
      (*it)->Remove();
      it = d.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<readerlink::HidDeviceInfo> SimHidPlatform::Enumerate(std::uint16_t vendorId,
                                                                 std::uint16_t productId) {
  std::lock_guard lock(state_->mu);
  std::vector<readerlink::HidDeviceInfo> list;
  std::vector<readerlink::HidDeviceInfo> twice;
  for (const auto& device : state_->devices) {
    const auto& c = device->Config();
    if (!device->Present() || (vendorId != 0 && c.vendorId != vendorId) ||
        (productId != 0 && c.productId != productId))
      continue;
    readerlink::HidDeviceInfo info;
    info.path = c.path;
    info.vendorId = c.vendorId;
    info.productId = c.productId;
    info.usagePage = c.usagePage;
    info.usage = c.usage;
    info.interfaceNumber = c.interfaceNumber;
    info.product = c.product;
    info.releaseNumber = c.releaseNumber;
    list.push_back(info);
    if (c.listTwice) twice.push_back(info);
  }
  // A path listed twice comes again after the others, as a second interface record of the same node would.
  list.insert(list.end(), twice.begin(), twice.end());
  return list;
}

std::unique_ptr<readerlink::HidPlatformDevice> SimHidPlatform::Open(const std::string& path,
                                                                    std::string& error) {
  std::shared_ptr<DeviceImpl> device;
  {
    std::lock_guard lock(state_->mu);
    for (const auto& d : state_->devices)
      if (d->Config().path == path) device = d;
  }
  if (!device) {
    error = "No such file or directory";
    return nullptr;
  }
  long generation = device->OpenHandle(error);
  if (generation < 0) return nullptr;
  return std::make_unique<SimHandle>(device, generation);
}

ScopedSimHid::ScopedSimHid() : previous_(&readerlink::GetHidPlatform()) {
  readerlink::SetHidPlatform(&platform_);
}
ScopedSimHid::~ScopedSimHid() {
  readerlink::SetHidPlatform(previous_);
}

}  // namespace sim
