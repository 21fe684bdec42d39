/*
 * Simulates an MCR reader together with the boot loader it can be switched into. McrModel keeps
 * its settings in state_ under mu_ and serves three paths: HID get-feature reports, HID
 * set-feature commands, and serial queries. Set commands between "SI" and "SO" go through Apply
 * into pending_, which "SO" commits. "FW" sets bootLoader_, and McrBootLoader checks that flag
 * through InBootLoader before answering anything on the serial line. Once answering, the boot
 * loader checks each frame's checksum and appends the data of accepted frames to image_, counting
 * frames and handshakes.
 */
#include "sim/mcr_model.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint8_t kDle = 0x10, kEnq = 0x05, kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;
// Every command set report starts with report id 0x01 and then DLE ENQ STX.
constexpr std::uint8_t kCommandHead[] = {0x01, kDle, kEnq, kStx};
// ESC followed by "CANCEL", seven bytes.
constexpr std::uint8_t kCancel[] = {0x1B, 'C', 'A', 'N', 'C', 'E', 'L'};

}  // namespace

McrModel::McrModel(Layout layout, int reportLength) : layout_(layout), length_(reportLength) {}

McrState McrModel::State() const {
  std::lock_guard lock(mu_);
  return state_;
}
void McrModel::SetState(const McrState& s) {
  std::lock_guard lock(mu_);
  state_ = s;
}
void McrModel::SetSerialNumber(std::string s) {
  std::lock_guard lock(mu_);
  serial_ = std::move(s);
}
void McrModel::SetRawSettingsReport(Bytes raw) {
  std::lock_guard lock(mu_);
  raw_ = std::move(raw);
}
void McrModel::SetSerialFaults(const McrSerialFaults& f) {
  std::lock_guard lock(mu_);
  faults_ = f;
}
std::vector<Bytes> McrModel::SetReports() const {
  std::lock_guard lock(mu_);
  return setReports_;
}
void McrModel::ClearSetReports() {
  std::lock_guard lock(mu_);
  setReports_.clear();
}
void McrModel::SetRefusal(std::function<bool(const Bytes&)> refuse) {
  std::lock_guard lock(mu_);
  refuse_ = std::move(refuse);
}

Bytes McrModel::SettingsReport(const McrState& s, Layout layout, int length) {
  // A length below 1 still gives a 1-byte report. put drops any write past the end, so a short
  // report is simply cut off.
  Bytes r(static_cast<std::size_t>(std::max(length, 1)), 0);
  auto put = [&](std::size_t at, std::uint8_t v) {
    if (at < r.size()) r[at] = v;
  };
  put(0, 0x01);
  const bool zv520 = layout == Layout::Zv520;
  // The Zv520 layout keeps trackMode at byte 1 and globalCr at byte 10, so its start characters
  // move one byte later than in Zv510.
  if (zv520) put(1, static_cast<std::uint8_t>(s.trackMode));
  for (std::size_t i = 0; i < 3; ++i) {
    put(2 + i, s.track[i]);
    put(7 + i, s.cr[i]);
  }
  put(5, s.startCode);
  put(6, s.endCode);
  // Zv520: start characters at 11-13, end characters at 14-16, error flag at 17, code length at 18
  // and code from 19. Zv510 places each of these one byte earlier.
  const std::size_t startAt = zv520 ? 11 : 10, errorAt = startAt + 6;
  if (zv520) put(10, s.globalCr ? 1 : 0);
  for (std::size_t i = 0; i < 3; ++i) {
    put(startAt + i, s.startChar[i]);
    put(startAt + 3 + i, s.endChar[i]);
  }
  put(errorAt, s.errorReport);
  put(errorAt + 1, static_cast<std::uint8_t>(s.errorCode.size()));
  for (std::size_t i = 0; i < s.errorCode.size(); ++i)
    put(errorAt + 2 + i, static_cast<std::uint8_t>(s.errorCode[i]));
  if (!zv520) {
    // Zv510 stores globalCr inverted (0 when on), and reports start position 0xFF while secure.
    put(28, s.globalCr ? 0 : 1);
    put(29, s.secure ? 0xFF : s.startPosition);
    put(30, s.charCount);
  }
  return r;
}

