/*
 * Drives the iButton page of the demo's main window against a simulated reader model, reached over
 * a simulated HID device or a pseudo-terminal through the real readerlink library. Each test
 * fixture builds the whole window, takes its iButton page, and checks both directions of the
 * page's work. In one direction, combo indexes and edit texts are turned into the reader's
 * parameter record, and records read back are shown in the controls. In the other, key frames
 * pushed by the reader pass through the receive thread and show as hex and text. UI seams record
 * message boxes instead of showing them, so every test can assert which boxes would have appeared.
 * A final stand-alone test checks the key frame parser on raw bytes.
 */
#include "demo/pages/ibutton_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "demo/app.h"
#include "demo/desktop_seams.h"
#include "demo/ibutton_frames.h"
#include "demo/main_window.h"
#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"
#include "sim/hid_sim.h"
#include "sim/ibutton_model.h"
#include "sim/pty_peer.h"
#include "tests/demo/demo_test_support.h"

// Readable failure output for texts.
static void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

using demotest::ProcessFor;
using demotest::ProcessUntil;
using demotest::ReaderFrame;
using readerlink::Bytes;
using readerlink::IButtonParamBlock;
using Id = CIBtnDlg::ControlId;

// Copies the text's bytes into a reader field without a terminator of its own, so a string of the
// field's full length fills it with no zero byte. Shorter texts rely on IbtnFieldFrom for what
// follows them.
readerlink::IbtnField Field(const char* text) {
  const std::string s(text);
  return readerlink::IbtnFieldFrom(
      readerlink::ConstByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// Wraps the library's byte vector as a QByteArray for the page's frame structs, byte for byte,
// embedded zeros included.
QByteArray Q(const Bytes& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// The page inside a real main window, driving a simulated iButton reader through the real library.
class IButtonPageTest : public ::testing::Test {
 public:
  // The page keeps its own waits: a reader that answers ends them at once, however late a busy machine lets
  // it. Only the tests of a silent reader cap them, as they wait every one out.
  IButtonPageTest() : page_(*dlg_.m_pageIBtn) {}

  // Registers a simulated HID device backed by the shared model, opens it by path through the
  // library and hands the handle to the window as a HID link. The returned device lets tests
  // inject frames or set transport faults.
  std::shared_ptr<sim::SimHidDevice> OpenHid() {
    sim::SimHidDeviceConfig cfg;
    cfg.path = "sim://ibutton";
    cfg.inputLength = 9;  // replies and key frames span several reports
    cfg.outputLength = 9;
    // The device must be added to the simulated platform before OpenHidDevice, which looks it up
    // by this same path.
    auto dev = hid_.platform().AddDevice(cfg, model_);
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    EXPECT_FALSE(readerlink::IsNoDevice(h));
    // From here on the window owns the handle; tests that reconnect stop the thread and call
    // CloseDevice before opening again.
    dlg_.AdoptDevice(h, readerlink::ConnHid);
    return dev;
  }

  // The pty peer answers from the same model as the HID device does, so a test reads the same
  // record over either link.
  void OpenSerial() {
    pty_ = std::make_unique<sim::PtyPeer>(model_);
    // Opens the slave side at 9600 baud; the peer keeps the master side and plays the reader.
    const auto h = readerlink::OpenComPort(pty_->SlavePath().c_str(), 9600);
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_.AdoptDevice(h, readerlink::ConnSerial);
  }

  // qobject_cast yields null if the control with this id is of another widget kind, so a wrong id
  // fails as a null dereference in the test.
  QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(page_.Control(id)); }
  QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(page_.Control(id)); }
  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(page_.Control(id)); }
  void Click(int id) { Button(id)->click(); }
  // The main window's status label, where every page command reports success, failure or a
  // validation prompt.
  QString Status() const { return dlg_.m_lblStatus->text(); }
  // Hidden on the page itself, whether or not the window is on screen.
  bool Shown(int id) { return !page_.Control(id)->isHidden(); }

  // Members are built in declaration order: the working directory, the simulated HID platform and
  // the recording seams all exist before dlg_ is constructed. They are destroyed only after it, so
  // the window never outlives them.
  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  // Must follow ui_, which it installs for the scope of the test.
  ScopedUiSeams scopedUi_{ui_};
  // Shared by the HID device and the pty peer; tests set its record, version, id and knobs
  // directly and read back what commands wrote.
  std::shared_ptr<sim::IButtonModel> model_ = std::make_shared<sim::IButtonModel>();
  std::unique_ptr<sim::PtyPeer> pty_;
  // Built with no device; each test decides which link, if any, to open.
  COstrelDemoDlg dlg_;
  // Bound in the constructor from dlg_, which is declared earlier and so is already built when
  // this reference is taken.
  CIBtnDlg& page_;
};

// The first two tables pin the starting combo indexes, edit texts and length limits. The hex edits
// take two characters, and the three text edits take fifteen, the size of a reader field.
TEST_F(IButtonPageTest, StartsWithItsDefaults) {
  const struct {
    int id;
    int index;
  } combos[] = {{Id::kIdInterface, 0},   {Id::kIdDataFormat, 0}, {Id::kIdBuzzer, 1},
                {Id::kIdIButtonCode, 1}, {Id::kIdCrc, 1},        {Id::kIdEndChar, 0}};
  // Streaming the id names the failing control, since the loop has no trace of its own.
  for (const auto& c : combos) EXPECT_EQ(Combo(c.id)->currentIndex(), c.index) << c.id;
  const struct {
    int id;
    const char* text;
    int limit;
  } edits[] = {{Id::kIdEndCharHex, "", 2}, {Id::kIdFilterStart, "00", 2}, {Id::kIdFilterEnd, "FF", 2},
               {Id::kIdPrefix, "", 15},    {Id::kIdSuffix, "", 15},       {Id::kIdRemove, "", 15}};
  // Both text and maxLength are checked, so a default that does not fit its limit would show here.
  for (const auto& e : edits) {
    EXPECT_EQ(Edit(e.id)->text(), QString::fromLatin1(e.text)) << e.id;
    EXPECT_EQ(Edit(e.id)->maxLength(), e.limit) << e.id;
  }
  EXPECT_FALSE(Shown(Id::kIdEndCharHexLabel));
  EXPECT_FALSE(Shown(Id::kIdEndCharHex));
  // Until the first key both key texts are red; the hex label is big, bold and plain text.
  EXPECT_EQ(page_.m_lblCardHex->TextColor(), QColor(200, 0, 0));
  EXPECT_EQ(page_.m_crCardText, QColor(200, 0, 0));
  EXPECT_EQ(page_.m_edCardText->palette().color(QPalette::Text), QColor(200, 0, 0));
  EXPECT_EQ(page_.m_lblCardHex->font().pixelSize(), 18);
  EXPECT_TRUE(page_.m_lblCardHex->font().bold());
  EXPECT_EQ(page_.m_lblCardHex->textFormat(), Qt::PlainText);
  // Every control is found by its number.
  for (int id : {1182, 1175, 1176, 1158, 1183, 1179, 1177, 1178, 1166, 1184, 1185, 1180, 1181,
                 1163, 1165, 1186, 1189, 1168, 1190, 1169, 1170, 1188, 1164, 1167, 1187, 1191,
                 1160, 1192, 1161, 1162, 1157, 1171, 1172, 1173, 1174, 1195, 1196, 1197, 1205}) {
    // Each control is named "ctl" plus its number, so lookup by object name and the page's
    // Control(id) must return the same widget.
    QWidget* w = page_.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
    ASSERT_NE(w, nullptr) << id;
    EXPECT_EQ(w, page_.Control(id)) << id;
  }
  EXPECT_EQ(Button(Id::kIdSetEndChar)->text(), QStringLiteral("set data end char"));
  EXPECT_EQ(Combo(Id::kIdEndChar)->itemText(2), QStringLiteral("Sel-define"));
}

