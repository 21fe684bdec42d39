/*
 * Simulates an iButton reader that takes requests over a serial line or in HID feature reports.
 * OnHostBytes and OnSetFeature both cut one request with RequestLength and pass it, under mu_, to
 * Handle. Handle records the request, applies the configured faults, then dispatches by
 * generation, building answers through Reply. The current generation edits a copy (pending_)
 * between 0xC6 and 0xC7 and commits it at 0xC7. The earlier generation writes state_ directly.
 * OnGetFeature reads state_ back as the fixed 32-byte report from HidConfigReport.
 */
#include "sim/mcr_ibutton_model.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

constexpr std::uint8_t kDle = 0x10, kEnq = 0x05, kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;
constexpr std::uint8_t kOn = 0x01, kOff = 0xFF, kEmpty = 0xEE;
constexpr std::size_t kHidReportLength = 32;

// These are the prefix, suffix and removal-text commands of both generations (0xC9/0xCA/0xCC
// current, 0x17/0x18/0x1A earlier). Their byte 4 is a text length unless it is 0xFF (off) or 0xEE
// (on, empty).
bool TakesText(std::uint8_t command) {
  switch (command) {
    case 0xC9:
    case 0xCA:
    case 0xCC:
    case 0x17:
    case 0x18:
    case 0x1A:
      return true;
    default:
      return false;
  }
}

// A text setting's argument: off (false), or on with its text (empty for 0xEE).
bool TextArgument(const Bytes& request, Bytes& text) {
  // RequestLength has already cut the request to 5 + length bytes, so bytes 5 to the end are
  // exactly the text. For example, {DLE, ENQ, STX, 0xC9, 3, 'A', 'B', 'C'} yields "ABC" and true.
  const std::uint8_t arg = request[4];
  text.clear();
  if (arg == kOff) return false;
  if (arg != kEmpty) text.assign(request.begin() + 5, request.end());
  return true;
}

}  // namespace

McrIButtonModel::McrIButtonModel(Generation generation) : generation_(generation) {}

McrIButtonState McrIButtonModel::State() const {
  std::lock_guard lock(mu_);
  return state_;
}

void McrIButtonModel::SetState(const McrIButtonState& s) {
  std::lock_guard lock(mu_);
  state_ = s;
}

void McrIButtonModel::SetFaults(const McrIButtonFaults& f) {
  std::lock_guard lock(mu_);
  faults_ = f;
}

void McrIButtonModel::SetVersionText(std::string text) {
  std::lock_guard lock(mu_);
  versionText_ = std::move(text);
}

void McrIButtonModel::SetHidRefuseConfig(bool refuse) {
  std::lock_guard lock(mu_);
  hidRefuseConfig_ = refuse;
}

std::vector<Bytes> McrIButtonModel::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void McrIButtonModel::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

bool McrIButtonModel::InSetting() const {
  std::lock_guard lock(mu_);
  return setting_;
}

// The header is not checked here; callers do that. For a text command whose byte 4 is 3, eight
// bytes are needed, so seven pending bytes give 0. Every other request is five bytes.
std::size_t McrIButtonModel::RequestLength(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 5) return 0;
  if (TakesText(bytes[3]) && bytes[4] != kOff && bytes[4] != kEmpty) {
    const std::size_t n = 5u + bytes[4];
    return bytes.size() >= n ? n : 0;
  }
  return 5;
}

std::size_t McrIButtonModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  // Anything before a request's DLE ENQ STX is line noise.
  if (pending.empty()) return 0;
  // Each header byte is tested only once it has arrived, so a partial DLE ENQ stays pending
  // instead of being dropped.
  if (pending[0] != kDle) return 1;
  if (pending.size() >= 2 && pending[1] != kEnq) return 1;
  if (pending.size() >= 3 && pending[2] != kStx) return 1;
  const std::size_t n = RequestLength(pending);
  if (n == 0) return 0;
  Bytes answer;
  {
    std::lock_guard lock(mu_);
    answer = Handle(Bytes(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  // The host is called after the lock is released. An empty answer (an ignored or silent request)
  // sends nothing, but its bytes are still consumed.
  if (!answer.empty()) host.Send(std::move(answer));
  return n;
}

// Report id 0x01 is followed by the same DLE ENQ STX framing as on the serial line. An incomplete
// request fails at once, because over HID there is no later data to wait for.
int McrIButtonModel::OnSetFeature(std::span<const std::uint8_t> buf) {
  if (buf.size() < 2 || buf[0] != 0x01) return -1;
  const auto body = buf.subspan(1);
  if (body.size() < 3 || body[0] != kDle || body[1] != kEnq || body[2] != kStx) return -1;
  const std::size_t n = RequestLength(body);
  if (n == 0) return -1;
  std::lock_guard lock(mu_);
  const Bytes answer = Handle(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n)));
  // Over HID nothing comes back; a refusal shows as a failed report.
  if (!answer.empty() && std::find(answer.begin(), answer.end(), kNak) != answer.end() &&
      std::find(answer.begin(), answer.end(), kAck) == answer.end())
    return -1;
  // Success reports the whole buffer as taken, including any padding past the request.
  return static_cast<int>(buf.size());
}

