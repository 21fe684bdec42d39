#include "readerlink/platform/hidapi_platform.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "readerlink/platform/report_descriptor.h"

namespace readerlink {

namespace {

std::string SystemText(int e) {
  char buf[256];
  return strerror_r(e, buf, sizeof buf);  // the GNU form: returns the text
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsHidrawName(const std::string& name) {
  constexpr std::string_view kPrefix = "hidraw";
  if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  for (std::size_t i = kPrefix.size(); i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// hidapi's own check of a node that is not hidraw frees the device and then writes to it, so a path is
// checked here first: an existing character device whose sysfs class is hidraw.
bool IsHidrawNode(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = SystemText(errno);
    return false;
  }
  if (S_ISCHR(st.st_mode)) {
    const std::string subsystem = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                  std::to_string(minor(st.st_rdev)) + "/subsystem";
    if (char* real = realpath(subsystem.c_str(), nullptr)) {
      const bool hidraw = BaseName(real) == "hidraw";
      std::free(real);
      if (hidraw) return true;
    }
  }
  error = "not a HID device (no hidraw node)";
  return false;
}

std::optional<NodeIdentity> IdentityOf(int statResult, const struct stat& st) {
  if (statResult != 0) return std::nullopt;
  NodeIdentity id;
  id.fileSystem = st.st_dev;
  id.inode = st.st_ino;
  id.device = S_ISCHR(st.st_mode) ? st.st_rdev : 0;
  if (S_ISCHR(st.st_mode)) {
    const std::string link =
        "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    if (char* real = realpath(link.c_str(), nullptr)) {
      id.sysfsDevice = real;
      std::free(real);
    }
  }
  return id;
}

class HidapiDevice final : public HidPlatformDevice {
 public:
  HidapiDevice(hid_device* dev, const std::string& path)
      : dev_(dev),
        path_(path),
        watch_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        identity_(watch_ >= 0 ? NodeIdentityOf(watch_) : NodeIdentityOf(path)) {
    const std::string sysfs = ReportDescriptorSysfsPath(path);
    if (sysfs.empty()) {
      lengthsError_ = "no report descriptor for " + path + " (not a hidraw node)";
    } else {
      lengthsOk_ = LoadReportLengths(sysfs, lengths_, lengthsError_);
    }
  }
  ~HidapiDevice() override {
    if (watch_ >= 0) close(watch_);
    hid_close(dev_);
  }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  bool ReportLengths(HidReportLengths& out, std::string& error) override {
    if (!lengthsOk_) {
      error = lengthsError_;
      return false;
    }
    out = lengths_;
    return true;
  }

  int Write(ConstByteSpan report) override {
    if (report.empty()) return Refuse("empty output report");
    ownError_.clear();
    // hidraw takes the report as it stands; for a device without report ids the kernel drops the id byte 0.
    return hid_write(dev_, report.data(), report.size());
  }

  int Read(ByteSpan buf, int timeoutMs) override {
    if (buf.empty()) return Refuse("empty input buffer");
    ownError_.clear();
    // hidapi takes -1 as "wait for ever"; a negative time-out here means "do not wait".
    return hid_read_timeout(dev_, buf.data(), buf.size(), timeoutMs < 0 ? 0 : timeoutMs);
  }

  int GetFeature(ByteSpan buf) override {
    if (buf.empty()) return Refuse("empty feature buffer");
    ownError_.clear();
    return hid_get_feature_report(dev_, buf.data(), buf.size());
  }

  int SetFeature(ConstByteSpan buf) override {
    if (buf.empty()) return Refuse("empty feature report");
    ownError_.clear();
    return hid_send_feature_report(dev_, buf.data(), buf.size());
  }

  int GetInputReport(ByteSpan buf) override {
    if (buf.empty()) return Refuse("empty input report buffer");
    ownError_.clear();
    return hid_get_input_report(dev_, buf.data(), buf.size());
  }

  // Of the node as it was opened; nothing when it could not be asked.
  const std::optional<NodeIdentity>& Identity() const { return identity_; }

  bool Gone() override {
    // Without a descriptor of its own, the node is asked whether it still holds the device that was opened:
    // a node that merely exists may be the restarted reader's.
    if (watch_ < 0) return !identity_ || NodeNoLongerHolds(path_, *identity_);
    // hidraw flags every open file of a removed device with a hang-up and an error. The watch descriptor has
    // a report buffer of its own, so nothing is taken from hidapi's; it is never read.
    pollfd p{watch_, 0, 0};
    int n = 0;
    do {
      n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  std::string ProductString() override {
    wchar_t text[256] = {};
    if (hid_get_product_string(dev_, text, std::size(text)) != 0) return {};
    text[std::size(text) - 1] = L'\0';
    return WideToUtf8(text);
  }

  std::string LastError() override { return ownError_.empty() ? WideToUtf8(hid_error(dev_)) : ownError_; }

 private:
  int Refuse(const char* why) {
    ownError_ = why;
    return -1;
  }

  hid_device* const dev_;
  const std::string path_;
  // A second descriptor on the node, polled (never read) to learn that the device went away: hidapi does not
  // show its own. -1 when it could not be opened; then the node's identity decides.
  const int watch_;
  const std::optional<NodeIdentity> identity_;
  HidReportLengths lengths_;
  bool lengthsOk_ = false;
  std::string lengthsError_;
  std::string ownError_;
};

class HidapiPlatformImpl final : public HidPlatform {
 public:
  HidapiPlatformImpl() : initialised_(hid_init() == 0) {}
  ~HidapiPlatformImpl() override {
    if (initialised_) hid_exit();
  }

  std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
    std::vector<HidDeviceInfo> result;
    // hidapi keeps its last global error in one unguarded variable.
    std::lock_guard lock(globalMutex_);
    hid_device_info* list = hid_enumerate(vendorId, productId);
    std::set<std::string> seen;
    for (const hid_device_info* d = list; d != nullptr; d = d->next) {
      if (d->path == nullptr || !seen.insert(d->path).second) continue;
      HidDeviceInfo info;
      info.path = d->path;
      info.vendorId = d->vendor_id;
      info.productId = d->product_id;
      info.usagePage = d->usage_page;
      info.usage = d->usage;
      info.interfaceNumber = d->interface_number;
      info.product = WideToUtf8(d->product_string);
      info.releaseNumber = d->release_number;
      result.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return result;
  }

  std::unique_ptr<HidPlatformDevice> Open(const std::string& path, std::string& error) override {
    if (!initialised_) {
      error = "the HID library could not be initialised";
      return nullptr;
    }
    if (!IsHidrawNode(path, error)) return nullptr;
    const std::optional<NodeIdentity> before = NodeIdentityOf(path);
    hid_device* dev = nullptr;
    {
      std::lock_guard lock(globalMutex_);
      errno = 0;
      dev = hid_open_path(path.c_str());
      const int e = errno;
      if (dev == nullptr) {
        // The system's own reason ("Permission denied", "No such file or directory") tells the user what to
        // do.
        error = e != 0 ? SystemText(e) : WideToUtf8(hid_error(nullptr));
        return nullptr;
      }
    }
    auto device = std::make_unique<HidapiDevice>(dev, path);
    // The node the device is later judged by must be the one hidapi opened: one that changed in between
    // (unplugged and replaced) would be taken for it.
    if (!before || device->Identity() != before) {
      error = "the device changed while it was being opened; plug it in again";
      return nullptr;
    }
    return device;
  }

 private:
  const bool initialised_;
  std::mutex globalMutex_;
};

std::atomic<HidPlatform*> g_installed{nullptr};

}  // namespace

HidPlatform& HidapiPlatform() {
  static HidapiPlatformImpl platform;
  return platform;
}

HidPlatform& GetHidPlatform() {
  HidPlatform* p = g_installed.load(std::memory_order_acquire);
  return p != nullptr ? *p : HidapiPlatform();
}

void SetHidPlatform(HidPlatform* p) {
  g_installed.store(p, std::memory_order_release);
}

std::optional<NodeIdentity> NodeIdentityOf(const std::string& path) {
  struct stat st {};
  const int r = stat(path.c_str(), &st);
  return IdentityOf(r, st);
}

std::optional<NodeIdentity> NodeIdentityOf(int fd) {
  struct stat st {};
  const int r = fstat(fd, &st);
  return IdentityOf(r, st);
}

bool NodeNoLongerHolds(const std::string& path, const NodeIdentity& opened) {
  const std::optional<NodeIdentity> now = NodeIdentityOf(path);
  return !now || *now != opened;
}

std::string ReportDescriptorSysfsPath(const std::string& devicePath) {
  if (devicePath.empty()) return {};
  // A udev symlink (/dev/reader0 -> hidraw3) names the same node.
  std::string resolved = devicePath;
  if (char* real = realpath(devicePath.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  }
  const std::string name = BaseName(resolved);
  if (IsHidrawName(name)) return "/sys/class/hidraw/" + name + "/device/report_descriptor";
  struct stat st {};
  if (stat(resolved.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    return "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) +
           "/device/report_descriptor";
  }
  return {};
}

bool LoadReportLengths(const std::string& descriptorPath, HidReportLengths& out, std::string& error) {
  const int fd = open(descriptorPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + descriptorPath + ": " + SystemText(errno);
    return false;
  }
  // One byte more than the parser accepts, so that an over-long descriptor is refused rather than cut.
  Bytes bytes(kMaxReportDescriptorSize + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + descriptorPath + ": " + SystemText(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  ReportDescriptorInfo info;
  std::string why;
  if (!ParseReportDescriptor(bytes, info, why)) {
    error = "report descriptor of " + descriptorPath + " refused: " + why;
    return false;
  }
  out = info.lengths;
  return true;
}

std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != L'\0'; ++text) {
    auto c = static_cast<std::uint32_t>(*text);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace readerlink
