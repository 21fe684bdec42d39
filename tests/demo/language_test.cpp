/*
 * Tests the start-up language logic: reading a two-byte Language.ini, falling back to a system
 * language id supplied through SetSystemLangIdSource, mapping ids onto the supported ones, writing
 * the file, deriving ids from a QLocale, and installing the embedded texts. LanguageFileTest gives
 * each test its own temporary directory and clears the system id source afterwards. Several tests
 * check that anything other than a regular file (a FIFO, a link to a device, a directory) counts
 * as no file for reading and writing, without blocking.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <optional>

#include "demo/app.h"
#include "demo/page_helpers.h"
#include "tests/demo/demo_test_support.h"

namespace {

class LanguageFileTest : public ::testing::Test {
 protected:
  // The lambdas installed as source capture locals of the test, such as the loop's case; clearing
  // the source keeps later code from calling a lambda whose captures are gone.
  void TearDown() override { SetSystemLangIdSource(nullptr); }

  // Always the same name in the temporary directory, opened with truncation, so each call replaces
  // the bytes of the previous one; an open failure is only recorded and the path is still
  // returned.
  QString WriteFile(const QByteArray& bytes) {
    const QString path = dir_.filePath(QStringLiteral("Language.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }

  QTemporaryDir dir_;
};

TEST_F(LanguageFileTest, FileBytesToLanguage) {
  struct Case {
    const char* name;
    // read is what StartupLangId returns for the file or the system default; mapped is what
    // MapLangId makes of it.
    std::optional<QByteArray> file;  // none: no file
    std::uint16_t systemDefault;
    std::uint16_t read;
    std::uint16_t mapped;
  };
  // Bytes are read low byte first: 04 08 gives 0x0804 = 2052. A missing byte reads as 0xFF, so an
  // empty file gives 0xFFFF and a single 04 gives 0xFF04; both map to 1033. Per the table, 3076
  // maps to 1028, 3082 to 1034, 1031 to 1033, while 1029 and 1036 are kept. Bytes past the second
  // are ignored.
  const Case cases[] = {
      {"chinese", QByteArray("\x04\x08", 2), 1033, 0x0804, 2052},
      {"english", QByteArray("\x09\x04", 2), 2052, 0x0409, 1033},
      {"hong kong", QByteArray("\x04\x0C", 2), 1033, 3076, 1028},
      {"spanish", QByteArray("\x0A\x0C", 2), 1033, 3082, 1034},
      {"german", QByteArray("\x07\x04", 2), 1033, 1031, 1033},
      {"czech", QByteArray("\x05\x04", 2), 1033, 1029, 1029},
      {"french", QByteArray("\x0C\x04", 2), 1033, 1036, 1036},
      {"empty file", QByteArray(), 2052, 0xFFFF, 1033},
      {"1-byte file", QByteArray("\x04", 1), 2052, 0xFF04, 1033},
      {"longer file: first two bytes", QByteArray("\x04\x08\x09\x04", 4), 1033, 0x0804, 2052},
      {"no file, chinese system", std::nullopt, 2052, 2052, 2052},
      {"no file, english system", std::nullopt, 1033, 1033, 1033},
  };
  for (const auto& c : cases) {
    // none.ini is never created, so these cases exercise the system default.
    const QString path = c.file ? WriteFile(*c.file) : dir_.filePath(QStringLiteral("none.ini"));
    SetSystemLangIdSource([&c] { return c.systemDefault; });
    const std::uint16_t read = StartupLangId(path);
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(MapLangId(read), c.mapped) << c.name;
    // Chinese texts are chosen for a mapped id of 2052 and for no other.
    EXPECT_EQ(UsesChineseTexts(MapLangId(read)), c.mapped == 2052) << c.name;
  }
}

TEST_F(LanguageFileTest, UnreadableFileCountsAsNoFile) {
  // A directory under the file's name cannot be read as a file, so it yields no id and start-up
  // falls back to the system default.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Language.ini")));
  const QString path = dir_.filePath(QStringLiteral("Language.ini"));
  EXPECT_FALSE(ReadLanguageFile(path).has_value());
  SetSystemLangIdSource([] { return std::uint16_t{2052}; });
  EXPECT_EQ(StartupLangId(path), 2052);
}

// Something other than a regular file under the name counts as no file, and neither reading nor writing
// blocks on it (a FIFO would block open() until a writer came, a device might never end a read). A symbolic
// link to a regular file is read through.
TEST_F(LanguageFileTest, OnlyARegularFileIsALanguageFile) {
  const QString fifo = dir_.filePath(QStringLiteral("fifo.ini"));
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString device = dir_.filePath(QStringLiteral("device.ini"));
  // A symbolic link to /dev/zero, a device whose reads would never end.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
  const QString dir = dir_.filePath(QStringLiteral("dir.ini"));
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("dir.ini")));
  SetSystemLangIdSource([] { return std::uint16_t{2052}; });
  for (const QString& path : {fifo, device, dir}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_FALSE(ReadLanguageFile(path).has_value());
    EXPECT_EQ(StartupLangId(path), 2052);
    QString error;
    // Writing is refused too, with a message, rather than replacing or opening what is there.
    EXPECT_FALSE(WriteLanguageFile(path, kLangIdEnglish, &error));
    EXPECT_FALSE(error.isEmpty());
  }
  EXPECT_EQ(QFileInfo(fifo).isFile(), false) << "the FIFO is still there, nothing replaced it";

  const QString link = dir_.filePath(QStringLiteral("link.ini"));
  // The link points at a regular file holding 09 04, which reads as 0x0409 = 1033.
  ASSERT_TRUE(QFile::link(WriteFile(QByteArray("\x09\x04", 2)), link));
  EXPECT_EQ(ReadLanguageFile(link), std::optional<std::uint16_t>(1033));
}

// Start-up in a folder whose Language.ini is a FIFO: the system default is used and nothing blocks.
TEST_F(LanguageFileTest, StartUpWithAFifoUsesTheSystemDefault) {
  demotest::ScopedCurrentDir cwd;
  // kLanguageFileName is a relative path, so the FIFO is created in the directory current while
  // cwd is alive.
  ASSERT_EQ(mkfifo(kLanguageFileName, 0600), 0);
  SetSystemLangIdSource([] { return std::uint16_t{1033}; });
  COstrelDemoApp app;
  EXPECT_EQ(app.InitLanguage(), 1033);
  // A second call with another source gives the other id, so InitLanguage consults the source on
  // every call.
  SetSystemLangIdSource([] { return std::uint16_t{2052}; });
  EXPECT_EQ(app.InitLanguage(), 2052);
  app.InstallTexts(1033);
}

TEST_F(LanguageFileTest, WriteThenReadGivesTheSameId) {
  // Three bytes already present: the write must leave only two.
  const QString path = WriteFile("\x01\x02\x03");
  ASSERT_TRUE(WriteLanguageFile(path, kLangIdChinese));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("\x04\x08", 2));  // truncated, least significant byte first
  // A path whose directories do not exist cannot be written, and the call reports false.
  EXPECT_FALSE(WriteLanguageFile(dir_.filePath(QStringLiteral("no/such/dir/Language.ini")), kLangIdEnglish));
}

TEST(LanguageFromLocale, Table) {
  EXPECT_EQ(LangIdFromLocale(QLocale(QLocale::Chinese, QLocale::China)), 0x0804);
  EXPECT_EQ(LangIdFromLocale(QLocale(QLocale::Chinese, QLocale::HongKong)), 0x0C04);
  EXPECT_EQ(LangIdFromLocale(QLocale(QLocale::Chinese, QLocale::Taiwan)), 0x0404);
  EXPECT_EQ(LangIdFromLocale(QLocale(QLocale::English, QLocale::UnitedStates)), 0x0409);
  EXPECT_EQ(LangIdFromLocale(QLocale(QLocale::French, QLocale::France)), 0x040C);
  // A locale with no entry of its own, such as Japanese here, gives 0x0409.
  EXPECT_EQ(LangIdFromLocale(QLocale(QLocale::Japanese, QLocale::Japan)), 0x0409);
}

// The texts are embedded in the program; a language id decides whether they are used.
TEST(Texts, ChineseOnlyFor2052) {
  ASSERT_TRUE(QFile::exists(QString::fromLatin1(kChineseTranslation)));
  // Every id other than 2052, including 1028, 1034 and 1036, gives the English texts.
  for (std::uint16_t id : {1033, 1028, 1029, 1034, 1036}) {
    COstrelDemoApp app;
    ASSERT_TRUE(app.InstallTexts(id));
    EXPECT_EQ(MakeResultText(QStringLiteral("read parameter"), true),
              QStringLiteral("read parameter command executed successfully"))
        << id;
  }
  COstrelDemoApp app;
  ASSERT_TRUE(app.InstallTexts(2052));
  // Even an empty command name keeps the leading space of the result text.
  EXPECT_EQ(MakeResultText(QString(), true), QString::fromUtf8(" 命令执行成功"));
  EXPECT_EQ(MakeResultText(QStringLiteral("读参数"), false), QString::fromUtf8("读参数 命令执行失败"));
}

}  // namespace
