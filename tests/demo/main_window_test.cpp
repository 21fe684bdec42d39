/*
 * Tests COstrelDemoDlg, the main window: its pages, labels and lists, the language combo and the
 * switch that rewrites Language.ini, closes the device and restarts the program, tab selection,
 * track sentinels, the status line's alternating paint colour and fixed size, closing with a
 * reader or an update active, and Enter in edits. MainWindowTest runs each test in a scoped
 * current directory with a simulated HID platform and recording UI seams, which capture message
 * boxes, questions, file answers and program starts instead of showing or running them.
 * OpenSimReader adds a simulated reader, opens it by path and hands the handle to the window
 * through AdoptDevice. TearDown clears the system language source.
 */
#include "demo/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <tuple>

#include "demo/app.h"
#include "demo/desktop_seams.h"
#include "demo/pages/firmware_page.h"
#include "demo/pages/reader_param_page.h"
#include "demo/pages/swipe_test_page.h"
#include "demo/port_lister.h"
#include "readerlink/hid_transport.h"
#include "sim/hid_sim.h"
#include "tests/demo/demo_test_support.h"

namespace {

using demotest::ScopedCurrentDir;

class MainWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSystemLangIdSource(nullptr); }

  // Opens a simulated HID reader and hands it to the window.
  std::shared_ptr<sim::SimHidDevice> OpenSimReader(COstrelDemoDlg& dlg) {
    // OpenHidDevice finds the device by the same path, so the path given here and the one opened
    // must match.
    sim::SimHidDeviceConfig cfg;
    cfg.path = "sim://reader";
    cfg.vendorId = 0x1234;
    cfg.productId = 0x5678;
    auto dev = hid_.platform().AddDevice(cfg, std::make_shared<demotest::AnsweringReader>());
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    // EXPECT rather than ASSERT because the function returns a value; the handle is adopted even
    // if the open failed.
    EXPECT_FALSE(readerlink::IsNoDevice(h));
    dlg.AdoptDevice(h, readerlink::ConnHid);
    return dev;
  }

  ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  // Declared after ui_ because it takes ui_ at construction; members are built in declaration
  // order and destroyed in reverse, so the seams are unhooked before the recorder goes away.
  ScopedUiSeams scopedUi_{ui_};
};

