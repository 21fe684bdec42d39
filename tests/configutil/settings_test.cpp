#include "configutil/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "configutil/ibutton_config_page.h"
#include "configutil/varnel_dlg.h"

namespace {

// Points the user's settings folder at a fresh directory for a scope.
class ScopedConfigHome {
 public:
  ScopedConfigHome() : old_(qgetenv("XDG_CONFIG_HOME")), had_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    QDir(dir_.path()).mkpath(QStringLiteral("tolvane"));
  }
  ~ScopedConfigHome() { had_ ? qputenv("XDG_CONFIG_HOME", old_) : qunsetenv("XDG_CONFIG_HOME"); }
  QString File(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  QByteArray old_;
  bool had_;
};

TEST(TolvaneSettings, PortsComeFromTheSettingsFile) {
  ScopedConfigHome home;
  QFile f(home.File(QStringLiteral("tolvane/tolvane.ini")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[serial]\nqueryPort=/dev/ttyS3\nibuttonPort=/dev/ttyACM1\n");
  f.close();
  EXPECT_EQ(CVarnelDlg::DefaultQueryPort(), QStringLiteral("/dev/ttyS3"));
  EXPECT_EQ(CDallasDlg::DefaultPort(), QStringLiteral("/dev/ttyACM1"));
}

// A settings file that is a FIFO or a device counts as none: start-up takes the default port at once instead
// of blocking in open() with no window.
TEST(TolvaneSettings, SettingsFileThatIsNoRegularFileGivesTheDefaults) {
  for (const QString& name : {QStringLiteral("tolvane/tolvane.ini"), QStringLiteral("tolvane.ini")}) {
    for (const bool fifo : {true, false}) {
      SCOPED_TRACE(name.toStdString() + (fifo ? " FIFO" : " device"));
      ScopedConfigHome home;
      const QString path = home.File(name);
      if (fifo)
        ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
      else
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
      EXPECT_EQ(CVarnelDlg::DefaultQueryPort(), QStringLiteral("/dev/ttyUSB0"));
      EXPECT_EQ(CDallasDlg::DefaultPort(), QStringLiteral("/dev/ttyUSB0"));
    }
  }
}

// Only the files the README names are read: tolvane/tolvane.ini in the user's folder, then in each system
// folder of XDG_CONFIG_DIRS. The organisation's tolvane.ini beside them, which Qt's settings would read as a
// fallback, is not.
TEST(TolvaneSettings, OnlyTheNamedFilesAreRead) {
  ScopedConfigHome home;
  QTemporaryDir system1, system2;
  const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
  const bool hadDirs = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
  qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system1.path() + QLatin1Char(':') + system2.path()));
  const auto write = [](const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  // The organisation's files, in the user's folder and a system one: never read.
  write(home.File(QStringLiteral("tolvane.ini")),
        "[serial]\nqueryPort=/dev/ttyORG\nibuttonPort=/dev/ttyORG\n");
  write(system1.filePath(QStringLiteral("tolvane.ini")), "[serial]\nqueryPort=/dev/ttyORG\n");
  EXPECT_EQ(CVarnelDlg::DefaultQueryPort(), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(CDallasDlg::DefaultPort(), QStringLiteral("/dev/ttyUSB0"));

  // The second system folder's file gives what no file before it gives.
  write(system2.filePath(QStringLiteral("tolvane/tolvane.ini")),
        "[serial]\nqueryPort=/dev/ttyS2\nibuttonPort=/dev/ttyACM2\n");
  EXPECT_EQ(CVarnelDlg::DefaultQueryPort(), QStringLiteral("/dev/ttyS2"));
  write(system1.filePath(QStringLiteral("tolvane/tolvane.ini")), "[serial]\nqueryPort=/dev/ttyS1\n");
  EXPECT_EQ(CVarnelDlg::DefaultQueryPort(), QStringLiteral("/dev/ttyS1"));
  EXPECT_EQ(CDallasDlg::DefaultPort(), QStringLiteral("/dev/ttyACM2"));
  // The user's own file comes first.
  write(home.File(QStringLiteral("tolvane/tolvane.ini")), "[serial]\nqueryPort=/dev/ttyU1\n");
  EXPECT_EQ(CVarnelDlg::DefaultQueryPort(), QStringLiteral("/dev/ttyU1"));
  EXPECT_EQ(CDallasDlg::DefaultPort(), QStringLiteral("/dev/ttyACM2"));
  hadDirs ? qputenv("XDG_CONFIG_DIRS", oldDirs) : qunsetenv("XDG_CONFIG_DIRS");
}

}  // namespace
