/*
 * Simulates a reader that moves from normal firmware into a boot loader. OnHostBytes takes mu_ and
 * hands the pending bytes to the parser for the current mode. The parser returns how many bytes it
 * consumed, with 0 meaning it waits for more, and may build a reply. The fault plan then spoils
 * that reply, and the reply is sent after the lock is released. An accepted update request puts
 * the model in Resetting, and a background thread later resets the carrier and switches to update
 * mode. threadMu_ serializes the start and the join of that thread.
 */
#include "sim/bootloader_model.h"

#include <algorithm>
#include <optional>

namespace sim {

using namespace readerlink;

namespace {

// A CommandFrame longer than this is taken as garbage rather than waited for.
constexpr std::size_t kMaxNormalFrame = 2048;

bool Applies(BootStep planned, BootStep step) {
  // A plan for BootStep::Any covers every step.
  return planned == BootStep::Any || planned == step;
}

}  // namespace

BootloaderModel::BootloaderModel(BootloaderTiming timing, Mode initial) : timing_(timing), mode_(initial) {}

BootloaderModel::~BootloaderModel() {
  // Joins any reset thread before the members it uses are destroyed.
  CancelPendingReset();
}

void BootloaderModel::CancelPendingReset() {
  {
    std::lock_guard lock(mu_);
    // The flag is set under mu_ so that the waiting thread's predicate sees it. A reset already
    // past its wait still runs to the end before the join returns.
    cancelReset_ = true;
  }
  cv_.notify_all();
  std::lock_guard threadLock(threadMu_);
  if (resetThread_.joinable()) resetThread_.join();
}

void BootloaderModel::SetFault(const BootFaultPlan& plan) {
  std::lock_guard lock(mu_);
  plan_ = plan;
}

BootloaderModel::Mode BootloaderModel::CurrentMode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

int BootloaderModel::Resets() const {
  std::lock_guard lock(mu_);
  return resets_;
}

bool BootloaderModel::WaitForReset(int seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Pass the value Resets() gave before the action to wait for the next reset. The result is false
  // if the timeout passes first.
  return cv_.wait_for(lock, timeout, [&] { return resets_ > seen; });
}

Bytes BootloaderModel::ReceivedImage() const {
  std::lock_guard lock(mu_);
  return image_;
}

bool BootloaderModel::Completed() const {
  std::lock_guard lock(mu_);
  return completed_;
}

int BootloaderModel::Refusals() const {
  std::lock_guard lock(mu_);
  return refusals_;
}

OtaStartPacket BootloaderModel::LastStart() const {
  std::lock_guard lock(mu_);
  return start_;
}

std::size_t BootloaderModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  std::optional<Reply> reply;
  bool late = false;
  bool reset = false;
  std::size_t used = 0;
  std::chrono::milliseconds lateBy{0};
  {
    std::lock_guard lock(mu_);
    switch (mode_) {
      case Mode::Resetting:
        return pending.size();  // a rebooting device hears nothing
      case Mode::Normal:
        used = HandleNormal(pending, reply);
        break;
      case Mode::Update:
        used = HandleUpdate(pending, reply);
        break;
    }
    if (reply) {
      Spoil(*reply, late);
      lateBy = plan_.lateBy;
      // This is read after Spoil, because an AnswerNo fault on the update reply sets the mode back
      // to Normal and so no reset follows.
      reset = mode_ == Mode::Resetting;
    }
  }
  if (reply) {
    if (late)
      host.SendAfter(lateBy, std::move(reply->bytes));
    else
      host.Send(std::move(reply->bytes));
  }
  // This comes after the send, so the reply leaves before the reset is scheduled.
  if (reset) ScheduleReset(host);
  return used;
}

std::size_t BootloaderModel::HandleNormal(std::span<const std::uint8_t> pending,
                                          std::optional<Reply>& reply) {
  if (pending.size() < 2) return 0;
  // For example, the bytes 00 06 followed by six bytes form an 8-byte frame.
  const std::size_t n = static_cast<std::size_t>(ReadBe16(pending));
  if (n == 0) return 2;  // padding after a frame
  if (n > kMaxNormalFrame) {
    // The whole oversized run counts as one refusal.
    ++refusals_;
    return pending.size();
  }
  if (pending.size() < n + 2) return 0;
  const auto frame = pending.first(n + 2);
  const Bytes update = OtaUpdateRequest();
  if (std::equal(frame.begin(), frame.end(), update.begin(), update.end())) {
    // A silent fault consumes the frame without a reply and without a mode change.
    if (TakeSilence(BootStep::Update)) return n + 2;
    reply = Reply{OtaUpdateReply(kStatusYes), BootStep::Update, kOtaMinReplyUpdate};
    mode_ = Mode::Resetting;
  } else {
    // The normal firmware's own commands are not this model's business.
    ++refusals_;
    // n is at least 1 here, so frame[2], the command byte, exists and is echoed.
    reply = Reply{Bytes{0x00, 0x02, frame[2], kStatusNo}, BootStep::Any, 4};
  }
  return n + 2;
}