TEST_F(MainWindowTest, ShowsItsPagesAndLabels) {
  // A fixed list of two ports, so the combo's entries can be compared with known paths.
  FixedPortLister known({{QStringLiteral("/dev/ttyS0"), QString()},
                         {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USB serial")}});
  ScopedPortLister scopedPorts(known);
  COstrelDemoDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("MSR-V5.10"));
  ASSERT_EQ(dlg.m_tabMain->count(), COstrelDemoDlg::kPageCount);
  EXPECT_EQ(dlg.m_tabMain->tabText(0), QStringLiteral("MSR-USB parameters"));
  EXPECT_EQ(dlg.m_tabMain->tabText(3), QStringLiteral("MSR swipe test"));
  EXPECT_EQ(dlg.m_tabMain->tabText(6), QStringLiteral("update firmware"));
  EXPECT_EQ(dlg.m_tabMain->widget(3), static_cast<QWidget*>(dlg.m_pageHidTest));
  EXPECT_EQ(dlg.m_lblStatus->text(), QStringLiteral("no device connected!!"));
  EXPECT_EQ(dlg.Control(COstrelDemoDlg::kIdStatus), dlg.m_lblStatus);
  QStringList rates;
  for (int i = 0; i < dlg.m_cbBaudRate->count(); ++i) rates << dlg.m_cbBaudRate->itemText(i);
  // The baud rates appear in this order, from 4800 to 921600.
  EXPECT_EQ(rates.join(QLatin1Char(' ')),
            QStringLiteral("4800 9600 19200 38400 115200 128000 230400 256000 460800 500000 512000 600000 "
                           "750000 921600"));
  // The port list starts with the ports the system knows (their device paths).
  const auto ports = known.List();
  ASSERT_EQ(dlg.m_cbComPort->count(), static_cast<int>(ports.size()));
  for (int i = 0; i < dlg.m_cbComPort->count(); ++i)
    EXPECT_EQ(dlg.m_cbComPort->itemData(i).toString(), ports[static_cast<std::size_t>(i)].path);
  // Nothing is chosen in either list until COM mode chooses.
  EXPECT_EQ(dlg.m_cbComPort->currentIndex(), -1);
  EXPECT_EQ(dlg.m_cbBaudRate->currentIndex(), -1);
  EXPECT_EQ(dlg.m_cbLanguage->itemText(0), QStringLiteral("Simplified Chinese"));
  EXPECT_EQ(dlg.m_cbLanguage->itemText(1), QStringLiteral("English"));
  // Device data is shown as plain text only.
  for (CLabel* l : {static_cast<CLabel*>(dlg.m_lblStatus), dlg.m_lblDeviceId, dlg.m_lblVersion})
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
  EXPECT_EQ(dlg.m_hDevice, readerlink::kInvalidHandle);
  EXPECT_EQ(dlg.m_nConnType, readerlink::ConnNone);
}

// The window in Simplified Chinese: its texts come from the embedded translation; what reads the same in both
// languages stays.
TEST_F(MainWindowTest, ShowsChineseTextsWhenTheFileAsksForThem) {
  COstrelDemoApp app;
  // StartInChinese returns the id the app started with, which must be the Chinese one.
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  COstrelDemoDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("MSR-V5.10"));
  // "NFC/RFID" reads the same in both languages and stays untranslated.
  const char* tabs[] = {"MSR-USB 参数", "IButton 参数", "USB 命令", "MSR 刷卡测试",
                        "MSR-COM 参数", "NFC/RFID",     "固件升级"};
  for (int i = 0; i < COstrelDemoDlg::kPageCount; ++i)
    EXPECT_EQ(dlg.m_tabMain->tabText(i), QString::fromUtf8(tabs[i])) << i;
  EXPECT_EQ(dlg.m_lblStatus->text(), QString::fromUtf8("没有连接设备!!"));
  EXPECT_EQ(dlg.m_lblVersion->text(), QString::fromUtf8("显示版本信息"));
  // Any control with a text property can be read through Control(id).
  const auto text = [&](int id) { return dlg.Control(id)->property("text").toString(); };
  EXPECT_EQ(text(COstrelDemoDlg::kIdConnect), QString::fromUtf8("连接设备"));
  EXPECT_EQ(text(COstrelDemoDlg::kIdAbout), QString::fromUtf8("关于 MSR..."));
  EXPECT_EQ(text(COstrelDemoDlg::kIdComRadio), QStringLiteral("COM"));
  EXPECT_EQ(dlg.m_cbLanguage->currentIndex(), 0);
  EXPECT_EQ(dlg.m_cbLanguage->itemText(0), QStringLiteral("Simplified Chinese"));

  // Choosing the language already chosen still shows the restart box, and in Chinese.
  dlg.OnCbnSelchangeLanguage(0);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, QString::fromUtf8("语言设置完成后，请重新运行软件。"));
}

TEST_F(MainWindowTest, LanguageComboFollowsTheFile) {
  // An empty file field means no file is written at all, unlike the empty-file case of the
  // language tests. Index 0 is Simplified Chinese, 1 English: the Hong Kong id 3076 maps to 1028,
  // not 2052, so even on a Chinese system it selects English.
  const struct {
    const char* name;
    QByteArray file;  // empty: no file
    std::uint16_t systemDefault;
    int index;
  } cases[] = {
      {"chinese file", QByteArray("\x04\x08", 2), 1033, 0},
      {"english file", QByteArray("\x09\x04", 2), 2052, 1},
      {"hong kong file", QByteArray("\x04\x0C", 2), 2052, 1},
      {"no file, english system", QByteArray(), 1033, 1},
      {"no file, chinese system", QByteArray(), 2052, 0},
  };
  for (const auto& c : cases) {
    // Removes the previous case's file so a no-file case really has none.
    QFile::remove(cwd_.file(QStringLiteral("Language.ini")));
    if (!c.file.isEmpty()) {
      QFile f(cwd_.file(QStringLiteral("Language.ini")));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.file);
    }
    SetSystemLangIdSource([&c] { return c.systemDefault; });
    COstrelDemoDlg dlg;
    EXPECT_EQ(dlg.m_cbLanguage->currentIndex(), c.index) << c.name;
    // m_nLanguage holds the same index as the combo.
    EXPECT_EQ(dlg.m_nLanguage, c.index) << c.name;
  }
}