// The cases flip back and forth between index 2 and the others, so both showing and hiding are
// checked after each change, not only from the starting state.
TEST_F(IButtonPageTest, HexEndCharEditShowsOnlyForSelfDefined) {
  const struct {
    int index;
    bool shown;
  } cases[] = {{2, true}, {0, false}, {2, true}, {1, false}, {2, true}, {3, false}};
  // Setting the index alone must toggle visibility, so the page reacts to the combo's own change
  // signal.
  for (const auto& c : cases) {
    Combo(Id::kIdEndChar)->setCurrentIndex(c.index);
    EXPECT_EQ(Shown(Id::kIdEndCharHexLabel), c.shown) << c.index;
    EXPECT_EQ(Shown(Id::kIdEndCharHex), c.shown) << c.index;
  }
}

// What the controls hold when "applicate current option" writes the whole record.
struct ControlValues {
  // These match the defaults checked in StartsWithItsDefaults, so an empty initializer stands for
  // a page left untouched.
  int iface = 0, format = 0, buzzer = 1, code = 1, crc = 1, endIndex = 0;
  const char* endHex = "";
  const char* filterStart = "00";
  const char* filterEnd = "FF";
  const char* remove = "";
  const char* prefix = "";
  const char* suffix = "";
};

// Each case sets every control, applies everything and compares the whole record the model
// received. The cases give the mapping: interface index 1 sets bit 0x01 and format index 1 sets
// bit 0x02 of ifaceFmt. Buzzer, code and crc set bits 0x01, 0x02 and 0x04 of enables. End index 0,
// 1 and 3 give 0x58, 0x2B and 0x00.
TEST_F(IButtonPageTest, ApplyAllWritesTheControlsIntoTheRecord) {
  OpenHid();
  // Builds an expected record; each count is taken from the text's length, so "ABCDEFGHIJKLMNO"
  // gives 15 and an empty text 0.
  const auto block = [](std::uint8_t iface, std::uint8_t enables, std::uint8_t end, std::uint8_t fs,
                        std::uint8_t fe, const char* rm, const char* pre, const char* suf) {
    IButtonParamBlock b;
    b.ifaceFmt = iface;
    b.enables = enables;
    b.endChar = end;
    b.filterStart = fs;
    b.filterEnd = fe;
    // The fields hold at most fifteen bytes here, so the casts to a byte never wrap.
    b.nRemove = static_cast<std::uint8_t>(std::strlen(rm));
    b.remove = Field(rm);
    b.nPrefix = static_cast<std::uint8_t>(std::strlen(pre));
    b.prefix = Field(pre);
    b.nSuffix = static_cast<std::uint8_t>(std::strlen(suf));
    b.suffix = Field(suf);
    return b;
  };
  const struct {
    const char* name;
    ControlValues in;
    IButtonParamBlock out;
  } cases[] = {
      {"defaults", {}, block(0x00, 0x07, 0x58, 0x00, 0xFF, "", "", "")},
      {"hid custom, decimal, tab",
       {.iface = 1, .format = 1, .buzzer = 0, .code = 1, .crc = 0, .endIndex = 1},
       block(0x03, 0x02, 0x2B, 0x00, 0xFF, "", "", "")},
      {"keyboard, decimal, no end char",
       {.format = 1, .buzzer = 1, .code = 0, .crc = 1, .endIndex = 3},
       block(0x02, 0x05, 0x00, 0x00, 0xFF, "", "", "")},
      {"self-defined end char and filter",
       {.buzzer = 0,
        .code = 0,
        .crc = 0,
        .endIndex = 2,
        .endHex = "0D",
        .filterStart = "0A",
        .filterEnd = "7E"},
       block(0x00, 0x00, 0x0D, 0x0A, 0x7E, "", "", "")},
      {"full fields",
       {.iface = 1, .remove = "ABCDEFGHIJKLMNO", .prefix = "<", .suffix = "123456789012345"},
       block(0x01, 0x07, 0x58, 0x00, 0xFF, "ABCDEFGHIJKLMNO", "<", "123456789012345")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the model first means a field the page failed to write would show the default
    // instead of the previous case's value.
    model_->SetBlock(sim::IButtonModel::DefaultBlock());
    Combo(Id::kIdInterface)->setCurrentIndex(c.in.iface);
    Combo(Id::kIdDataFormat)->setCurrentIndex(c.in.format);
    Combo(Id::kIdBuzzer)->setCurrentIndex(c.in.buzzer);
    Combo(Id::kIdIButtonCode)->setCurrentIndex(c.in.code);
    Combo(Id::kIdCrc)->setCurrentIndex(c.in.crc);
    // The end index is set before the hex edit is filled; index 2 is the only one whose hex text
    // reaches the record, as the "0D" case shows.
    Combo(Id::kIdEndChar)->setCurrentIndex(c.in.endIndex);
    Edit(Id::kIdEndCharHex)->setText(QString::fromLatin1(c.in.endHex));
    Edit(Id::kIdFilterStart)->setText(QString::fromLatin1(c.in.filterStart));
    Edit(Id::kIdFilterEnd)->setText(QString::fromLatin1(c.in.filterEnd));
    Edit(Id::kIdRemove)->setText(QString::fromLatin1(c.in.remove));
    Edit(Id::kIdPrefix)->setText(QString::fromLatin1(c.in.prefix));
    Edit(Id::kIdSuffix)->setText(QString::fromLatin1(c.in.suffix));
    Click(Id::kIdApplyAll);
    // The "self-defined end char and filter" case traces as: buzzer, code and crc at 0 give
    // enables 0x00, the hex "0D" gives endChar 0x0D, and the filter texts give 0x0A and 0x7E.
    EXPECT_EQ(model_->Block(), c.out);
    EXPECT_EQ(Status(), QStringLiteral("applicate current option command executed successfully"));
  }
  EXPECT_TRUE(ui_.boxes.empty());
}

// The reverse of ApplyAll: each record set in the model must land in the combos and edits after a
// read. Hex bytes come back as two lowercase digits, so 0x0D shows as "0d" and 0xFF as "ff".
TEST_F(IButtonPageTest, ReadParamsShowsTheRecordInTheControls) {
  OpenHid();
  struct Expected {
    int iface, format, buzzer, code, crc, endIndex;
    bool hexShown;
    const char* endHex;  // checked only while shown
    const char* filterStart;
    const char* filterEnd;
    const char* remove;
    const char* prefix;
    const char* suffix;
  };
  // ifaceFmt 0x03 reads as interface 1 and format 1. Enables 0x05 reads as buzzer 1, code 0 and
  // crc 1, and endChar 0x0D is not one of the listed bytes, so the combo picks index 2 and shows
  // the hex edit.
  IButtonParamBlock selfDefined;
  selfDefined.ifaceFmt = 0x03;
  selfDefined.enables = 0x05;
  selfDefined.endChar = 0x0D;
  selfDefined.filterStart = 0x0A;
  selfDefined.filterEnd = 0xFF;
  selfDefined.nRemove = 3;
  selfDefined.remove = Field("xyz");
  selfDefined.nPrefix = 15;
  selfDefined.prefix = Field("ABCDEFGHIJKLMNO");  // a full field: no zero byte in it
  selfDefined.nSuffix = 2;
  selfDefined.suffix = Field("s");  // the text ends at the zero byte, whatever the count says
  IButtonParamBlock tab;
  tab.ifaceFmt = 0x01;
  tab.enables = 0x02;
  tab.endChar = 0x2B;
  tab.filterStart = 0x00;
  tab.filterEnd = 0x80;
  // Copies tab so only the changed fields differ; the filters stay 0x00 and 0x80, as the expected
  // texts "00" and "80" show.
  IButtonParamBlock none = tab;
  none.ifaceFmt = 0x02;
  none.enables = 0x04;
  none.endChar = 0x00;
  // Follows tab except endChar 0x58, which selects index 0; this case is also the last one read,
  // which the write-back at the end depends on.
  IButtonParamBlock enter = tab;
  enter.endChar = 0x58;
  const struct {
    const char* name;
    IButtonParamBlock block;
    Expected out;
  } cases[] = {
      {"self-defined 0x0D",
       selfDefined,
       {1, 1, 1, 0, 1, 2, true, "0d", "0a", "ff", "xyz", "ABCDEFGHIJKLMNO", "s"}},
      {"tab hides the hex edit again", tab, {1, 0, 0, 1, 0, 1, false, "", "00", "80", "", "", ""}},
      {"no end char", none, {0, 1, 0, 0, 1, 3, false, "", "00", "80", "", "", ""}},
      {"enter", enter, {1, 0, 0, 1, 0, 0, false, "", "00", "80", "", "", ""}},
  };
  // The cases run in order on one page, so the tab case also proves that a read hides the hex edit
  // left shown by the case before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_->SetBlock(c.block);
    Click(Id::kIdReadParams);
    EXPECT_EQ(Status(), QStringLiteral("get device parameter command executed successfully"));
    EXPECT_EQ(Combo(Id::kIdInterface)->currentIndex(), c.out.iface);
    EXPECT_EQ(Combo(Id::kIdDataFormat)->currentIndex(), c.out.format);
    EXPECT_EQ(Combo(Id::kIdBuzzer)->currentIndex(), c.out.buzzer);
    EXPECT_EQ(Combo(Id::kIdIButtonCode)->currentIndex(), c.out.code);
    EXPECT_EQ(Combo(Id::kIdCrc)->currentIndex(), c.out.crc);
    EXPECT_EQ(Combo(Id::kIdEndChar)->currentIndex(), c.out.endIndex);
    EXPECT_EQ(Shown(Id::kIdEndCharHex), c.out.hexShown);
    EXPECT_EQ(Shown(Id::kIdEndCharHexLabel), c.out.hexShown);
    // A hidden hex edit may keep stale text, so its contents are compared only while shown.
    if (c.out.hexShown) {
      EXPECT_EQ(Edit(Id::kIdEndCharHex)->text(), QString::fromLatin1(c.out.endHex));
    }
    EXPECT_EQ(Edit(Id::kIdFilterStart)->text(), QString::fromLatin1(c.out.filterStart));
    EXPECT_EQ(Edit(Id::kIdFilterEnd)->text(), QString::fromLatin1(c.out.filterEnd));
    EXPECT_EQ(Edit(Id::kIdRemove)->text(), QString::fromLatin1(c.out.remove));
    EXPECT_EQ(Edit(Id::kIdPrefix)->text(), QString::fromLatin1(c.out.prefix));
    EXPECT_EQ(Edit(Id::kIdSuffix)->text(), QString::fromLatin1(c.out.suffix));
  }
  EXPECT_TRUE(ui_.boxes.empty());
  // What was read writes back unchanged (the counts follow the texts).
  model_->SetBlock(sim::IButtonModel::DefaultBlock());
  Click(Id::kIdApplyAll);
  EXPECT_EQ(model_->Block(), enter);
}