void McrModel::Apply(McrState& s, std::span<const std::uint8_t> c) const {
  // c[0] is the command and c[1] its argument. OnSetFeature requires at least six report bytes, so
  // the span always holds both.
  const std::uint8_t arg = c.size() > 1 ? c[1] : 0;
  switch (c[0]) {
    case 0x07:
      // A track mode outside 1 to 3 becomes 0.
      s.trackMode = arg >= 1 && arg <= 3 ? arg : 0;
      break;
    case 0x01:
      s.startCode = arg == 0x01;
      break;
    case 0x02:
      // The argument is a track bitmask: 0x05 enables tracks 1 and 3. 0x80 turns all three off.
      for (int i = 0; i < 3; ++i) s.track[i] = arg != 0x80 && (arg >> i) & 1;
      break;
    case 0x03:
      // 0xF0 leaves the per-track CR flags unchanged.
      if (arg != 0xF0)
        for (int i = 0; i < 3; ++i) s.cr[i] = (arg >> i) & 1;
      break;
    case 0x04:
      s.endCode = arg == 0x01;
      break;
    case 0x05:
      s.errorReport = arg == 0x01;
      break;
    case 0x0B:
    case 0x0C:
    case 0x0D:
      s.startChar[c[0] - 0x0B] = arg;
      break;
    case 0x08:
    case 0x09:
    case 0x0A:
      s.endChar[c[0] - 0x08] = arg;
      break;
    case 0x0E: {
      // The argument is the code length, clamped to the bytes that follow it. Trailing zero
      // padding of a 32-byte report counts as code bytes.
      const std::size_t n = std::min<std::size_t>(arg, c.size() - 2);
      s.errorCode.assign(c.begin() + 2, c.begin() + 2 + static_cast<std::ptrdiff_t>(n));
      break;
    }
    case 0x0F:
      s.globalCr = arg == 0x01;
      break;
    case 0x10:
      s.secure = arg == 0x01;
      break;
    case 0x11:
      // Zero leaves the stored start position, and likewise the character count below, unchanged.
      s.startPosition = arg == 0 ? s.startPosition : arg;
      break;
    case 0x12:
      s.charCount = arg == 0 ? s.charCount : arg;
      break;
    default:
      break;
  }
}

int McrModel::OnGetFeature(std::span<std::uint8_t> buf) {
  std::lock_guard lock(mu_);
  Bytes report;
  // buf[0] carries the requested report id. A raw report, when set, replaces the encoded state as
  // it stands.
  if (buf[0] == 0x01) {
    report = raw_.empty() ? SettingsReport(state_, layout_, length_) : raw_;
  } else if (buf[0] == 0x0A) {
    if (serial_.empty()) return -1;
    report.assign(10, 0);
    report[0] = 0x0A;
    // The report is the id followed by up to nine serial characters, zero-padded to ten bytes.
    std::copy_n(serial_.begin(), std::min<std::size_t>(serial_.size(), 9), report.begin() + 1);
  } else {
    return -1;
  }
  const std::size_t n = std::min(report.size(), buf.size());
  std::copy_n(report.begin(), n, buf.begin());
  return static_cast<int>(n);
}

int McrModel::OnSetFeature(std::span<const std::uint8_t> buf) {
  std::lock_guard lock(mu_);
  Bytes report(buf.begin(), buf.end());
  // The report is recorded before the refusal callback and before validation, so refused and
  // malformed reports are kept too.
  setReports_.push_back(report);
  if (refuse_ && refuse_(report)) return -1;
  if (report.size() < 6 || !std::equal(std::begin(kCommandHead), std::end(kCommandHead), report.begin()))
    return -1;
  const std::span<const std::uint8_t> command(report.data() + 4, report.size() - 4);
  if (command[0] == 'S' && command[1] == 'I') {
    // "SI" always restarts the session from the live state, dropping edits made since an earlier
    // "SI".
    pending_ = state_;
    setting_ = true;
  } else if (command[0] == 'S' && command[1] == 'O') {
    if (!setting_) return -1;
    state_ = pending_;
    setting_ = false;
  } else if (command[0] == 'F' && command[1] == 'W') {
    // "FW" is accepted in or out of a session. It leaves the settings untouched.
    bootLoader_ = true;
  } else {
    if (!setting_) return -1;  // setting commands count only between SI and SO
    Apply(pending_, command);
  }
  // Success reports the whole buffer length as written.
  return static_cast<int>(buf.size());
}

std::size_t McrModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  // Anything but a whole query (DLE ENQ STX <command> 0xFF) is skipped byte by byte.
  if (pending.empty()) return 0;
  if (pending[0] != kDle) return 1;
  // Five bytes are needed before the rest of the header and the 0xFF terminator can be checked.
  if (pending.size() < 5) return 0;
  if (pending[1] != kEnq || pending[2] != kStx || pending[4] != 0xFF) return 1;
  // The counter rises before the lock and before the ignore fault, so ignored queries are counted
  // too.
  ++serialRequests_;
  std::lock_guard lock(mu_);
  if (faults_.ignoreRequests > 0) {
    --faults_.ignoreRequests;
    return 5;
  }
  std::uint8_t letter;
  Bytes data;
  switch (pending[3]) {
    case 0x10:
      letter = 'V';
      data.assign(versionText.begin(), versionText.end());
      break;
    case 0x11:
      letter = 'E';
      data.assign(state_.errorCode.begin(), state_.errorCode.end());
      break;
    case 0x0F: {
      letter = 'S';
      const McrState& s = state_;
      // With global CR on this byte is 0; otherwise it is a bitmask, so cr {1, 0, 1} gives 0x05.
      std::uint8_t cr = s.globalCr ? 0 : static_cast<std::uint8_t>(s.cr[0] | s.cr[1] << 1 | s.cr[2] << 2);
      data = {static_cast<std::uint8_t>(s.trackMode),
              s.startCode,
              s.endCode,
              s.track[0],
              s.track[1],
              s.track[2],
              s.errorReport,
              0,
              cr,
              s.startChar[0],
              s.startChar[1],
              s.startChar[2],
              s.endChar[0],
              s.endChar[1],
              s.endChar[2]};
      break;
    }
    default:
      // Unknown queries are consumed without an answer.
      return 5;
  }
  // The padding goes in before the sum, so the check byte still matches the longer data. Unlike
  // the iButton reply, this frame has no length byte.
  data.insert(data.end(), faults_.padData, 0x41);
  std::uint8_t sum = 0;
  for (std::uint8_t b : data) sum = static_cast<std::uint8_t>(sum + b);
  if (faults_.badSum) ++sum;
  Bytes reply(static_cast<std::size_t>(faults_.junkBeforeAck), 0x55);
  reply.insert(reply.end(), {kAck, kDle, kStx, faults_.letter ? faults_.letter : letter});
  reply.insert(reply.end(), data.begin(), data.end());
  reply.insert(reply.end(), {sum, kDle, kEtx});
  host.Send(std::move(reply));
  return 5;
}

