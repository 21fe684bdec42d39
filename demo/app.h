// Tesmar Demo's start-up: the version text, the user-interface language from "Language.ini" or the system
// default, and the translation that goes with it.
#pragma once

#include <QString>
#include <QTranslator>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocale;

// The main window's title.
extern const char VersionText[];

// The 2-byte language file, read from and written to the current directory by its bare name.
inline constexpr char kLanguageFileName[] = "Language.ini";
inline constexpr std::uint16_t kLangIdChinese = 0x0804;  // 2052
inline constexpr std::uint16_t kLangIdEnglish = 0x0409;  // 1033

// The language id stored in a language file. Bytes that a short file lacks stay 0xFF (an empty file gives
// 0xFFFF, a 1-byte file 0xFF00 | byte). No value when the file does not exist, cannot be read (no permission)
// or is no regular file (a directory, FIFO or device of that name): such a file counts as absent, and reading
// never blocks.
std::optional<std::uint16_t> ReadLanguageFile(const QString& path);
// Writes the two bytes, least significant first. False (with a reason) when the file cannot be written or the
// name is taken by something other than a regular file.
bool WriteLanguageFile(const QString& path, std::uint16_t langId, QString* error = nullptr);

// The language id of a locale (zh_CN 2052, en_US 1033, zh_HK 3076, ...; 1033 for what the table lacks).
std::uint16_t LangIdFromLocale(const QLocale& locale);
// The system's default language id. Tests replace the source; null restores the system locale.
std::uint16_t SystemDefaultLangId();
void SetSystemLangIdSource(std::function<std::uint16_t()> source);

// The language set for a language id read: 2052, 1029, 1033 and 1036 stay, 3076 gives 1028, 3082 gives 1034,
// every other value 1033.
std::uint16_t MapLangId(std::uint16_t langId);
// The language id start-up uses: the file's when it can be read, else the system default.
std::uint16_t StartupLangId(const QString& languageFile);
// Only Simplified Chinese has texts of its own; every other language shows the English texts.
bool UsesChineseTexts(std::uint16_t mappedLangId);

// The application object: chooses the language once and keeps the translator for the whole run.
class COstrelDemoApp {
 public:
  // Reads the language file of the current directory and installs the matching translation. Returns the
  // mapped language id.
  std::uint16_t InitLanguage();
  // Installs the Simplified Chinese texts when mappedLangId asks for them; false when they could not be
  // loaded.
  bool InstallTexts(std::uint16_t mappedLangId);

 private:
  // One translator per embedded Chinese file (each page keeps its own); they must outlive every tr() call.
  std::vector<std::unique_ptr<QTranslator>> translators_;
};

// Resource path of the embedded Simplified Chinese texts of the main window; the pages' files lie beside it
// and end in kChineseTranslationSuffix.
inline constexpr char kChineseTranslation[] = ":/i18n/tesmar_zh_CN.qm";
inline constexpr char kChineseTranslationDir[] = ":/i18n";
inline constexpr char kChineseTranslationSuffix[] = "_zh_CN.qm";