// Each group's button changes its own fields of the reader's record and nothing else.
TEST_F(IButtonPageTest, GroupCommandsChangeTheirFields) {
  // Every group command is checked against one start record; each case changes only its own
  // controls, and the test checks that only the matching fields of the record move.
  OpenHid();
  const struct {
    const char* name;
    int button;
    std::function<void(IButtonPageTest&)> setControls;
    std::function<void(IButtonParamBlock&)> change;
  } cases[] = {
      {"interface and format", Id::kIdSetInterface,
       [](IButtonPageTest& t) {
         // Interface 1 and format 1 set bits 0x01 and 0x02, giving ifaceFmt 0x03.
         t.Combo(Id::kIdInterface)->setCurrentIndex(1);
         t.Combo(Id::kIdDataFormat)->setCurrentIndex(1);
       },
       [](IButtonParamBlock& b) { b.ifaceFmt = 0x03; }},
      {"enables", Id::kIdApplyEnables,
       [](IButtonPageTest& t) {
         // Only crc stays on, so enables goes from 0x07 in the start record to 0x04.
         t.Combo(Id::kIdBuzzer)->setCurrentIndex(0);
         t.Combo(Id::kIdIButtonCode)->setCurrentIndex(0);
         t.Combo(Id::kIdCrc)->setCurrentIndex(1);
       },
       [](IButtonParamBlock& b) { b.enables = 0x04; }},
      {"end char tab", Id::kIdSetEndChar,
       [](IButtonPageTest& t) { t.Combo(Id::kIdEndChar)->setCurrentIndex(1); },
       [](IButtonParamBlock& b) { b.endChar = 0x2B; }},
      {"end char self-defined", Id::kIdSetEndChar,
       [](IButtonPageTest& t) {
         // With index 2 the hex edit text is parsed as a byte, so "A5" becomes 0xA5.
         t.Combo(Id::kIdEndChar)->setCurrentIndex(2);
         t.Edit(Id::kIdEndCharHex)->setText(QStringLiteral("A5"));
       },
       [](IButtonParamBlock& b) { b.endChar = 0xA5; }},
      {"filter", Id::kIdApplyFilter,
       [](IButtonPageTest& t) {
         t.Edit(Id::kIdFilterStart)->setText(QStringLiteral("0A"));
         t.Edit(Id::kIdFilterEnd)->setText(QStringLiteral("0B"));
       },
       [](IButtonParamBlock& b) {
         b.filterStart = 0x0A;
         b.filterEnd = 0x0B;
       }},
      {"remove list of 15", Id::kIdApplyRemove,
       [](IButtonPageTest& t) { t.Edit(Id::kIdRemove)->setText(QStringLiteral("0123456789ABCDE")); },
       [](IButtonParamBlock& b) {
         b.nRemove = 15;
         b.remove = Field("0123456789ABCDE");
       }},
      {"empty prefix, suffix", Id::kIdSetPrefixSuffix,
       [](IButtonPageTest& t) { t.Edit(Id::kIdSuffix)->setText(QStringLiteral("#end")); },
       [](IButtonParamBlock& b) {
         // The prefix edit is empty, so the old three-byte prefix is replaced by a zero count and
         // an empty field. The prefix and suffix are sent together.
         b.nPrefix = 0;
         b.prefix = {};
         b.nSuffix = 4;
         b.suffix = Field("#end");
       }},
  };
  // Only these fields differ from a default-constructed record; the "old" prefix lets the prefix
  // case show that an empty edit really clears it.
  IButtonParamBlock start;
  start.enables = 0x07;
  start.endChar = 0x58;
  start.filterEnd = 0xFF;
  start.nPrefix = 3;
  start.prefix = Field("old");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting before each case means a change from an earlier case cannot be mistaken for this
    // one's.
    model_->SetBlock(start);
    c.setControls(*this);
    Click(c.button);
    // The expected record is the start record with only this case's edits applied, so a stray
    // write to any other field fails the comparison.
    IButtonParamBlock expected = start;
    c.change(expected);
    EXPECT_EQ(model_->Block(), expected);
    // The status text is built from the button's own caption, so the suffix is the same for every
    // group command.
    EXPECT_EQ(Status(), Button(c.button)->text() + QStringLiteral(" command executed successfully"));
  }
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(dlg_.IsReading());  // every command started the receive thread again
}

