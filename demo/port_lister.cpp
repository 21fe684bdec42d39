#include "demo/port_lister.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QSerialPortInfo>

namespace {

PortLister* g_lister = nullptr;

}  // namespace

std::vector<SerialPortEntry> SystemPortLister::List() {
  std::vector<SerialPortEntry> out;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SerialPortEntry e;
    e.path = info.systemLocation();
    e.friendlyName = info.description();
    out.push_back(e);
  }
  return out;
}

PortLister& GetPortLister() {
  static SystemPortLister system;
  return g_lister ? *g_lister : system;
}

void SetPortLister(PortLister* l) {
  g_lister = l;
}

bool PortIsFree(const QString& path, int* openError) {
  if (openError) *openError = 0;
  const QByteArray p = QFile::encodeName(path);
  if (p.isEmpty()) return false;
  // O_NONBLOCK: a port without carrier must not hang the search. An exclusive claim by another program
  // (TIOCEXCL) makes the open fail with EBUSY; our own programs also hold a lock on the port.
  const int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (openError) *openError = errno;
    return false;
  }
  const bool ok = ::isatty(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // also drops the lock
  return ok;
}

QString PortItemText(const SerialPortEntry& port) {
  if (port.friendlyName.isEmpty()) return port.path;
  return port.friendlyName + QStringLiteral(" (") + port.path + QLatin1Char(')');
}

QString PortPathFromText(const QString& text) {
  const qsizetype open = text.lastIndexOf(QLatin1Char('('));
  if (open >= 0) {
    const qsizetype close = text.indexOf(QLatin1Char(')'), open + 1);
    if (close > open) return text.mid(open + 1, close - open - 1);
  }
  return text.trimmed();
}