std::size_t BootloaderModel::HandleUpdate(std::span<const std::uint8_t> pending,
                                          std::optional<Reply>& reply) {
  // Zero bytes before a packet are the padding of HID writes.
  std::size_t skip = 0;
  while (skip < pending.size() && pending[skip] == 0) ++skip;
  // This call consumes only the zero run and builds no reply.
  if (skip > 0) return skip;
  if (pending[0] != kOtaPacketHead) {
    ++refusals_;
    return pending.size();  // garbage: the loader drops what it gathered
  }
  if (pending.size() < 2) return 0;
  switch (pending[1]) {
    case kOtaKindStart: {
      auto p = OtaStartPacket::Decode(pending);
      if (!p) return 0;
      // A start packet that does not decode consumes nothing, as if incomplete. A silent fault
      // consumes the packet but leaves the transfer state untouched.
      if (TakeSilence(BootStep::Start)) return kOtaStartPacketSize;
      // A new start packet discards the image and restarts the id count, so a host may begin again
      // at any time in update mode.
      started_ = true;
      start_ = *p;
      lastId_ = 0;
      image_.clear();
      image_.reserve(p->size);
      completed_ = false;
      reply = Reply{OtaStartReply(), BootStep::Start, kOtaMinReplyStart};
      return kOtaStartPacketSize;
    }
    case kOtaKindData: {
      auto n = ReadLE(pending, 4, 2);
      if (!n) return 0;
      // A bad length is refused from the header alone, before the packet has fully arrived, and
      // everything pending is dropped.
      if (*n < 1 || *n > kOtaMaxDataBytes) {
        ++refusals_;
        if (TakeSilence(BootStep::Data)) return pending.size();
        reply = Reply{OtaDataReply(kBootRefusedId), BootStep::Data, kOtaMinReplyData};
        return pending.size();
      }
      auto p = OtaDataPacket::Decode(pending);
      if (!p) return 0;
      if (TakeSilence(BootStep::Data)) return kOtaDataHeaderSize + *n;
      reply = DataPacket(*p);
      // Only the header and the declared length are consumed, so the bytes after them stay for the
      // next call.
      return kOtaDataHeaderSize + *n;
    }
    case kOtaKindEnd: {
      auto p = OtaEndPacket::Decode(pending);
      if (!p) return 0;
      if (TakeSilence(BootStep::End)) return kOtaEndPacketSize;
      reply = EndPacket(*p, pending.first(kOtaEndPacketSize));
      return kOtaEndPacketSize;
    }
    default:
      ++refusals_;
      return pending.size();
  }
}

BootloaderModel::Reply BootloaderModel::DataPacket(const OtaDataPacket& p) {
  const Reply refuse{OtaDataReply(kBootRefusedId), BootStep::Data, kOtaMinReplyData};
  if (!started_) {
    ++refusals_;
    return refuse;
  }
  // A resend of the packet last taken (its reply was lost): acknowledged again if it is the same packet.
  if (p.id == lastId_ && lastId_ > 0) {
    // For example, if lastId_ is 3, the packet began at offset 116. It counts as the same packet
    // only if the image ends exactly with these bytes.
    const std::size_t from = (lastId_ - 1u) * kOtaMaxDataBytes;
    const bool same = image_.size() == from + p.data.size() &&
                      std::equal(p.data.begin(), p.data.end(), image_.begin() + from);
    if (!same) ++refusals_;
    return same ? Reply{OtaDataReply(p.id), BootStep::Data, kOtaMinReplyData} : refuse;
  }
  // Every packet but the last carries 58 bytes; the last the rest of the announced size.
  const std::size_t from = static_cast<std::size_t>(p.id - 1) * kOtaMaxDataBytes;
  // For example, with size 150 and count 3, packets 1 and 2 expect 58 bytes each, and packet 3
  // starts at 116 and expects 34.
  const std::size_t expect =
      p.id < start_.count ? kOtaMaxDataBytes : (start_.size > from ? start_.size - from : 0);
  // Only the id after lastId_ is accepted, within count and with exactly the expected length. A
  // gap or an older id is refused and leaves the image unchanged.
  if (p.id != lastId_ + 1 || p.id > start_.count || p.data.size() != expect) {
    ++refusals_;
    return refuse;
  }
  image_.insert(image_.end(), p.data.begin(), p.data.end());
  lastId_ = p.id;
  return Reply{OtaDataReply(p.id), BootStep::Data, kOtaMinReplyData};
}

