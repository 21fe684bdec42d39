#include "setup/jw_link.h"

#include <algorithm>

#include "readerlink/device_ids.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "setup/jw_report.h"

namespace jw {

namespace {

using readerlink::DevHandle;

// A reader that keeps sending cannot hold the drain forever: hidraw queues at most 64 reports.
constexpr int kMaxDrainReports = 256;

std::shared_ptr<readerlink::Link> OpenLink(DevHandle h) {
  if (readerlink::IsNoDevice(h)) return nullptr;
  return readerlink::FindLink(h, readerlink::LinkKind::Hid);
}

}  // namespace

ReaderSearch FindReader() {
  ReaderSearch search;
  readerlink::OpenedReader opened = readerlink::OpenFirstReaderInterface(
      readerlink::ReaderIdsOf(readerlink::ReaderFamily::Jw), readerlink::ReaderProtocol::Jw);
  search.refused = std::move(opened.refused);
  if (!readerlink::IsNoDevice(opened.handle))
    search.reader = FoundReader{opened.handle, opened.info.releaseNumber};
  return search;
}

bool ReportLengths(DevHandle h, int& inputLength, int& outputLength) {
  int in = 0, out = 0;
  if (readerlink::IsNoDevice(h) || !readerlink::HidGetReportLengths(h, &in, &out, nullptr)) return false;
  // A reply report must at least carry its report id and one byte.
  if (in < 2 || out < 1) return false;
  inputLength = in;
  outputLength = out;
  return true;
}

bool SendReport(DevHandle h, readerlink::ConstByteSpan report) {
  auto link = OpenLink(h);
  if (!link || report.empty()) return false;
  std::lock_guard lock(link->io);
  if (!link->hid) return false;
  readerlink::Bytes stale(kReplyBufferSize);
  for (int i = 0; i < kMaxDrainReports && link->hid->Read(stale, 0) > 0; ++i) {
  }
  return link->hid->Write(report) == static_cast<int>(report.size());
}

int ReceiveReport(DevHandle h, readerlink::ByteSpan reply, int inputLength, int waitMs) {
  auto link = OpenLink(h);
  if (!link || reply.size() < 2 || inputLength < 2) return -1;
  std::lock_guard lock(link->io);
  if (!link->hid) return -1;
  // The reader uses no report ids, so its reports come without the id byte: it goes in front, and the
  // offsets of the reply stay those of the whole report.
  const std::size_t payload = std::min(static_cast<std::size_t>(inputLength - 1), reply.size() - 1);
  std::fill(reply.begin(), reply.end(), 0);
  const int n = link->hid->Read(reply.subspan(1, payload), std::max(waitMs, 1));
  if (n <= 0) return n;
  return static_cast<int>(std::min(static_cast<std::size_t>(n), payload)) + 1;
}

}  // namespace jw
