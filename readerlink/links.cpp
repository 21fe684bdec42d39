/*
 * Keeps the process-wide table from DevHandle to shared Link behind one mutex, and closes a serial
 * link's descriptor when the last shared owner lets go of it. Lookups match the link's kind as
 * well as its handle, so a HID query on a serial handle finds nothing. Callers copy the shared_ptr
 * out under the table lock, then lock the link's own io mutex, so the table lock is released
 * before any I/O here.
 */
#include "readerlink/links.h"

#include <poll.h>
#include <unistd.h>

#include <map>

#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"

namespace readerlink {

Link::~Link() {
  if (fd >= 0) ::close(fd);
}

namespace {
std::mutex g_tableMutex;
std::map<DevHandle, std::shared_ptr<Link>> g_table;
DevHandle g_next = 1;
}  // namespace

DevHandle RegisterLink(std::shared_ptr<Link> link) {
  std::lock_guard lock(g_tableMutex);
  // The counter starts at 1 and goes up by one for each registration, so a closed handle's number
  // is not handed out again.
  DevHandle h = g_next++;
  g_table.emplace(h, std::move(link));
  return h;
}

std::shared_ptr<Link> FindLink(DevHandle h, LinkKind kind) {
  std::lock_guard lock(g_tableMutex);
  auto it = g_table.find(h);
  if (it == g_table.end() || it->second->kind != kind) return nullptr;
  return it->second;
}

std::optional<LinkKind> LinkKindOf(DevHandle h) {
  std::lock_guard lock(g_tableMutex);
  auto it = g_table.find(h);
  if (it == g_table.end()) return std::nullopt;
  return it->second->kind;
}

std::shared_ptr<Link> UnregisterLink(DevHandle h, LinkKind kind) {
  std::lock_guard lock(g_tableMutex);
  auto it = g_table.find(h);
  if (it == g_table.end() || it->second->kind != kind) return nullptr;
  auto link = std::move(it->second);
  g_table.erase(it);
  return link;
}

ReaderResult CloseLink(DevHandle h) {
  auto kind = LinkKindOf(h);
  if (!kind) return ResultBadParam;
  if (*kind == LinkKind::Hid) return CloseHidDevice(h);
  // The serial close reports 0 on success; any other value becomes ResultFailed.
  return CloseComPort(h) == 0 ? ResultOk : ResultFailed;
}

bool LinkDeviceGone(DevHandle h) {
  if (auto link = FindLink(h, LinkKind::Hid)) {
    std::lock_guard lock(link->io);
    return !link->hid || link->hid->Gone();
  }
  if (auto link = FindLink(h, LinkKind::Serial)) {
    std::lock_guard lock(link->io);
    // Only the hang-up and error flags are asked for: bytes waiting on the line stay there.
    pollfd p{link->fd, 0, 0};
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  // Neither kind matched, so h names no open link.
  return true;
}

}  // namespace readerlink