// The remove list, prefix and suffix go to the reader one byte a character: what one byte cannot hold cannot
// be typed or pasted, and what is kept reaches the reader as its own byte (never as '?').
TEST_F(IButtonPageTest, TextEditsTakeOnlyWhatTheReaderStores) {
  // Each text edit must drop the same characters whether they arrive as typed keys or as one
  // inserted string; the kept text is the same in both ways.
  OpenHid();
  for (int id : {Id::kIdRemove, Id::kIdPrefix, Id::kIdSuffix}) {
    Edit(id)->clear();
    demotest::TypeInto(Edit(id), demotest::kMixedText);
    EXPECT_EQ(Edit(id)->text(), demotest::kMixedTextKept) << id;
    Edit(id)->insert(demotest::kMixedText);
    EXPECT_EQ(Edit(id)->text(), demotest::kMixedTextKept) << id;
  }
  // Starting from the default record shows that both buttons wrote the three fields, not that they
  // were already equal.
  model_->SetBlock(sim::IButtonModel::DefaultBlock());
  Click(Id::kIdApplyRemove);
  Click(Id::kIdSetPrefixSuffix);
  const IButtonParamBlock b = model_->Block();
  // The expected bytes hold 0xE9 as one byte, so a kept character outside ASCII reaches the reader
  // as its own code and not as a replacement.
  const readerlink::IbtnField want = Field("<\xE9>");
  EXPECT_EQ(b.remove, want);
  EXPECT_EQ(b.prefix, want);
  EXPECT_EQ(b.suffix, want);
  EXPECT_EQ(b.nRemove, 3);
  EXPECT_EQ(b.nPrefix, 3);
  EXPECT_EQ(b.nSuffix, 3);
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(IButtonPageTest, RestoreDefaultAndDetectDevice) {
  OpenHid();
  // The changed record differs from the default in two fields, so a restore that did nothing would
  // fail the comparison.
  IButtonParamBlock changed = sim::IButtonModel::DefaultBlock();
  changed.ifaceFmt = 0x03;
  changed.nPrefix = 1;
  changed.prefix = Field("P");
  model_->SetBlock(changed);
  Edit(Id::kIdPrefix)->setText(QStringLiteral("keep"));
  Click(Id::kIdRestoreDefault);
  EXPECT_EQ(model_->Block(), sim::IButtonModel::DefaultBlock());
  EXPECT_EQ(Edit(Id::kIdPrefix)->text(), QStringLiteral("keep"));  // the controls are not re-read
  EXPECT_EQ(Status(), QStringLiteral("restore default params command executed successfully"));

  // The version string set in the model must reach the version label verbatim through the detect
  // command.
  model_->SetVersion("IBTN V2.07");
  Click(Id::kIdDetectDevice);
  EXPECT_EQ(dlg_.m_lblVersion->text(), QStringLiteral("IBTN V2.07"));
  EXPECT_EQ(Status(), QStringLiteral("detect device command executed successfully"));
  EXPECT_TRUE(ui_.boxes.empty());
}

// Checks that fail send nothing, say why in red, and point at the edit to correct.
TEST_F(IButtonPageTest, RejectedInputSendsNothing) {
  // Each case fills the end char and filter controls and clicks one button. The check must fail
  // before anything is sent: the status and m_strPrompt both hold the prompt in red, and the focus
  // moves to the edit named in the case. The order of checks is end char first, then filter start,
  // then filter end, then the start-below-end rule.
  OpenHid();
  const QString need122 = QStringLiteral("if you chose self-define end-char, you must input it(HEX)");
  const QString need123 = QStringLiteral("please input hex data, such as (0A 0B）");
  const QString need126 = QStringLiteral("end-char must greater than start-char");
  const struct {
    const char* name;
    int button;
    int endIndex;
    const char* endHex;
    const char* start;
    const char* end;
    const QString& prompt;
    int focus;  // 0: the focus stays
  } cases[] = {
      {"self-defined with one digit", Id::kIdSetEndChar, 2, "D", "00", "FF", need122, Id::kIdEndCharHex},
      {"self-defined empty, all", Id::kIdApplyAll, 2, "", "00", "FF", need122, Id::kIdEndCharHex},
      {"start equals end", Id::kIdApplyFilter, 0, "", "10", "10", need126, 0},
      {"start above end", Id::kIdApplyFilter, 0, "", "FF", "00", need126, 0},
      {"one-digit start", Id::kIdApplyFilter, 0, "", "A", "FF", need123, Id::kIdFilterStart},
      {"one-digit end", Id::kIdApplyFilter, 0, "", "00", "F", need123, Id::kIdFilterEnd},
      {"both short: start first", Id::kIdApplyFilter, 0, "", "", "", need123, Id::kIdFilterStart},
      {"all, equal filter", Id::kIdApplyAll, 1, "", "10", "10", need126, 0},
      {"all, one-digit start", Id::kIdApplyAll, 3, "", "A", "FF", need123, Id::kIdFilterStart},
      // The end character is checked before the filter.
      {"all, both wrong", Id::kIdApplyAll, 2, "1", "A", "FF", need122, Id::kIdEndCharHex},
  };
  // Focus starts on this combo before each click, so a check that moves no focus leaves it here.
  QWidget* neutral = Combo(Id::kIdInterface);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset each time so one case's focus move cannot carry into the next.
    neutral->setFocus();
    // Black placeholder text, so the red prompt must come from this click.
    dlg_.SetStatusText(QStringLiteral("before"), QColor(0, 0, 0));
    Combo(Id::kIdEndChar)->setCurrentIndex(c.endIndex);
    Edit(Id::kIdEndCharHex)->setText(QString::fromLatin1(c.endHex));
    Edit(Id::kIdFilterStart)->setText(QString::fromLatin1(c.start));
    Edit(Id::kIdFilterEnd)->setText(QString::fromLatin1(c.end));
    Click(c.button);
    EXPECT_EQ(Status(), c.prompt);
    EXPECT_EQ(page_.m_strPrompt, c.prompt);
    EXPECT_EQ(dlg_.m_lblStatus->TextColor(), QColor(200, 0, 0));
    // For the filter range cases the focus is expected to stay on the neutral combo, since neither
    // edit alone is wrong.
    EXPECT_EQ(dlg_.focusWidget(), c.focus ? page_.Control(c.focus) : neutral);
    EXPECT_TRUE(dlg_.IsReading());  // restarted after the check
  }
  // No request at all reached the model over the whole loop, so every rejected check stopped
  // before sending.
  EXPECT_TRUE(model_->Requests().empty());
  EXPECT_TRUE(ui_.boxes.empty());
}