Bytes McrBootLoader::Image() const {
  std::lock_guard lock(mu_);
  return image_;
}
int McrBootLoader::Frames() const {
  std::lock_guard lock(mu_);
  return frames_;
}
bool McrBootLoader::Complete() const {
  std::lock_guard lock(mu_);
  return complete_;
}
bool McrBootLoader::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}
int McrBootLoader::Handshakes() const {
  std::lock_guard lock(mu_);
  return handshakes_;
}
void McrBootLoader::IgnoreFrames(int n) {
  std::lock_guard lock(mu_);
  ignore_ = n;
}
void McrBootLoader::RefuseFrames(bool refuse) {
  std::lock_guard lock(mu_);
  refuse_ = refuse;
}
void McrBootLoader::RefuseFinalFrame(bool refuse) {
  std::lock_guard lock(mu_);
  refuseFinal_ = refuse;
}
void McrBootLoader::RepeatAckOfFrame(int n) {
  std::lock_guard lock(mu_);
  repeatAckOf_ = n;
}

std::size_t McrBootLoader::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  if (pending.empty()) return 0;
  // Until the reader has taken "FW", every byte is swallowed unanswered.
  if (reader_ && !reader_->InBootLoader()) return pending.size();  // still the reader's firmware: no answer
  std::lock_guard lock(mu_);
  if (pending[0] == 0x1B) {
    // Up to seven bytes are awaited before the cancel text can be compared.
    if (pending.size() < sizeof kCancel) return 0;
    if (!std::equal(std::begin(kCancel), std::end(kCancel), pending.begin())) return 1;
    cancelled_ = true;
    host.Send({kAck});
    return sizeof kCancel;
  }
  if (pending[0] != kDle) return 1;
  if (pending.size() < 2) return 0;
  if (pending[1] == kEnq) {
    ++handshakes_;
    host.Send({kAck});
    return 2;
  }
  if (pending[1] != kStx) return 1;
  // A frame is DLE STX, type 'C' or 'F', 0x01, a 4-byte big-endian length n, 0x1C, n data bytes, a
  // 16-bit big-endian sum, DLE ETX: 13 + n bytes in all.
  if (pending.size() < 9) return 0;
  const std::size_t n = std::size_t{pending[4]} << 24 | std::size_t{pending[5]} << 16 |
                        std::size_t{pending[6]} << 8 | pending[7];
  if (n == 0 || n > 1024 || pending[3] != 0x01 || pending[8] != 0x1C ||
      (pending[2] != 'C' && pending[2] != 'F')) {
    host.Send({kNak});
    return pending.size();  // no telling where this frame ends: drop what came
  }
  if (pending.size() < 13 + n) return 0;
  std::uint16_t sum = 0;
  // For four data bytes 0x10, 0x20, 0x30, 0x40 the sum is 0x00A0, sent as 0x00 then 0xA0. Overflow
  // wraps at 16 bits.
  for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint16_t>(sum + pending[9 + i]);
  const bool good = pending[9 + n] == (sum >> 8) && pending[10 + n] == (sum & 0xFF) &&
                    pending[11 + n] == kDle && pending[12 + n] == kEtx;
  // Ignored frames are swallowed before the checksum verdict, so a bad frame is also consumed
  // silently.
  if (ignore_ > 0) {
    --ignore_;
    return 13 + n;
  }
  const bool final = pending[2] == 'F';
  if (!good || refuse_ || (final && refuseFinal_)) {
    host.Send({kNak});
    return 13 + n;
  }
  // Only accepted frames add to the image, so a NAKed frame resent by the host is not duplicated.
  image_.insert(image_.end(), pending.begin() + 9, pending.begin() + 9 + static_cast<std::ptrdiff_t>(n));
  ++frames_;
  if (final) complete_ = true;
  // Frames are counted from 1, so repeatAckOf_ 0 never matches.
  host.Send(frames_ == repeatAckOf_ ? Bytes{kAck, kAck} : Bytes{kAck});
  return 13 + n;
}

}  // namespace sim