int McrIButtonModel::OnGetFeature(std::span<std::uint8_t> buf) {
  if (buf.empty() || buf[0] != 0x01) return -1;
  std::lock_guard lock(mu_);
  if (hidRefuseConfig_) return -1;
  const Bytes report = HidConfigReport(state_);
  // The report is cut to the caller's buffer size.
  const std::size_t n = std::min(report.size(), buf.size());
  std::copy_n(report.begin(), n, buf.begin());
  return static_cast<int>(n);
}

// Bytes 2 to 4 are 0xFF when on, but prefix, suffix and user removal text are inverted (0x00 when
// on). The texts are cut to 5, 5 and 10 bytes at offsets 9, 15 and 21, so bytes 1, 8, 14, 20 and
// 31 stay zero.
Bytes McrIButtonModel::HidConfigReport(const McrIButtonState& s) {
  Bytes r(kHidReportLength, 0);
  r[0] = 0x01;
  r[2] = s.enabled ? 0xFF : 0x00;
  r[3] = s.removalOn ? 0xFF : 0x00;
  r[4] = s.cr ? 0xFF : 0x00;
  r[5] = s.prefixOn ? 0x00 : 0xFF;
  r[6] = s.suffixOn ? 0x00 : 0xFF;
  r[7] = s.removalUser ? 0x00 : 0xFF;
  std::copy_n(s.prefix.begin(), std::min<std::size_t>(s.prefix.size(), 5), r.begin() + 9);
  std::copy_n(s.suffix.begin(), std::min<std::size_t>(s.suffix.size(), 5), r.begin() + 15);
  std::copy_n(s.removal.begin(), std::min<std::size_t>(s.removal.size(), 10), r.begin() + 21);
  return r;
}

// A negative junk count is clamped to none.
Bytes McrIButtonModel::Reply(std::uint8_t letter, const Bytes& data, bool lengthByte) const {
  Bytes r(static_cast<std::size_t>(std::max(faults_.junkBeforeAck, 0)), 0x55);
  r.insert(r.end(), {kAck, kDle, kStx, faults_.letter ? faults_.letter : letter});
  if (lengthByte) {
    // The current generation counts one byte more than the data. The 16-byte default version text
    // therefore gets length 17 there and 16 in the earlier one, before lengthDelta is added.
    const int counted = static_cast<int>(data.size()) + (generation_ == Generation::Current ? 1 : 0);
    r.push_back(static_cast<std::uint8_t>(counted + faults_.lengthDelta));
  }
  // The check byte is the 8-bit sum of the data only: the letter and the length byte are not
  // included.
  std::uint8_t sum = 0;
  for (std::uint8_t b : data) sum = static_cast<std::uint8_t>(sum + b);
  r.insert(r.end(), data.begin(), data.end());
  r.push_back(static_cast<std::uint8_t>(sum + (faults_.badSum ? 1 : 0)));
  r.insert(r.end(), {kDle, kEtx});
  return r;
}