// Three kinds of failure are tried on every button. For each one the status must read the button's
// caption with the failure suffix, with one error box bearing the same text. The tab stays at 0,
// the receive thread runs again, and the version and id labels are left as they were.
TEST_F(IButtonPageTest, FailedCommandsShowTheErrorBox) {
  auto dev = OpenHid();
  page_.SetTimeoutCap(300);  // the silent reader costs every button its wait
  const struct {
    const char* name;
    std::function<void()> fault;
  } faults[] = {
      {"status N", [&] { model_->SetKnobs({.answerNo = true}); }},
      {"silence", [&] { dev->SetFaults({.silent = true}); }},
      {"over-long reply", [&] { model_->SetKnobs({.overLongBy = 200}); }},
  };
  // Every command button the page sends from, including the reads, so a failed read is also
  // checked for its box.
  const int buttons[] = {Id::kIdDetectDevice,    Id::kIdSetInterface, Id::kIdApplyEnables,
                         Id::kIdSetEndChar,      Id::kIdApplyFilter,  Id::kIdApplyRemove,
                         Id::kIdSetPrefixSuffix, Id::kIdApplyAll,     Id::kIdRestoreDefault,
                         Id::kIdReadParams,      Id::kIdGetDeviceId};
  // Each fault is set before its pass and cleared after it, so the next fault starts from a
  // working reader.
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    f.fault();
    for (int id : buttons) {
      SCOPED_TRACE(id);
      // Cleared per button so the size check counts only this click's boxes.
      ui_.boxes.clear();
      // Both labels get sentinel texts so any write by a failed command shows.
      dlg_.m_lblVersion->setText(QStringLiteral("old version"));
      dlg_.m_lblDeviceId->setText(QStringLiteral("old id"));
      Click(id);
      const QString text = Button(id)->text() + QStringLiteral(" command executed failed");
      EXPECT_EQ(Status(), text);
      ASSERT_EQ(ui_.boxes.size(), 1u);
      EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
      EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
      EXPECT_EQ(ui_.boxes[0].text, text);
      // A failed detect is the one case that clears the version label; every other button must
      // leave it alone.
      EXPECT_EQ(dlg_.m_lblVersion->text(),
                id == Id::kIdDetectDevice ? QString() : QStringLiteral("old version"));
      EXPECT_EQ(dlg_.m_lblDeviceId->text(), QStringLiteral("old id"));
      EXPECT_EQ(dlg_.CurrentTab(), 0);
      EXPECT_TRUE(dlg_.IsReading());
    }
    // Both the model knobs and the device faults are reset, since each fault lives in one of the
    // two.
    model_->SetKnobs({});
    dev->SetFaults({});
  }
  // A failed read leaves the controls as they were.
  EXPECT_EQ(Combo(Id::kIdEndChar)->currentIndex(), 0);
  // Every read in the loop failed, so the end char combo and the filter end edit still hold their
  // starting index 0 and "FF".
  EXPECT_EQ(Edit(Id::kIdFilterEnd)->text(), QStringLiteral("FF"));
}

// Replies shorter than the full form: a device id reply of one byte fails, while a parameter reply
// cut short is still taken.
TEST_F(IButtonPageTest, ShortRepliesFail) {
  OpenHid();
  // A device id reply with one byte cannot carry the id.
  model_->SetKnobs({.deviceIdBytes = 1});
  // The failed id read reports through the status and one box like any other failed command.
  Click(Id::kIdGetDeviceId);
  EXPECT_EQ(Status(), QStringLiteral("get device ID command executed failed"));
  EXPECT_EQ(ui_.boxes.size(), 1u);
  // Called directly, the same short reply also makes the read return false.
  EXPECT_FALSE(page_.ReadIButtonDeviceId());
  // A record cut short reads its missing fields as zero.
  IButtonParamBlock b;
  b.ifaceFmt = 0x01;
  b.enables = 0x07;
  b.endChar = 0x2B;
  b.filterStart = 0x20;
  b.filterEnd = 0x7F;
  b.nRemove = 2;
  b.remove = Field("ab");
  model_->SetBlock(b);
  // With six bytes the fields through filterEnd survive: end char 0x2B gives index 1 and the
  // filter shows "20" and "7f". The remove text, whose count and bytes are past the cut, comes
  // back empty.
  model_->SetKnobs({.readParamsBytes = 6});
  ASSERT_TRUE(page_.LoadIButtonParams());
  EXPECT_EQ(Combo(Id::kIdEndChar)->currentIndex(), 1);
  EXPECT_EQ(Edit(Id::kIdFilterStart)->text(), QStringLiteral("20"));
  EXPECT_EQ(Edit(Id::kIdFilterEnd)->text(), QStringLiteral("7f"));
  EXPECT_EQ(Edit(Id::kIdRemove)->text(), QString());
}

