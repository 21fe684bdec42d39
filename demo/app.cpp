/*
 * Chooses the user-interface language at start-up. The id comes from a 2-byte file when that file
 * can be read, otherwise from the system default, which is a replaceable source or the system
 * locale's table. MapLangId narrows it to a supported id. Only the Chinese id installs
 * translators: every embedded file with the Chinese suffix is loaded. The replaceable source is
 * shared under a mutex, and the translators live in the app object.
 */
#include "demo/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <cerrno>
#include <mutex>

#include "readerlink/log.h"

const char VersionText[] = "MSR-V5.10";

namespace {

std::mutex g_sourceMutex;
std::function<std::uint16_t()> g_systemSource;

}  // namespace

std::optional<std::uint16_t> ReadLanguageFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (readerlink::IsNonRegularFile(native.constData())) return std::nullopt;
  // Non-blocking and checked again after the open: the name may have been replaced in between.
  const int fd = open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::uint8_t bytes[2] = {0xFF, 0xFF};
  ssize_t got = -1;
  // fstat checks the object actually opened, so a name swapped after the first check still counts
  // as absent: got stays -1.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      got = read(fd, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
  }
  close(fd);
  if (got < 0) return std::nullopt;
  // Low byte first: bytes {0x04, 0x08} give 0x0804.
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool WriteLanguageFile(const QString& path, std::uint16_t langId, QString* error) {
  if (readerlink::IsNonRegularFile(QFile::encodeName(path).constData())) {
    if (error) *error = QCoreApplication::translate("COstrelDemoDlg", "it is not a regular file");
    return false;
  }
  QFile f(path);
  // Same byte order ReadLanguageFile expects: 0x0409 is written as 0x09, 0x04.
  const char bytes[2] = {static_cast<char>(langId & 0xFF), static_cast<char>(langId >> 8)};
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes, 2) != 2 || !f.flush()) {
    if (error) *error = f.errorString();
    return false;
  }
  return true;
}

std::uint16_t LangIdFromLocale(const QLocale& locale) {
  struct Row {
    QLocale::Language language;
    QLocale::Territory territory;  // AnyTerritory: every territory
    std::uint16_t id;
  };
  // The first matching row wins, so each language's territory rows come before its AnyTerritory
  // row. Chinese in Taiwan gives 0x0404; Chinese in any unlisted territory gives 0x0804.
  static const Row kRows[] = {
      {QLocale::Chinese, QLocale::China, 0x0804},         {QLocale::Chinese, QLocale::Singapore, 0x1004},
      {QLocale::Chinese, QLocale::Taiwan, 0x0404},        {QLocale::Chinese, QLocale::HongKong, 0x0C04},
      {QLocale::Chinese, QLocale::Macau, 0x1404},         {QLocale::Chinese, QLocale::AnyTerritory, 0x0804},
      {QLocale::Czech, QLocale::AnyTerritory, 0x0405},    {QLocale::French, QLocale::AnyTerritory, 0x040C},
      {QLocale::Spanish, QLocale::AnyTerritory, 0x0C0A},  {QLocale::German, QLocale::AnyTerritory, 0x0407},
      {QLocale::English, QLocale::UnitedKingdom, 0x0809}, {QLocale::English, QLocale::AnyTerritory, 0x0409},
  };
  for (const Row& r : kRows) {
    if (locale.language() == r.language &&
        (r.territory == QLocale::AnyTerritory || locale.territory() == r.territory))
      return r.id;
  }
  return kLangIdEnglish;
}

std::uint16_t SystemDefaultLangId() {
  std::function<std::uint16_t()> source;
  {
    std::lock_guard lock(g_sourceMutex);
    // The source is copied under the lock and called outside it, so a source that calls
    // SetSystemLangIdSource cannot deadlock.
    source = g_systemSource;
  }
  return source ? source() : LangIdFromLocale(QLocale::system());
}

void SetSystemLangIdSource(std::function<std::uint16_t()> source) {
  std::lock_guard lock(g_sourceMutex);
  g_systemSource = std::move(source);
}

std::uint16_t MapLangId(std::uint16_t langId) {
  // Example: 3076 gives 1028, while 0x1004 (4100) falls to the default 1033.
  switch (langId) {
    case 2052:
    case 1029:
    case 1033:
    case 1036:
      return langId;
    case 3076:
      return 1028;
    case 3082:
      return 1034;
    default:
      return 1033;
  }
}

std::uint16_t StartupLangId(const QString& languageFile) {
  return ReadLanguageFile(languageFile).value_or(SystemDefaultLangId());
}

bool UsesChineseTexts(std::uint16_t mappedLangId) {
  return mappedLangId == kLangIdChinese;
}

std::uint16_t COstrelDemoApp::InitLanguage() {
  const std::uint16_t mapped = MapLangId(StartupLangId(QString::fromLatin1(kLanguageFileName)));
  InstallTexts(mapped);
  return mapped;
}

bool COstrelDemoApp::InstallTexts(std::uint16_t mappedLangId) {
  // Earlier translators are removed and destroyed first, so calling again switches the language
  // instead of stacking texts.
  for (auto& t : translators_) QCoreApplication::removeTranslator(t.get());
  translators_.clear();
  // No translator is installed, so tr() returns the untranslated text.
  if (!UsesChineseTexts(mappedLangId)) return true;
  const QString suffix = QString::fromLatin1(kChineseTranslationSuffix);
  const QStringList files =
      QDir(QString::fromLatin1(kChineseTranslationDir)).entryList(QDir::Files, QDir::Name);
  bool mainLoaded = false;
  for (const QString& name : files) {
    if (!name.endsWith(suffix)) continue;
    auto t = std::make_unique<QTranslator>();
    const QString path = QString::fromLatin1(kChineseTranslationDir) + QLatin1Char('/') + name;
    // A file that fails to load or install is dropped and not kept.
    if (!t->load(path) || !QCoreApplication::installTranslator(t.get())) continue;
    // The result is true only when the main window's own file loaded; failed page files do not
    // change it.
    mainLoaded = mainLoaded || path == QString::fromLatin1(kChineseTranslation);
    translators_.push_back(std::move(t));
  }
  return mainLoaded;
}
