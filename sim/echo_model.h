// A minimal reader for transport tests and benchmarks: it takes every CommandFrame (BE16 N, then N bytes) and
// answers with one fixed reply, by default the short success reply 00 02 <command byte> 'Y'.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "sim/reader_model.h"

namespace sim {

class EchoModel : public ReaderModel {
 public:
  // Builds the reply to one request (the whole CommandFrame); an empty reply sends nothing.
  using ReplyFn = std::function<Bytes(const Bytes& request)>;

  EchoModel() = default;
  // Every request gets these bytes as they stand.
  explicit EchoModel(Bytes reply);

  void SetReply(Bytes reply);
  void SetReplyFn(ReplyFn fn);
  // The requests taken so far, each a whole CommandFrame.
  std::vector<Bytes> Requests() const;

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, Host& host) override;

  // The default reply: 00 02 <cmd> 59.
  static Bytes OkReply(std::uint8_t cmd) { return {0x00, 0x02, cmd, 0x59}; }

 private:
  mutable std::mutex mu_;
  ReplyFn fn_;
  std::vector<Bytes> requests_;
};

}  // namespace sim
