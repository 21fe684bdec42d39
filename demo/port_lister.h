// Serial port discovery. Ports are device paths; the lister gives each with the adapter's name where the
// system knows one. Tests and --simulate install their own lister.
#pragma once

#include <QString>
#include <vector>

struct SerialPortEntry {
  QString path;          // /dev/ttyUSB0
  QString friendlyName;  // "FT232R USB UART"; may be empty
};

class PortLister {
 public:
  virtual ~PortLister() = default;
  virtual std::vector<SerialPortEntry> List() = 0;
};

// The system's ports (ttyUSB, ttyACM and serial ports with a driver behind them).
class SystemPortLister : public PortLister {
 public:
  std::vector<SerialPortEntry> List() override;
};

// A fixed list.
class FixedPortLister : public PortLister {
 public:
  explicit FixedPortLister(std::vector<SerialPortEntry> ports = {}) : ports(std::move(ports)) {}
  std::vector<SerialPortEntry> List() override { return ports; }
  std::vector<SerialPortEntry> ports;
};

PortLister& GetPortLister();
// Installs l (not owned); nullptr restores the system lister.
void SetPortLister(PortLister* l);

class ScopedPortLister {
 public:
  explicit ScopedPortLister(PortLister& l) { SetPortLister(&l); }
  ~ScopedPortLister() { SetPortLister(nullptr); }
  ScopedPortLister(const ScopedPortLister&) = delete;
  ScopedPortLister& operator=(const ScopedPortLister&) = delete;
};

// True when the port exists and nobody holds it: it opens, and neither our lock nor another program's
// exclusive claim stands in the way. The port is closed again at once and its settings are left alone. When
// the open itself fails, *openError (if given) gets the system's error number, else 0.
bool PortIsFree(const QString& path, int* openError = nullptr);

// The text of a port list item: "name (path)", or the path alone.
QString PortItemText(const SerialPortEntry& port);
// The device path in an item text: what stands between the last "(" and the ")" after it, else the whole
// text.
QString PortPathFromText(const QString& text);