TEST_F(MainWindowTest, SelectTab) {
  COstrelDemoDlg dlg;
  const struct {
    int idx;
    int want;
  } steps[] = {{3, 3}, {3, 3}, {-1, 3}, {7, 3}, {100, 3}, {1, 1}, {0, 0}, {6, 6}};
  for (const auto& s : steps) {
    dlg.SelectTab(s.idx);
    EXPECT_EQ(dlg.CurrentTab(), s.want) << s.idx;
    EXPECT_EQ(dlg.m_tabMain->currentWidget(), dlg.m_tabMain->widget(s.want)) << s.idx;
  }
}

TEST_F(MainWindowTest, SetTrackSentinelsStoresAndShowsThemInOrder) {
  COstrelDemoDlg dlg;
  // Six bytes, kept in m_sentinels in argument order and shown in the labels listed by
  // kSentinelLabelIds.
  dlg.SetTrackSentinels('%', '?', ';', '?', '+', '!');
  const std::array<std::uint8_t, 6> want = {'%', '?', ';', '?', '+', '!'};
  EXPECT_EQ(dlg.m_pageHidTest->m_sentinels, want);
  const char* texts[] = {"%", "?", ";", "?", "+", "!"};
  for (std::size_t i = 0; i < 6; ++i) {
    const int id = CHidTestDlg::kSentinelLabelIds[i];
    ASSERT_NE(dlg.m_pageHidTest->SentinelLabel(id), nullptr) << id;
    EXPECT_EQ(dlg.m_pageHidTest->SentinelLabel(id)->text(), QString::fromLatin1(texts[i])) << id;
    EXPECT_EQ(dlg.m_pageHidTest->SentinelLabel(id)->textFormat(), Qt::PlainText) << id;
  }
  // A byte that looks like markup stays a plain character.
  dlg.SetTrackSentinels('<', '>', '&', '?', 0xA7, '?');
  EXPECT_EQ(dlg.m_pageHidTest->SentinelLabel(1235)->text(), QStringLiteral("<"));
  EXPECT_EQ(dlg.m_pageHidTest->SentinelLabel(1243)->text(), QString(QChar(0xA7)));
}

TEST_F(MainWindowTest, StatusLineChangesColourAtEveryPaint) {
  COstrelDemoDlg dlg;
  dlg.resize(800, 600);
  QPixmap pm(dlg.m_lblStatus->size());
  // Each render is one paint; PaintedColor reports the colour used by that paint.
  const auto paint = [&] {
    dlg.m_lblStatus->render(&pm);
    return dlg.m_lblStatus->PaintedColor();
  };
  // Paints alternate, starting with the first colour.
  EXPECT_EQ(paint(), StatusLabel::kFirstColor);
  EXPECT_EQ(paint(), StatusLabel::kSecondColor);
  // A page's own colour changes nothing of the alternation.
  dlg.SetStatusText(QStringLiteral("x"), QColor(0, 200, 0));
  EXPECT_EQ(paint(), StatusLabel::kFirstColor);
  EXPECT_EQ(paint(), StatusLabel::kSecondColor);
  // The painted text really has the colour.
  dlg.SetStatusText(QStringLiteral("WWWWWWWW"));
  // Two paints since the last first colour, so this paint uses the first colour again.
  paint();  // the next paint is the red one
  const QImage img = pm.toImage();
  bool sawRed = false;
  for (int y = 0; y < img.height() && !sawRed; ++y)
    for (int x = 0; x < img.width() && !sawRed; ++x)
      sawRed = img.pixelColor(x, y) == StatusLabel::kFirstColor;
  EXPECT_TRUE(sawRed);
}

