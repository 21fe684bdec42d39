/*
 * Splits the pending bytes into length-prefixed frames and logs each one. It then sends what the
 * current reply function builds, or the default success reply when no function is set. The
 * function is copied under the lock and called outside it.
 */
#include "sim/echo_model.h"

namespace sim {

EchoModel::EchoModel(Bytes reply) {
  SetReply(std::move(reply));
}

void EchoModel::SetReply(Bytes reply) {
  SetReplyFn([reply = std::move(reply)](const Bytes&) { return reply; });
}

void EchoModel::SetReplyFn(ReplyFn fn) {
  std::lock_guard lock(mu_);
  fn_ = std::move(fn);
}

std::vector<Bytes> EchoModel::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t EchoModel::OnHostBytes(std::span<const std::uint8_t> pending, Host& host) {
  if (pending.size() < 2) return 0;
  // For example, 00 03 41 42 43 is a 5-byte frame.
  const std::size_t n = (std::size_t{pending[0]} << 8) | pending[1];
  // A count of 0 is no request: zero padding that reached the model on its own.
  if (n == 0) return pending.size();
  if (pending.size() < n + 2) return 0;
  Bytes request(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n + 2));
  ReplyFn fn;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    fn = fn_;
  }
  // A default-constructed model has no function and so answers each request with OkReply.
  Bytes reply = fn ? fn(request) : OkReply(request[2]);
  if (!reply.empty()) host.Send(std::move(reply));
  return n + 2;
}

}  // namespace sim
