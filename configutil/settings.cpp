#include "configutil/settings.h"

#include <QFile>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>

#include "readerlink/log.h"

namespace {

constexpr char kOrganization[] = "tolvane";
constexpr char kApplication[] = "tolvane";

// Every file QSettings reads for us: the application's and the organisation's file in the user's folder and
// in each system folder.
bool SettingsFilesAreRegular() {
  QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  dirs << QLibraryInfo::path(QLibraryInfo::SettingsPath);
  const QString org = QString::fromLatin1(kOrganization);
  for (const QString& dir : dirs) {
    for (const QString& name : {org + QLatin1Char('/') + QString::fromLatin1(kApplication), org}) {
      const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".ini");
      if (readerlink::IsNonRegularFile(QFile::encodeName(path).constData())) return false;
    }
  }
  return true;
}

}  // namespace

QString SettingValue(const QString& key, const QString& fallback) {
  if (!SettingsFilesAreRegular()) return fallback;
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kOrganization),
                     QString::fromLatin1(kApplication));
  return settings.value(key, fallback).toString();
}