// No device is opened here, so each command fails at once; the box caption is "Error" and the
// receive thread is not started afterwards.
TEST_F(IButtonPageTest, WithoutADeviceCommandsFailAndTheThreadStaysOff) {
  for (int id : {Id::kIdSetInterface, Id::kIdReadParams, Id::kIdGetDeviceId}) {
    ui_.boxes.clear();
    Click(id);
    EXPECT_EQ(Status(), Button(id)->text() + QStringLiteral(" command executed failed"));
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_FALSE(dlg_.IsReading());
  }
  // The direct reads also fail, but they add no box: the count stays at the one from the last
  // click.
  EXPECT_FALSE(page_.LoadIButtonParams());
  EXPECT_FALSE(page_.ReadIButtonDeviceId());
  EXPECT_EQ(ui_.boxes.size(), 1u);
}

// Only the keyboard interface, index 0, over a HID link opens an information box and switches to
// tab 3. Custom over HID and keyboard over serial only write the record and keep tab 1.
TEST_F(IButtonPageTest, KeyboardInterfaceOverUsbPointsToTheSwipePage) {
  const struct {
    const char* name;
    bool serial;
    int iface;
    bool box;
  } cases[] = {
      {"keyboard over HID", false, 0, true},
      {"custom over HID", false, 1, false},
      {"keyboard over serial", true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The link is rebuilt for each case: the thread is stopped, the device closed, and the
    // simulated HID device removed so OpenHid can add it again under the same path.
    ASSERT_TRUE(dlg_.StopReadThread());
    dlg_.CloseDevice();
    hid_.platform().RemoveDevice("sim://ibutton");
    if (c.serial)
      OpenSerial();
    else
      OpenHid();
    ui_.boxes.clear();
    // Tab 1 is selected first, so a switch to tab 3 can only come from the set-interface command.
    dlg_.SelectTab(1);
    Combo(Id::kIdInterface)->setCurrentIndex(c.iface);
    Click(Id::kIdSetInterface);
    // The format combo keeps index 0, so ifaceFmt equals the interface index: 0 or 1.
    EXPECT_EQ(model_->Block().ifaceFmt, c.iface);
    if (c.box) {
      ASSERT_EQ(ui_.boxes.size(), 1u);
      EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Information);
      EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Info"));
      EXPECT_EQ(ui_.boxes[0].text,
                QString::fromUtf8("USB键盘的模式下，需要手动定位的到第4个页面进行数据的接收"));
      EXPECT_EQ(dlg_.CurrentTab(), 3);
    } else {
      EXPECT_TRUE(ui_.boxes.empty());
      EXPECT_EQ(dlg_.CurrentTab(), 1);
    }
  }
}

// The id comes back as four uppercase hex digits, in blue on the status as "Id: " plus the digits.
// Leading zeros are kept, so 0x0AF0 shows as "0AF0".
TEST_F(IButtonPageTest, DeviceIdShowsInBlue) {
  OpenHid();
  model_->SetDeviceId(0x1234);
  Click(Id::kIdGetDeviceId);
  EXPECT_EQ(Status(), QStringLiteral("Id: 1234"));
  EXPECT_EQ(dlg_.m_lblStatus->TextColor(), QColor(0, 0, 200));
  EXPECT_EQ(dlg_.m_lblDeviceId->text(), QStringLiteral("1234"));
  model_->SetDeviceId(0x0AF0);
  Click(Id::kIdGetDeviceId);
  EXPECT_EQ(dlg_.m_lblDeviceId->text(), QStringLiteral("0AF0"));
  EXPECT_TRUE(ui_.boxes.empty());
}

// The connection roads call the two reads with the receive thread stopped; the reads leave it so and show no
// box.
TEST_F(IButtonPageTest, LoadFunctionsOfTheConnectionRoads) {
  // The two reads are called straight from the page with the thread stopped, on each link in turn;
  // they report through the status without a box and do not restart the thread.
  for (bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial" : "HID");
    // Stopping the thread must succeed before the device is closed.
    ASSERT_TRUE(dlg_.StopReadThread());
    dlg_.CloseDevice();
    hid_.platform().RemoveDevice("sim://ibutton");
    if (serial)
      OpenSerial();
    else
      OpenHid();
    IButtonParamBlock b = sim::IButtonModel::DefaultBlock();
    b.endChar = 0x0D;
    b.nSuffix = 2;
    b.suffix = Field("\r\n");
    model_->SetBlock(b);
    model_->SetDeviceId(0xBEEF);
    // The combo is set to 0 before the read, so index 2 afterwards can only come from the record's
    // endChar 0x0D.
    Combo(Id::kIdEndChar)->setCurrentIndex(0);
    EXPECT_TRUE(page_.LoadIButtonParams());
    // No caption belongs to the main window's handler: the text starts with the blank.
    EXPECT_EQ(Status(), QStringLiteral(" command executed successfully"));
    // 0x0D is not one of the listed end bytes, so the read picks the self-defined index and writes
    // "0d" into the hex edit.
    EXPECT_EQ(Combo(Id::kIdEndChar)->currentIndex(), 2);
    EXPECT_EQ(Edit(Id::kIdEndCharHex)->text(), QStringLiteral("0d"));
    EXPECT_TRUE(page_.ReadIButtonDeviceId());
    EXPECT_EQ(Status(), QStringLiteral("Id: BEEF"));
    EXPECT_EQ(dlg_.m_lblDeviceId->text(), QStringLiteral("BEEF"));

    // A "no" answer makes both reads return false with the bare failure text; the id label keeps
    // "BEEF" from the read before.
    model_->SetKnobs({.answerNo = true});
    EXPECT_FALSE(page_.LoadIButtonParams());
    EXPECT_EQ(Status(), QStringLiteral(" command executed failed"));
    EXPECT_FALSE(page_.ReadIButtonDeviceId());
    EXPECT_EQ(Status(), QStringLiteral(" command executed failed"));
    EXPECT_EQ(dlg_.m_lblDeviceId->text(), QStringLiteral("BEEF"));
    model_->SetKnobs({});
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_FALSE(dlg_.IsReading());
  }
}