Bytes McrIButtonModel::Handle(const Bytes& request) {
  // The request is recorded before any fault applies, so ignored and silenced requests still show
  // in Requests.
  requests_.push_back(request);
  if (faults_.ignoreRequests > 0) {
    --faults_.ignoreRequests;
    return {};
  }
  const std::uint8_t command = request[3];
  if (std::find(faults_.silentFor.begin(), faults_.silentFor.end(), command) != faults_.silentFor.end())
    return {};
  const Bytes ack = {kAck}, nak = {kNak};
  const bool current = generation_ == Generation::Current;
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  Bytes t;

  if (current) {
    McrIButtonState& p = pending_;
    switch (command) {
      // 0xAA is answered with a bare ACK and no frame.
      case 0xAA:
        return ack;
      case 0x65:
        return Reply('V', text(versionText_), true);
      case 0x67:
        // In this reply the prefix, suffix and user-removal bytes are 0 when on and 1 when off.
        // Enabled is sent as 0x01 or 0.
        return Reply('D',
                     {state_.enabled ? kOn : std::uint8_t{0}, std::uint8_t(state_.prefixOn ? 0 : 1),
                      std::uint8_t(state_.suffixOn ? 0 : 1), std::uint8_t(state_.removalOn ? 1 : 0),
                      std::uint8_t(state_.removalUser ? 0 : 1), std::uint8_t(state_.cr ? 1 : 0),
                      std::uint8_t(state_.ascii ? 1 : 0)},
                     true);
      case 0x68:
        return Reply('P', state_.prefix, true);
      case 0x69:
        return Reply('Q', state_.suffix, true);
      case 0x6A:
        return Reply('R', state_.removal, true);
      case 0xC6:
        if (faults_.refuseSettings) return nak;
        // Edits start from a copy of the live state, so commands not sent keep their current
        // values.
        setting_ = true;
        pending_ = state_;
        return ack;
      case 0xC7:
        // A closing 0xC7 without an opening 0xC6 is refused and changes nothing.
        if (faults_.refuseSettings || !setting_) return nak;
        setting_ = false;
        state_ = pending_;
        return ack;
      default:
        break;
    }
    // Setting commands are accepted only inside a session. Any other command falls through to a
    // NAK.
    if (command < 0xC8 || command > 0xCE || !setting_ || faults_.refuseSettings) return nak;
    // Only 0x01 means on; any other byte, 0xFF included, turns the flag off.
    const bool on = request[4] == kOn;
    switch (command) {
      case 0xC8:
        p.enabled = on;
        break;
      case 0xC9:
        // The flag takes TextArgument's result. Off keeps the old text, and 0xEE turns the flag on
        // with an empty text.
        if ((p.prefixOn = TextArgument(request, t))) p.prefix = t;
        break;
      case 0xCA:
        if ((p.suffixOn = TextArgument(request, t))) p.suffix = t;
        break;
      case 0xCB:
        p.removalOn = on;
        break;
      case 0xCC:
        if ((p.removalUser = TextArgument(request, t))) p.removal = t;
        break;
      case 0xCD:
        p.cr = on;
        break;
      case 0xCE:
        p.ascii = on;
        break;
    }
    return ack;
  }

  // The earlier generation has no session: its setting commands change state_ at once.
  McrIButtonState& s = state_;
  switch (command) {
    case 0x10:
      return Reply('V', text(versionText_), false);
    case 0x12:
      // Six bytes without the ascii flag, and no length byte, unlike the current generation's
      // seven.
      return Reply('D',
                   {std::uint8_t(s.enabled ? 1 : 0), std::uint8_t(s.prefixOn ? 0 : 1),
                    std::uint8_t(s.suffixOn ? 0 : 1), std::uint8_t(s.removalOn ? 1 : 0),
                    std::uint8_t(s.removalUser ? 0 : 1), std::uint8_t(s.cr ? 1 : 0)},
                   false);
    case 0x13:
      // The prefix, suffix and removal texts carry a length byte in both generations.
      return Reply('P', s.prefix, true);
    case 0x14:
      return Reply('Q', s.suffix, true);
    case 0x15:
      return Reply('R', s.removal, true);
    default:
      break;
  }
  // Only 0x16 to 0x1B are settings here; anything else, or any setting while refuseSettings is
  // set, gets a NAK.
  if (command < 0x16 || command > 0x1B || faults_.refuseSettings) return nak;
  const bool on = request[4] == kOn;
  switch (command) {
    case 0x16:
      s.enabled = on;
      break;
    case 0x17:
      if ((s.prefixOn = TextArgument(request, t))) s.prefix = t;
      break;
    case 0x18:
      if ((s.suffixOn = TextArgument(request, t))) s.suffix = t;
      break;
    case 0x19:
      s.removalOn = on;
      break;
    case 0x1A:
      if ((s.removalUser = TextArgument(request, t))) s.removal = t;
      break;
    case 0x1B:
      s.cr = on;
      break;
  }
  return ack;
}

}  // namespace sim