BootloaderModel::Reply BootloaderModel::EndPacket(const OtaEndPacket& p, std::span<const std::uint8_t> raw) {
  // For example, with count 3 the end id must be 4, all three data packets must have been taken,
  // and the size must match both the start packet and the image length. The sum must equal
  // OtaByteSum24 over the image.
  const bool ok = started_ && p.id == start_.count + 1u && lastId_ == start_.count && p.size == start_.size &&
                  image_.size() == p.size && p.sum == OtaByteSum24(image_);
  if (ok)
    completed_ = true;
  else
    ++refusals_;
  // The reply echoes the id bytes as they came.
  Bytes r{kOtaReplyHead, kOtaKindEnd, raw[2], raw[3], ok ? kOtaEndAccepted : std::uint8_t{0}};
  return Reply{std::move(r), BootStep::End, kOtaMinReplyEnd};
}

bool BootloaderModel::TakeFault(BootFault fault, BootStep step) {
  // A times value of 0 means the plan is used up. A negative value is never decremented, so -1
  // applies to every matching reply.
  if (plan_.fault != fault || plan_.times == 0 || !Applies(plan_.step, step)) return false;
  if (plan_.times > 0) --plan_.times;
  return true;
}

bool BootloaderModel::TakeSilence(BootStep step) {
  return TakeFault(BootFault::Silent, step);
}

void BootloaderModel::Spoil(Reply& r, bool& late) {
  // Silent is consumed by TakeSilence before any reply exists, so it is skipped here. Any other
  // fault spends one application only when it covers the reply's step.
  if (plan_.fault == BootFault::Silent || !TakeFault(plan_.fault, r.step)) return;
  Bytes& b = r.bytes;
  switch (plan_.fault) {
    case BootFault::None:
      break;
    case BootFault::AnswerNo:
      if (r.step == BootStep::Update) {
        // Byte 3 is the status byte of the update reply.
        b[3] = kStatusNo;
        mode_ = Mode::Normal;
      }
      break;
    case BootFault::Silent:
      break;
    case BootFault::ShortReply:
      // For example, a refusal whose minLen is 4 leaves 3 bytes.
      b.resize(r.minLen - 1);
      break;
    case BootFault::OverLong:
      // The added bytes are filled with 0xEE.
      b.resize(kOverLongReplySize, 0xEE);
      break;
    case BootFault::Late:
      late = true;
      break;
    case BootFault::WrongIdLow:
      if (b.size() > 2 && b[0] == kOtaReplyHead) b[2] ^= 0x01;
      break;
    case BootFault::WrongIdHigh:
      if (b.size() > 3 && b[0] == kOtaReplyHead) b[3] ^= 0x01;
      break;
    case BootFault::WrongKind:
      if (b[0] == kOtaReplyHead)
        b[1] = b[1] == kOtaKindEnd ? std::uint8_t{kOtaKindStart} : static_cast<std::uint8_t>(b[1] + 1);
      break;
    case BootFault::MissingU:
      // Byte 4 is where the end reply carries its acceptance byte.
      if (b.size() > 4 && b[1] == kOtaKindEnd) b[4] = 0;
      break;
  }
}

void BootloaderModel::ScheduleReset(Host& host) {
  std::lock_guard threadLock(threadMu_);
  // A joinable std::thread must not be assigned over, so the earlier reset thread is joined first.
  if (resetThread_.joinable()) resetThread_.join();
  {
    std::lock_guard lock(mu_);
    // This clears a cancellation left over from an earlier CancelPendingReset.
    cancelReset_ = false;
  }
  resetThread_ = std::thread([this, &host] {
    {
      std::unique_lock lock(mu_);
      // The wait returns true only when the reset is cancelled within resetDelay. The mode then
      // stays Resetting.
      if (cv_.wait_for(lock, timing_.resetDelay, [&] { return cancelReset_; })) return;
    }
    // This runs without mu_, so other calls into the model are not blocked by it.
    host.Reset(timing_.offline);
    {
      std::lock_guard lock(mu_);
      // The transfer state restarts, but the image and the last start packet stay until the next
      // start packet. The notify then wakes WaitForReset.
      mode_ = Mode::Update;
      started_ = false;
      lastId_ = 0;
      completed_ = false;
      ++resets_;
    }
    cv_.notify_all();
  });
}

}  // namespace sim