// A refusal or status text far longer than the status line, in both languages, leaves the window as it was:
// the line shows what fits on it, the box and text() keep the whole text.
TEST_F(MainWindowTest, LongStatusTextsNeverChangeTheWindowsSize) {
  // 80 characters of file name under nested folders, so the path alone exceeds the status line.
  const QString longPath =
      cwd_.file(QStringLiteral("firmware-images/reader-model-a/") + QString(80, QLatin1Char('x')) + ".bin");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(longPath).path()));
  QFile empty(longPath);
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    QFile::remove(cwd_.file(QStringLiteral("Language.ini")));
    // With the system English and the file removed, the non-Chinese pass starts in English.
    SetSystemLangIdSource([] { return kLangIdEnglish; });
    COstrelDemoApp app;
    if (chinese)
      ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
    else
      app.InitLanguage();
    COstrelDemoDlg dlg;
    dlg.show();
    ASSERT_TRUE(demotest::ProcessUntil([&] { return dlg.isVisible(); }));
    // Once visible, events run another 50 ms so the layout settles before the size is taken.
    demotest::ProcessFor(std::chrono::milliseconds(50));
    const QSize before = dlg.size();
    const QSize minimumBefore = dlg.minimumSizeHint();
    // The window keeps its size and minimum size hint, and the status line never asks for more
    // width than the window had.
    const auto expectSameSize = [&](const QString& shown) {
      demotest::ProcessFor(std::chrono::milliseconds(50));
      EXPECT_EQ(dlg.size(), before) << shown.size() << " characters";
      EXPECT_EQ(dlg.minimumSizeHint(), minimumBefore);
      EXPECT_LE(dlg.m_lblStatus->sizeHint().width(), before.width());
    };

    // The firmware page's refusal with no device (158 characters in English).
    ui_.boxes.clear();
    // With no device the update is refused; the status shows the box's text on one line, newlines
    // turned into spaces.
    dlg.m_pageBurn->OnStartUpdate();
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(dlg.m_lblStatus->text(),
              QString(ui_.boxes[0].text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    expectSameSize(ui_.boxes[0].text);

    // An empty firmware file with a long path, on an open reader.
    OpenSimReader(dlg);
    // The file-dialog seam answers with the long path of the empty file.
    ui_.fileAnswer = longPath;
    dlg.m_pageBurn->OnOpenFile();
    ui_.boxes.clear();
    dlg.m_pageBurn->OnStartUpdate();
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_TRUE(ui_.boxes[0].text.contains(QDir::toNativeSeparators(longPath)));
    EXPECT_EQ(dlg.m_lblStatus->text(), ui_.boxes[0].text);
    expectSameSize(ui_.boxes[0].text);

    // A status text of several lines stays one line high.
    const QString lines =
        QStringLiteral("first line\nsecond line\nthird line ") + QString(200, QChar(0x6587));
    dlg.SetStatusText(lines);
    EXPECT_EQ(dlg.m_lblStatus->text(), lines);
    expectSameSize(lines);
    // Closes the simulated reader before the next pass builds a new window.
    dlg.CloseDevice();
  }
}