// Key frames go from the reader through the receive thread to the page, on both links.
TEST_F(IButtonPageTest, KeyFramesReachThePage) {
  // For each link the test injects a read frame and then a removed frame, each followed through
  // the receive thread to the page. A read shows the key in blue and switches to tab 1; a removal
  // shows it in red with the "detached" status.
  for (bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial" : "HID");
    ASSERT_TRUE(dlg_.StopReadThread());
    dlg_.CloseDevice();
    hid_.platform().RemoveDevice("sim://ibutton");
    std::shared_ptr<sim::SimHidDevice> dev;
    if (serial)
      OpenSerial();
    else
      dev = OpenHid();
    // Frames enter the link the page is reading: written to the host side of the pty for serial,
    // injected as input reports for HID.
    const auto send = [&](const Bytes& frame) {
      if (serial)
        pty_->WriteToHost(frame);
      else
        dev->Inject(frame);
    };
    // Starting on tab 0 lets the test see the page switch itself to tab 1 on a key.
    dlg_.SelectTab(0);
    ASSERT_TRUE(dlg_.StartReadThread());
    send(sim::BuildIButtonKeyReadFrame({0x01, 0x02, 0x41, 0x00, 0x42}));
    // The hex label is empty before the first key, so it turning non-empty marks the frame's
    // arrival.
    ASSERT_TRUE(ProcessUntil([&] { return !page_.m_lblCardHex->text().isEmpty(); }));
    EXPECT_EQ(page_.m_lblCardHex->text(), QStringLiteral("01 02 41 00 42 "));
    // Bytes 0x01 and 0x00 show in hex but are left out of the text, so 01 02 41 00 42 gives 0x02
    // followed by "AB".
    EXPECT_EQ(page_.m_edCardText->text(), QString::fromLatin1("\x02"
                                                              "AB"));
    EXPECT_EQ(Status(), QStringLiteral("iButton read card ok !!"));
    EXPECT_EQ(dlg_.CurrentTab(), 1);
    EXPECT_EQ(page_.m_lblCardHex->TextColor(), QColor(0, 0, 200));
    EXPECT_EQ(page_.m_crCardText, QColor(0, 0, 200));
    EXPECT_EQ(page_.m_edCardText->palette().color(QPalette::Text), QColor(0, 0, 200));

    // The removal frame's bytes still show as hex and text; only the colours and the status mark
    // the key as gone.
    send(sim::BuildIButtonKeyRemovedFrame({0x01, 0xC8, 0x7E, 0x10, 0x00, 0x00, 0x00, 0xFF}));
    ASSERT_TRUE(ProcessUntil([&] { return Status() == QStringLiteral("iButton detached!!"); }));
    EXPECT_EQ(page_.m_lblCardHex->text(), QStringLiteral("01 C8 7E 10 00 00 00 FF "));
    // The 0x01 and the three 0x00 bytes are dropped, leaving 0xC8, 0x7E, 0x10 and 0xFF.
    EXPECT_EQ(page_.m_edCardText->text(), QString::fromLatin1("\xC8\x7E\x10\xFF"));
    EXPECT_EQ(page_.m_lblCardHex->TextColor(), QColor(200, 0, 0));
    EXPECT_EQ(page_.m_crCardText, QColor(200, 0, 0));
    EXPECT_EQ(page_.m_edCardText->palette().color(QPalette::Text), QColor(200, 0, 0));
    // Cleared so the next pass waits on its own frame and not on this one's leftover text.
    page_.m_lblCardHex->clear();
  }
  EXPECT_TRUE(ui_.boxes.empty());
}

// Frames a reader would not normally send: a removal frame with no key bytes, a box shown while
// more empty frames arrive, and a key longer than the display's limit.
TEST_F(IButtonPageTest, HostileKeyFrames) {
  auto dev = OpenHid();
  ASSERT_TRUE(dlg_.StartReadThread());
  // A frame without a key byte: the box, and the last key stays shown.
  dev->Inject(sim::BuildIButtonKeyReadFrame({0x5A}));
  // A real key is shown first, so the later empty frame can be seen to leave it in place.
  ASSERT_TRUE(ProcessUntil([&] { return !page_.m_lblCardHex->text().isEmpty(); }));
  // The header alone, with no key bytes, makes the parser report an empty frame and the page open
  // a plain box with the app title as caption.
  dev->Inject(ReaderFrame('b', 'Y'));
  ASSERT_TRUE(ProcessUntil([&] { return !ui_.boxes.empty(); }));
  EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("dataLen - 4<=0"));
  EXPECT_EQ(ui_.boxes[0].caption, AppTitle());
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::None);
  EXPECT_EQ(page_.m_lblCardHex->text(), QStringLiteral("5A "));
  EXPECT_EQ(page_.m_crCardText, QColor(0, 0, 200));

  // More empty frames while the box is open do not stack boxes on it.
  ui_.boxes.clear();
  // A removal frame with no key bytes, handed straight to the page's handler without the thread.
  ReceivedFrame empty;
  empty.kind = FrameKind::IButtonRemoved;
  empty.bytes = Q(ReaderFrame('b', 'Y'));
  int nested = 0;
  // The seam calls this while the box is up, so the page's handler is entered again up to three
  // times from inside its own box.
  ui_.onBox = [&] {
    if (nested++ < 3) page_.OnIButtonFrame(empty);
  };
  // One box in total shows that re-entrant empty frames are dropped while a box is open.
  page_.OnIButtonFrame(empty);
  EXPECT_EQ(ui_.boxes.size(), 1u);
  ui_.onBox = nullptr;
  page_.OnIButtonFrame(empty);  // the box closed: the next one shows again
  // With the hook gone the box returns at once, so the next empty frame gets its own box, two in
  // all.
  EXPECT_EQ(ui_.boxes.size(), 2u);

  // A key longer than any reader sends (within the receive limit) shows its first 255 bytes.
  Bytes longKey(300);
  // The bytes cycle through the digits '0' to '9', so every one of them is kept in the text.
  for (std::size_t i = 0; i < longKey.size(); ++i) longKey[i] = static_cast<std::uint8_t>(0x30 + i % 10);
  dev->Inject(ReaderFrame('a', 'Y', longKey));
  ASSERT_TRUE(ProcessUntil([&] { return page_.m_lblCardHex->text().size() > 3; }));
  // Each shown byte takes two hex digits and a space, so 255 bytes give 765 characters; the cut
  // opens no new box, as the count of 2 shows.
  EXPECT_EQ(page_.m_lblCardHex->text().size(), 255 * 3);
  EXPECT_EQ(page_.m_edCardText->text().size(), 255);
  EXPECT_EQ(ui_.boxes.size(), 2u);
}

