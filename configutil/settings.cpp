#include "configutil/settings.h"

#include <QFile>
#include <QSettings>
#include <string>

#include "readerlink/log.h"
#include "readerlink/reader_ids_conf.h"

namespace {

// Only these files, and no file QSettings would add of its own (the organisation's tolvane.ini beside the
// folder, or a system folder other than the ones named): what is read is what the README names.
constexpr char kSettingsFile[] = "/tolvane/tolvane.ini";

}  // namespace

QString SettingValue(const QString& key, const QString& fallback) {
  const std::vector<std::string> paths = readerlink::ConfigFilePaths(kSettingsFile);
  // Qt would block in open() on a FIFO or a device for good.
  for (const std::string& path : paths)
    if (readerlink::IsNonRegularFile(path.c_str())) return fallback;
  for (const std::string& path : paths) {
    const QSettings settings(QFile::decodeName(path.c_str()), QSettings::IniFormat);
    if (settings.contains(key)) return settings.value(key).toString();
  }
  return fallback;
}