TEST_F(MainWindowTest, LanguageSwitchRewritesFileClosesDeviceAfterStopAndRestarts) {
  // Index 1 twice: the same language is written again, not skipped.
  for (int index : {1, 1, 0}) {  // the language already chosen is still written
    COstrelDemoDlg dlg;
    auto dev = OpenSimReader(dlg);
    ASSERT_TRUE(dlg.StartReadThread());
    bool readingAtClose = true;
    int closes = 0;
    // Runs at the moment the device closes: records whether reading still ran and how many closes
    // the device has seen, which shows the thread stopped before the close.
    QObject::connect(&dlg, &COstrelDemoDlg::DeviceClosed, [&] {
      readingAtClose = dlg.IsReading();
      closes = dev->CloseCount();
    });
    ui_.boxes.clear();
    ui_.starts.clear();

    dlg.OnCbnSelchangeLanguage(index);

    QFile f(cwd_.file(QStringLiteral("Language.ini")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Index 0 writes 04 08, index 1 writes 09 04, low byte first.
    EXPECT_EQ(f.readAll(), index == 0 ? QByteArray("\x04\x08", 2) : QByteArray("\x09\x04", 2));
    EXPECT_EQ(dlg.m_nLanguage, index);
    EXPECT_FALSE(readingAtClose);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(dlg.m_hDevice, readerlink::kInvalidHandle);
    EXPECT_EQ(dlg.m_nConnType, readerlink::ConnNone);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text,
              QStringLiteral("After the language is set up, please run the software again."));
    ASSERT_EQ(ui_.starts.size(), 1u);
    EXPECT_EQ(ui_.starts[0].program, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(ui_.starts[0].args.isEmpty());
    // The restart runs this same program with no arguments in the current directory.
    EXPECT_EQ(QDir(ui_.starts[0].workDir).canonicalPath(), QDir(cwd_.path()).canonicalPath());
  }
}

TEST_F(MainWindowTest, LanguageSwitchStopsWhenTheFileCannotBeWritten) {
  COstrelDemoDlg dlg;
  // A directory in place of Language.ini makes the write fail: an error box, no restart, and the
  // device stays open and unclosed.
  ASSERT_TRUE(QDir(cwd_.path()).mkdir(QStringLiteral("Language.ini")));
  auto dev = OpenSimReader(dlg);
  dlg.OnCbnSelchangeLanguage(0);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  EXPECT_TRUE(ui_.starts.empty());
  EXPECT_TRUE(dlg.DeviceOpen());
  EXPECT_EQ(dev->CloseCount(), 0);
}

// A FIFO named Language.ini: the window opens with the system's language in its combo, and a language switch
// reports that the file cannot be written instead of blocking.
TEST_F(MainWindowTest, LanguageFileThatIsAFifoBlocksNothing) {
  // A FIFO in place of the file: the combo follows the system id 2052 (index 0), and the switch
  // fails with a message instead of blocking.
  ASSERT_EQ(mkfifo(QFile::encodeName(cwd_.file(QStringLiteral("Language.ini"))).constData(), 0600), 0);
  SetSystemLangIdSource([] { return std::uint16_t{2052}; });
  COstrelDemoDlg dlg;
  EXPECT_EQ(dlg.m_cbLanguage->currentIndex(), 0);
  auto dev = OpenSimReader(dlg);
  dlg.OnCbnSelchangeLanguage(1);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  EXPECT_TRUE(ui_.boxes[0].text.startsWith(QStringLiteral("Cannot write Language.ini: ")))
      << ui_.boxes[0].text.toStdString();
  EXPECT_TRUE(ui_.starts.empty());
  EXPECT_TRUE(dlg.DeviceOpen());
  EXPECT_EQ(dev->CloseCount(), 0);
}

TEST_F(MainWindowTest, ClosingWithADeviceOpenStopsTheThreadFirst) {
  COstrelDemoDlg dlg;
  dlg.show();
  auto dev = OpenSimReader(dlg);
  ASSERT_TRUE(dlg.StartReadThread());
  bool readingAtClose = true;
  QObject::connect(&dlg, &COstrelDemoDlg::DeviceClosed, [&] { readingAtClose = dlg.IsReading(); });
  // Closing must stop the read thread and close the reader within a second.
  const auto start = std::chrono::steady_clock::now();
  dlg.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(readingAtClose);
  EXPECT_FALSE(dlg.IsReading());
  EXPECT_EQ(dev->CloseCount(), 1);
  EXPECT_EQ(dlg.m_hDevice, readerlink::kInvalidHandle);
  EXPECT_EQ(dlg.m_nConnType, readerlink::ConnNone);
}

// No push button of the window is a default button, so Enter in an edit of a page presses none: it used to
// press "connect device" (with no reader: the "no device" box).
TEST_F(MainWindowTest, EnterInAnEditPressesNoButton) {
  COstrelDemoDlg dlg;
  dlg.show();
  // No push button is default or auto-default, so Enter in an edit triggers none.
  for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
    EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
  }
  // Sends both Return and keypad Enter to the widget.
  const auto enter = [](QWidget* w) {
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ret);
    QKeyEvent pad(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::sendEvent(w, &pad);
  };
  // The edit where it was seen: nothing at all happens.
  QWidget* deviceId = dlg.m_pageCom->Control(CComDlg::kIdDeviceId);
  ASSERT_NE(qobject_cast<QLineEdit*>(deviceId), nullptr);
  deviceId->setFocus();
  enter(deviceId);
  EXPECT_TRUE(ui_.boxes.empty());
  // Every other edit of the window: no connect.
  const auto edits = dlg.findChildren<QLineEdit*>();
  for (QLineEdit* e : edits) enter(e);
  // A box ending with the no-device text would mean a connect was attempted.
  for (const auto& box : ui_.boxes) EXPECT_FALSE(box.text.endsWith(COstrelDemoDlg::NoDeviceText()));
  EXPECT_FALSE(dlg.DeviceOpen());
}

// While an update runs a close asks first, in the program's language; No keeps the window. With no worker
// behind the update state there is nothing to wait for: Yes closes at once.
TEST_F(MainWindowTest, CloseDuringAnUpdateAsksInTheProgramsLanguage) {
  COstrelDemoApp app;
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  COstrelDemoDlg dlg;
  dlg.show();
  // Marks an update as running with no worker behind it.
  dlg.SetUpdateRunning(true);
  // The question seam answers No, so the window must stay open.
  ui_.questionAnswer = false;
  dlg.close();
  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(
      ui_.questions[0].text,
      QString::fromUtf8(
          "固件升级正在进行。现在终止升级可能导致读卡器在重新升级之前无法使用。终止升级并关闭程序吗？"));
  EXPECT_TRUE(dlg.isVisible());
  ui_.questionAnswer = true;
  // Now answering Yes: a second question is asked, the window closes and the update state is
  // cleared.
  dlg.reject();
  EXPECT_EQ(ui_.questions.size(), 2u);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(dlg.IsUpdateRunning());
}

// The question box itself answers in the program's language, No by default.
TEST_F(MainWindowTest, QuestionButtonsSpeakTheProgramsLanguage) {
  const auto buttonsOfAQuestion = [] {
    QStringList texts;
    bool defaultNo = false;
    // Runs once the modal box's event loop is running: reads the box's button texts, checks No is
    // the default and clicks No to end it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      for (QAbstractButton* b : box->buttons()) texts << b->text();
      defaultNo = box->defaultButton() == box->button(QMessageBox::No);
      box->button(QMessageBox::No)->click();
    });
    QtUiSeams seams;
    // Real Qt seams here, so a real QMessageBox is shown and answered by the timer above.
    const bool yes = seams.Question(nullptr, AppTitle(), QStringLiteral("?"));
    texts.sort();
    return std::make_tuple(yes, defaultNo, texts);
  };
  // Texts are sorted so the order of the box's buttons does not matter.
  EXPECT_EQ(buttonsOfAQuestion(), std::make_tuple(false, true, QStringList{"&No", "&Yes"}));
  COstrelDemoApp app;
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  EXPECT_EQ(
      buttonsOfAQuestion(),
      std::make_tuple(false, true, QStringList{QString::fromUtf8("否(&N)"), QString::fromUtf8("是(&Y)")}));
}

}  // namespace