// A long key keeps the window as wide as it was: the hex label shows what fits, its tooltip and text the
// whole key, and the Ascii field holds all of it.
TEST_F(IButtonPageTest, LongKeyDoesNotWidenTheWindow) {
  // Shows the window so that layout and widths are real, then injects keys of 64 and 255 bytes.
  // The window's width, minimum size and size hint must not change, while the label's text and
  // tooltip and the text field still hold the whole key.
  auto dev = OpenHid();
  dlg_.show();
  dlg_.SelectTab(1);
  QCoreApplication::processEvents();
  // Taken after the first event pass, so these are the sizes of the laid-out window before any
  // key.
  const int width = dlg_.width();
  const QSize minimum = dlg_.minimumSize();
  const QSize minimumHint = dlg_.minimumSizeHint();
  ASSERT_TRUE(dlg_.StartReadThread());
  // 255 is the longest key the page shows whole, as the parser test below checks.
  for (std::size_t n : {std::size_t{64}, std::size_t{255}}) {
    SCOPED_TRACE(n);
    Bytes key(n);
    for (std::size_t i = 0; i < n; ++i) key[i] = static_cast<std::uint8_t>(0x41 + i % 26);
    page_.m_lblCardHex->clear();
    dev->Inject(sim::BuildIButtonKeyReadFrame(key));
    ASSERT_TRUE(ProcessUntil([&] { return !page_.m_lblCardHex->text().isEmpty(); }));
    demotest::ProcessFor(std::chrono::milliseconds(50));  // layout requests run as posted events
    EXPECT_EQ(dlg_.width(), width);
    EXPECT_EQ(dlg_.minimumSize(), minimum);
    EXPECT_EQ(dlg_.minimumSizeHint(), minimumHint);
    EXPECT_LE(page_.m_lblCardHex->width(), page_.width());
    EXPECT_EQ(page_.m_lblCardHex->text().size(), static_cast<qsizetype>(3 * n));
    EXPECT_EQ(page_.m_lblCardHex->toolTip(), page_.m_lblCardHex->text());
    EXPECT_EQ(page_.m_edCardText->text().size(), static_cast<qsizetype>(n));
    // When this variable is set, its value is a path prefix for a screenshot per key length, such
    // as the prefix followed by "64.png".
    if (const char* shot = std::getenv("IBUTTON_KEY_GRAB"))
      dlg_.grab().save(QString::fromLocal8Bit(shot) + QString::number(n) + QStringLiteral(".png"));
  }
}

// Checks the parser without any window. Frames of kind 'a' read as a key and kind 'b' as a
// removal. A frame with a header but no key bytes, or one shorter than a header, is Empty. Bytes
// 0x00 and 0x01 show in hex but never in the text.
TEST(IButtonKeyFrameTest, Texts) {
  using O = IButtonKeyText::Outcome;
  const struct {
    const char* name;
    Bytes frame;
    O outcome;
    bool removed;
    std::string hex;
    std::string chars;
  } cases[] = {
      {"read", ReaderFrame('a', 'Y', {0x01, 0x02, 0x41, 0x00, 0x42}), O::Ok, false, "01 02 41 00 42 ",
       "\x02"
       "AB"},
      {"removed, one byte", ReaderFrame('b', 'Y', {0xFF}), O::Ok, true, "FF ", "\xFF"},
      {"header only", ReaderFrame('b', 'Y'), O::Empty, true, "", ""},
      {"three bytes", {0x00, 0x02, 'a'}, O::Empty, false, "", ""},
      {"nothing", {}, O::Empty, false, "", ""},
      {"only fill bytes", ReaderFrame('a', 'Y', {0x00, 0x01}), O::Ok, false, "00 01 ", ""},
  };
  // The "three bytes" case has no 'b', yet removed is still false, so only a frame long enough for
  // a header sets it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The outcome, removal flag, hex and text are all checked for each case, the empty ones
    // included, whose strings must be empty.
    const IButtonKeyText t = ParseIButtonKeyFrame(c.frame);
    EXPECT_EQ(t.outcome, c.outcome);
    EXPECT_EQ(t.removed, c.removed);
    EXPECT_EQ(t.hex, c.hex);
    EXPECT_EQ(t.chars, c.chars);
  }
  // 255 key bytes are whole; one more is cut.
  for (std::size_t n : {255u, 256u, 1020u}) {
    SCOPED_TRACE(n);
    const IButtonKeyText t = ParseIButtonKeyFrame(ReaderFrame('a', 'Y', Bytes(n, 0x41)));
    // At 255 bytes the key is whole and Ok; at 256 and beyond the outcome is Truncated.
    EXPECT_EQ(t.outcome, n > 255 ? O::Truncated : O::Ok);
    // In every length the output stops at 255 bytes: 765 hex characters and 255 'A's.
    EXPECT_EQ(t.hex.size(), 255u * 3);
    EXPECT_EQ(t.chars, std::string(255, 'A'));
  }
}

// Builds a second window after switching the app to Chinese, checks that the captions are
// translated while the combo items are not, and checks that prompts and failure texts use the
// Chinese strings.
TEST_F(IButtonPageTest, ChineseTexts) {
  COstrelDemoApp app;
  // The switch must take effect before this window is built, since the captions are read at
  // construction.
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  COstrelDemoDlg dlg;
  CIBtnDlg& page = *dlg.m_pageIBtn;
  const auto text = [&](int id) { return page.Control(id)->property("text").toString(); };
  EXPECT_EQ(text(Id::kIdSetEndChar), QString::fromUtf8("设置数据结束符"));
  EXPECT_EQ(text(Id::kIdReadParams), QString::fromUtf8("获取设备参数"));
  // The list items read the same in both languages.
  EXPECT_EQ(qobject_cast<QComboBox*>(page.Control(Id::kIdEndChar))->itemText(2),
            QStringLiteral("Sel-define"));
  // Index 2 with an empty hex edit fails the end char check before anything is sent, so the
  // Chinese prompt appears.
  qobject_cast<QComboBox*>(page.Control(Id::kIdEndChar))->setCurrentIndex(2);
  qobject_cast<QPushButton*>(page.Control(Id::kIdSetEndChar))->click();
  EXPECT_EQ(dlg.m_lblStatus->text(), QString::fromUtf8("如果选择自定义结束符，必须输入结束符(HEX)"));
  // This window has no device, so the read is bound to fail; the cap keeps its wait short.
  page.SetTimeoutCap(300);
  qobject_cast<QPushButton*>(page.Control(Id::kIdReadParams))->click();
  // The failure status is the button's Chinese caption, a space, and the Chinese failure words,
  // built the same way as the English text.
  EXPECT_EQ(dlg.m_lblStatus->text(), QString::fromUtf8("获取设备参数 命令执行失败"));
}

}  // namespace
