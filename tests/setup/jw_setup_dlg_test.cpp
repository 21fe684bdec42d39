/*
 * Drives the reader setup dialog through its button handlers against a simulated JW reader and
 * checks three results: the reports written to the device, the status label, and the boxes and
 * modal titles that the recording seams capture. Most tests add a simulated reader with the
 * fixture's AddReader, then take a dialog from Connected that has already found it. The reader
 * model then answers, refuses or fails as its knobs and faults say. Status texts are compared in
 * Chinese through Zh, and English is used only after the English radio button is clicked.
 */
#include <QLabel>
#include <QRadioButton>
#include <chrono>
#include <vector>

#include "jw_test_support.h"
#include "readerlink/hid_transport.h"

namespace {

using namespace std::chrono_literals;
using jwtest::JwDialogTest;
using jwtest::Zh;
using readerlink::Bytes;

// The same zero padding a reader's 65-byte output report gets.
Bytes Padded(Bytes head, std::size_t length) {
  head.resize(length, 0);
  return head;
}

// The default format's set-format report before padding, with the bytes the encoding test also
// checks.
const Bytes kDefaultSetFormat = {0x00, 0x02, 0x30, 0x25, 0x3F, 0x3B, 0x3F, 0x2B, 0x3F, 0x37, 0x38, 0x03};

// --- finding the reader ---

TEST_F(JwDialogTest, FindDeviceWithoutReaderLeavesTheHandleUnset) {
  CJwSetupDlg dlg;
  dlg.OnBnClickedFindDevice();
  EXPECT_EQ(dlg.m_hDevice, readerlink::kInvalidHandle);
  EXPECT_EQ(dlg.StatusText(), Zh(jwtext::kNotFound));
  // The failed search pauses 200 ms; NoPauseClock only records the pause, so the test does not
  // wait.
  EXPECT_EQ(pauses.Paused(), 200ms);
}

TEST_F(JwDialogTest, FindDeviceKeepsTheReaderAndShowsItsReleaseInHex) {
  auto reader = AddReader(std::make_shared<sim::JwModel>(), "/dev/hidraw-jw", 0x01AB);
  CJwSetupDlg dlg;
  dlg.OnBnClickedFindDevice();
  EXPECT_FALSE(readerlink::IsNoDevice(dlg.m_hDevice));
  // The release number is shown in hex without leading zeros, so 0x01AB gives ver1AB.
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("设备已连接,ver1AB"));
  EXPECT_EQ(reader->OpenCount(), 1);

  // A second search while connected opens nothing more.
  dlg.OnBnClickedFindDevice();
  EXPECT_EQ(dlg.StatusText(), Zh(jwtext::kDetectAlready));
  // OpenCount goes back to zero once a handle is closed (see the disconnect test), so one here
  // means the second search kept the first handle.
  EXPECT_EQ(reader->OpenCount(), 1);
}

TEST_F(JwDialogTest, FindDeviceSkipsForeignDevicesAndReadersThatDoNotOpen) {
  sim::SimHidDeviceConfig foreign;
  foreign.path = "/dev/hidraw-other";
  foreign.vendorId = 0x1234;
  foreign.productId = 0x5678;
  auto other = sim.platform().AddDevice(foreign, std::make_shared<sim::JwModel>());
  auto locked = AddReader(std::make_shared<sim::JwModel>(), "/dev/hidraw-jw-a", 0x0100);
  locked->SetFaults({.failOpen = true});
  auto good = AddReader(std::make_shared<sim::JwModel>(), "/dev/hidraw-jw-b", 0x0200);
  auto third = AddReader(std::make_shared<sim::JwModel>(), "/dev/hidraw-jw-c", 0x0300);

  CJwSetupDlg dlg;
  dlg.OnBnClickedFindDevice();
  // Only devices with the JW ids are tried. The one that fails to open is passed over and the next
  // one (release 0x0200) is taken. The search stops there, so the third reader is neither opened
  // nor closed.
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("设备已连接,ver200"));
  EXPECT_EQ(other->OpenCount() + other->CloseCount(), 0);
  EXPECT_EQ(good->OpenCount(), 1);
  EXPECT_EQ(third->OpenCount() + third->CloseCount(), 0);
}

TEST_F(JwDialogTest, DisconnectClosesTheReaderOnce) {
  auto reader = AddReader(std::make_shared<sim::JwModel>());
  auto dlg = Connected();
  dlg->OnBnClickedDisconnect();
  EXPECT_EQ(dlg->m_hDevice, readerlink::kInvalidHandle);
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kDisconnected));
  EXPECT_EQ(reader->OpenCount(), 0);
  // A second disconnect has no handle to close, so the close count stays at one.
  dlg->OnBnClickedDisconnect();
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kDisconnectNone));
  EXPECT_EQ(reader->CloseCount(), 1);
}

TEST_F(JwDialogTest, ClosingTheDialogReleasesTheReader) {
  auto reader = AddReader(std::make_shared<sim::JwModel>());
  // Destroying the dialog must close the handle it holds.
  Connected().reset();
  EXPECT_EQ(reader->OpenCount(), 0);
}

// A reader that shows a keyboard interface first under the same ids: Find Device takes the reader's own
// interface (never opening the keyboard one for use) and Set Device reaches the reader.
TEST_F(JwDialogTest, FindAndSetDeviceTakeTheReaderInterfaceNotItsKeyboard) {
  auto model = std::make_shared<sim::JwModel>();
  sim::SimHidDeviceConfig c;
  c.path = "/dev/hidraw-jw";
  c.vendorId = jwtest::JwId().vendorId;
  c.productId = jwtest::JwId().productId;
  c.releaseNumber = 0x0120;
  // Two interfaces under the same ids, a keyboard one listed first and the reader's own. Only the
  // reader interface may be opened and written to.
  const auto added = sim.platform().AddTwoInterfaceReader(c, model);
  auto dlg = Connected();
  EXPECT_EQ(dlg->StatusText(), QStringLiteral("设备已连接,ver120"));
  EXPECT_EQ(added.reader->OpenCount(), 1);
  EXPECT_EQ(added.keyboard->OpenCount(), 0);

  dlg->OnBnClickedSetDevice();
  ASSERT_EQ(added.reader->WrittenReports().size(), 1u);
  EXPECT_EQ(added.reader->WrittenReports()[0], Padded(kDefaultSetFormat, 65));
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kSetOk));
  EXPECT_EQ(model->Format(), sim::JwModel::DefaultFormat());
  EXPECT_TRUE(added.keyboard->WrittenReports().empty());
  EXPECT_EQ(added.keyboard->BadReports(), 0);
}

// A reader this user may not open (EACCES) is not "disconnected": the status names the node, the system's
// reason and the way out, in both languages.
TEST_F(JwDialogTest, ReaderThatMayNotBeOpenedIsNamedInTheStatus) {
  auto reader = AddReader(std::make_shared<sim::JwModel>(), "/dev/hidraw7");
  reader->SetFaults({.failOpen = true});
  CJwSetupDlg dlg;
  dlg.OnBnClickedFindDevice();
  EXPECT_EQ(dlg.m_hDevice, readerlink::kInvalidHandle);
  // The status fills kNotPermitted with the node and the system's error text, and it names the
  // udev-rules way out.
  EXPECT_EQ(dlg.StatusText(),
            Zh(jwtext::kNotPermitted).arg(QStringLiteral("/dev/hidraw7: Permission denied")));
  EXPECT_TRUE(dlg.StatusText().contains(QStringLiteral("--udev-rules")));
  // The English radio button switches the language of the next status text.
  Ctl<QRadioButton>(dlg, CJwSetupDlg::IDC_ENGLISH)->click();
  dlg.OnBnClickedFindDevice();
  EXPECT_EQ(
      dlg.StatusText(),
      QStringLiteral(
          "Cannot open /dev/hidraw7: Permission denied. Install the udev rules (--udev-rules, README), then "
          "plug the reader in again."));

  // Once the fault is cleared, the same node opens on the next search.
  reader->SetFaults({});
  dlg.OnBnClickedFindDevice();
  EXPECT_FALSE(readerlink::IsNoDevice(dlg.m_hDevice));
}

// --- set format ---

TEST_F(JwDialogTest, SetDeviceWithDefaultsSendsTheKnownReportAndReportsSuccess) {
  auto model = std::make_shared<sim::JwModel>();
  model->SetKnobs({});
  auto reader = AddReader(model);
  auto dlg = Connected();
  dlg->OnBnClickedSetDevice();
  ASSERT_EQ(reader->WrittenReports().size(), 1u);
  EXPECT_EQ(reader->WrittenReports()[0], Padded(kDefaultSetFormat, 65));
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kSetOk));
  // A successful set shows exactly one Information box, with the same text as the status.
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0].icon, JwBoxIcon::Information);
  EXPECT_EQ(recorded.boxes[0].caption, QStringLiteral("Information"));
  EXPECT_EQ(recorded.boxes[0].text, Zh(jwtext::kSetOk));
  EXPECT_EQ(model->Format(), sim::JwModel::DefaultFormat());
}

TEST_F(JwDialogTest, ControlsMapToTheSetFormatReport) {
  struct Case {
    const char* name;
    std::array<const char*, 6> sentinels;  // SS1, ES1, SS2, ES2, SS3, ES3
    std::array<bool, 3> tracks;
    std::array<bool, 3> trackCr;  // clicked on, in order (the packet CR goes off)
    Bytes params;                 // bytes 3..10
  };
  const std::vector<Case> cases = {
      {"tracks 1 and 3, CR after 2, SS1 empty",
       {"", "?", ";", "?", "+", "?"},
       {true, false, true},
       {false, true, false},
       {0xFF, '?', ';', '?', '+', '?', '5', '2'}},
      {"other sentinels, track 2 only, CR after 1 and 3",
       {"A", "B", "C", "D", "E", "F"},
       {false, true, false},
       {true, false, true},
       {'A', 'B', 'C', 'D', 'E', 'F', '2', '5'}},
      {"all empty, packet CR",
       {"", "", "", "", "", ""},
       {true, true, true},
       {false, false, false},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '7', '8'}},
  };
  const int edits[6] = {CJwSetupDlg::IDC_SS1, CJwSetupDlg::IDC_ES1, CJwSetupDlg::IDC_SS2,
                        CJwSetupDlg::IDC_ES2, CJwSetupDlg::IDC_SS3, CJwSetupDlg::IDC_ES3};
  const int tracks[3] = {CJwSetupDlg::IDC_TRACK1, CJwSetupDlg::IDC_TRACK2, CJwSetupDlg::IDC_TRACK3};
  const int crs[3] = {CJwSetupDlg::IDC_TRACK1_CR, CJwSetupDlg::IDC_TRACK2_CR, CJwSetupDlg::IDC_TRACK3_CR};
  auto model = std::make_shared<sim::JwModel>();
  auto reader = AddReader(model);
  auto dlg = Connected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader->ClearWritten();
    for (int i = 0; i < 6; ++i) Edit(*dlg, edits[i])->setText(QString::fromUtf8(c.sentinels[i]));
    for (int t = 0; t < 3; ++t) Check(*dlg, tracks[t])->setChecked(c.tracks[t]);
    // The CR boxes are set the way a user does it: the packet CR off before a track box goes on, and on
    // again only once every track box is off.
    QCheckBox* packet = Check(*dlg, CJwSetupDlg::IDC_PACKET_CR);
    const bool anyTrackCr = c.trackCr[0] || c.trackCr[1] || c.trackCr[2];
    // A track CR box is disabled while the packet CR is on, so the packet box must be clicked off
    // before any track box can go on.
    if (anyTrackCr && packet->isChecked()) packet->click();
    for (int t = 0; t < 3; ++t)
      if (Check(*dlg, crs[t])->isChecked() != c.trackCr[t]) Check(*dlg, crs[t])->click();
    if (!anyTrackCr && !packet->isChecked()) packet->click();
    ASSERT_EQ(packet->isChecked(), !anyTrackCr);

    // Expected report: zero, STX, 0x30, the case's eight bytes, then ETX. For the first case that
    // is 0xFF for the empty SS1, five sentinels, '5' for tracks 1 and 3 and '2' for a CR after
    // track 2.
    dlg->OnBnClickedSetDevice();
    Bytes expected = {0x00, 0x02, 0x30};
    expected.insert(expected.end(), c.params.begin(), c.params.end());
    expected.push_back(0x03);
    ASSERT_EQ(reader->WrittenReports().size(), 1u);
    EXPECT_EQ(reader->WrittenReports()[0], Padded(expected, 65));
    // The reader now holds what was sent.
    const sim::JwReaderFormat held = model->Format();
    EXPECT_EQ(Bytes(held.sentinels.begin(), held.sentinels.end()),
              Bytes(c.params.begin(), c.params.begin() + 6));
    // The model keeps the track and CR digits exactly as they were sent.
    EXPECT_EQ(held.tracks, c.params[6]);
    EXPECT_EQ(held.cr, c.params[7]);
  }
}

TEST_F(JwDialogTest, SentinelEditsTakeOnePrintableAsciiCharacter) {
  CJwSetupDlg dlg;
  QLineEdit* ss1 = Edit(dlg, CJwSetupDlg::IDC_SS1);
  // The edit holds one character: inserting a CJK character, a tab or an accented letter leaves it
  // empty, while '#' is taken.
  EXPECT_EQ(ss1->maxLength(), 1);
  ss1->clear();
  for (const QString& typed : {QStringLiteral("中"), QStringLiteral("\t"), QStringLiteral("\u00E9")}) {
    ss1->insert(typed);
    EXPECT_TRUE(ss1->text().isEmpty()) << typed.toStdString();
  }
  ss1->insert(QStringLiteral("#"));
  EXPECT_EQ(ss1->text(), QStringLiteral("#"));
}

// One failing set-format case: device faults applied after the search, model knobs, the expected
// status, and the expected boxes in order.
struct SetReplyCase {
  const char* name;
  sim::HidFaults faults;
  sim::JwModelKnobs knobs;
  JwText status;
  std::vector<std::pair<JwBoxIcon, const char*>> boxes;  // icon, caption
};

TEST_F(JwDialogTest, SetDeviceReplyHandling) {
  sim::JwModelKnobs refuse;
  refuse.refuseAll = true;
  sim::JwModelKnobs other;
  // Makes the model answer the format command with status byte 'X'.
  other.formatStatusOverride = 'X';
  const std::vector<SetReplyCase> cases = {
      {"refused", {}, refuse, jwtext::kSetFailed, {{JwBoxIcon::Error, "ERROR"}}},
      {"silent", {.silent = true}, {}, jwtext::kSetRecvTimeout, {{JwBoxIcon::Error, "ERROR"}}},
      // Neither 'Y' nor 'N' is no success.
      {"other status byte", {}, other, jwtext::kInvalidReply, {{JwBoxIcon::Error, "ERROR"}}},
      // A reply cut before its status byte.
      {"short reply", {.truncateReplyTo = 2}, {}, jwtext::kInvalidReply, {{JwBoxIcon::Error, "ERROR"}}},
      // The write fails: the wait for a reply still runs out, and that is what the user sees last.
      {"write fails", {.failWrite = true}, {}, jwtext::kSetRecvTimeout, {{JwBoxIcon::Error, "ERROR"}}},
  };
  for (const SetReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    recorded.boxes.clear();
    auto model = std::make_shared<sim::JwModel>();
    model->SetKnobs(c.knobs);
    // Each case builds its own simulated platform, reader and dialog, so one case's faults and
    // knobs do not carry over into the next.
    sim::ScopedSimHid local;
    sim::SimHidDeviceConfig config;
    config.path = "/dev/hidraw-jw";
    config.vendorId = jwtest::JwId().vendorId;
    config.productId = jwtest::JwId().productId;
    auto reader = local.platform().AddDevice(config, model);
    CJwSetupDlg dlg;
    // A 50 ms wait keeps the silent and write-failure cases short.
    dlg.SetWaitMs(50);
    dlg.OnBnClickedFindDevice();
    // Faults are set only after the search, so that opening the reader still succeeds.
    reader->SetFaults(c.faults);
    dlg.OnBnClickedSetDevice();
    EXPECT_EQ(dlg.StatusText(), Zh(c.status));
    ASSERT_EQ(recorded.boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(recorded.boxes[i].icon, c.boxes[i].first);
      EXPECT_EQ(recorded.boxes[i].caption, QString::fromUtf8(c.boxes[i].second));
      EXPECT_EQ(recorded.boxes[i].text, Zh(c.status));
    }
    // A refused or failed format leaves the reader's own untouched.
    EXPECT_EQ(model->Format(), sim::JwModel::DefaultFormat());
  }
}

TEST_F(JwDialogTest, StaleInputIsNotTakenForTheReply) {
  auto model = std::make_shared<sim::JwModel>();
  model->SetKnobs({.refuseAll = true});
  auto reader = AddReader(model);
  auto dlg = Connected();
  // A reply that came after an earlier command gave up waiting says 'Y'; this command's own says 'N'.
  reader->InjectReport(Padded({0x02, 0x30, 'Y', 0x03}, 64));
  dlg->OnBnClickedSetDevice();
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kSetFailed));
}

TEST_F(JwDialogTest, SetDefaultRestoresTheControlsAndSendsTheDefaultFormat) {
  auto model = std::make_shared<sim::JwModel>();
  auto reader = AddReader(model);
  auto dlg = Connected();
  Edit(*dlg, CJwSetupDlg::IDC_SS1)->setText("A");
  Edit(*dlg, CJwSetupDlg::IDC_ES3)->clear();
  Check(*dlg, CJwSetupDlg::IDC_TRACK2)->setChecked(false);
  // Packet CR off, then track 3 CR on; together with the sentinel and track changes this gives a
  // format that differs from the default.
  Check(*dlg, CJwSetupDlg::IDC_PACKET_CR)->click();
  Check(*dlg, CJwSetupDlg::IDC_TRACK3_CR)->click();
  dlg->OnBnClickedSetDevice();
  ASSERT_NE(model->Format(), sim::JwModel::DefaultFormat());

  reader->ClearWritten();
  dlg->OnBnClickedSetDefault();
  // Set Default resets the controls to DefaultFormat, with the packet CR on and the track CR boxes
  // disabled, and writes the default report once.
  EXPECT_EQ(dlg->CurrentFormat(), jw::DefaultFormat());
  for (int id : {CJwSetupDlg::IDC_TRACK1_CR, CJwSetupDlg::IDC_TRACK2_CR, CJwSetupDlg::IDC_TRACK3_CR})
    EXPECT_FALSE(Check(*dlg, id)->isEnabled());
  EXPECT_TRUE(Check(*dlg, CJwSetupDlg::IDC_PACKET_CR)->isEnabled());
  ASSERT_EQ(reader->WrittenReports().size(), 1u);
  EXPECT_EQ(reader->WrittenReports()[0], Padded(kDefaultSetFormat, 65));
  EXPECT_EQ(model->Format(), sim::JwModel::DefaultFormat());
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kSetOk));
}

TEST_F(JwDialogTest, InitialControlsAndTheCrRules) {
  CJwSetupDlg dlg;
  EXPECT_EQ(dlg.CurrentFormat(), jw::DefaultFormat());
  QCheckBox* packet = Check(dlg, CJwSetupDlg::IDC_PACKET_CR);
  QCheckBox* cr1 = Check(dlg, CJwSetupDlg::IDC_TRACK1_CR);
  QCheckBox* cr2 = Check(dlg, CJwSetupDlg::IDC_TRACK2_CR);
  EXPECT_FALSE(cr1->isEnabled());
  EXPECT_TRUE(packet->isEnabled());

  // The packet CR and the track CRs exclude each other. With the packet CR on, the track boxes are
  // disabled. With any track box on, the packet box is off and disabled, and it is enabled again
  // only when the last track box goes off.
  packet->click();  // off: the track boxes come free
  EXPECT_TRUE(cr1->isEnabled() && cr2->isEnabled());
  cr1->click();
  EXPECT_FALSE(packet->isChecked());
  EXPECT_FALSE(packet->isEnabled());
  cr2->click();
  cr1->click();  // one track box still on: the packet box stays off
  EXPECT_FALSE(packet->isEnabled());
  cr2->click();
  EXPECT_TRUE(packet->isEnabled());

  cr1->click();
  cr1->click();
  packet->click();  // on: every track box goes off and is disabled
  EXPECT_TRUE(packet->isChecked());
  EXPECT_FALSE(cr1->isChecked() || cr2->isChecked());
  EXPECT_FALSE(cr1->isEnabled() || cr2->isEnabled());
}

// --- the other commands and the common checks ---

TEST_F(JwDialogTest, GetVersionShowsTheReadersVersionText) {
  struct Case {
    std::string version;
    QString shown;
  };
  // A 40-character version is shown as its first 29 characters, and an empty one as an empty
  // status; both still come with an Information box.
  const std::vector<Case> cases = {
      {"V1.2", QStringLiteral("V1.2")},
      {std::string(40, '9'), QString(29, QLatin1Char('9'))},
      {"", QString()},
  };
  auto model = std::make_shared<sim::JwModel>();
  auto reader = AddReader(model);
  auto dlg = Connected();
  for (const Case& c : cases) {
    recorded.boxes.clear();
    reader->ClearWritten();
    model->SetVersion(c.version);
    dlg->OnBnClickedGetVersion();
    ASSERT_EQ(reader->WrittenReports().size(), 1u);
    EXPECT_EQ(reader->WrittenReports()[0], Padded({0x00, 0x02, 0x05, 0x03}, 65));
    EXPECT_EQ(dlg->StatusText(), c.shown);
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(recorded.boxes[0].caption, QStringLiteral("Information"));
    EXPECT_EQ(recorded.boxes[0].text, c.shown);
  }
}

TEST_F(JwDialogTest, GetVersionFailures) {
  auto model = std::make_shared<sim::JwModel>();
  auto reader = AddReader(model);
  auto dlg = Connected();
  dlg->SetWaitMs(50);

  // A silent reader gives only the receive time-out, in the status and with no box.
  reader->SetFaults({.silent = true});
  dlg->OnBnClickedGetVersion();
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kRecvTimeout));
  EXPECT_TRUE(recorded.boxes.empty());

  // The send failure is a box; the wait for the reply still runs out after it.
  reader->SetFaults({.failWrite = true});
  // With the write failing, an Error box reports the send time-out, and the status then shows the
  // receive time-out.
  dlg->OnBnClickedGetVersion();
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(recorded.boxes[0].text, Zh(jwtext::kSendTimeout));
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kRecvTimeout));

  // A reply without a version in it.
  recorded.boxes.clear();
  reader->SetFaults({});
  // The override reply has no 0x05, so no version can be read from it, and the dialog reports an
  // invalid reply with an Error box.
  model->SetKnobs({.replyOverride = Bytes{0x02, 0x30, 'Y', 0x03}});
  dlg->OnBnClickedGetVersion();
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kInvalidReply));
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0].icon, JwBoxIcon::Error);
}

TEST_F(JwDialogTest, UploadModesAreHiddenAndTheirCommandsWork) {
  auto model = std::make_shared<sim::JwModel>();
  auto reader = AddReader(model);
  auto dlg = Connected();
  for (int id : {CJwSetupDlg::IDC_ACTIVE_UPLOAD, CJwSetupDlg::IDC_PASSIVE_UPLOAD}) {
    auto* b = Ctl<QPushButton>(*dlg, id);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(b->isHidden());
  }
  // The upload buttons are hidden and disabled, but their handlers still send 0x07 and 0x06, and
  // the model's upload mode takes those values.
  dlg->OnBnClickedActiveUpload();
  EXPECT_EQ(model->UploadMode(), 0x07);
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kActiveUploadOk));
  dlg->OnBnClickedPassiveUpload();
  EXPECT_EQ(model->UploadMode(), 0x06);
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kPassiveUploadOk));
  const auto written = reader->WrittenReports();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], Padded({0x00, 0x02, 0x07, 0x03}, 65));
  EXPECT_EQ(written[1], Padded({0x00, 0x02, 0x06, 0x03}, 65));
}

TEST_F(JwDialogTest, CommandsCheckTheirPreconditionsBeforeSendingAnything) {
  auto reader = AddReader(std::make_shared<sim::JwModel>());
  using Handler = void (CJwSetupDlg::*)();
  const Handler handlers[] = {&CJwSetupDlg::OnBnClickedSetDevice, &CJwSetupDlg::OnBnClickedGetVersion,
                              &CJwSetupDlg::OnBnClickedActiveUpload, &CJwSetupDlg::OnBnClickedPassiveUpload};
  // Without a handle, each handler sets the no-device status. With a handle but no output track
  // checked, it shows an Error box naming the missing track. Over all four handlers the reader's
  // written list stays empty.
  for (Handler h : handlers) {
    // Not connected.
    CJwSetupDlg idle;
    (idle.*h)();
    EXPECT_EQ(idle.StatusText(), Zh(jwtext::kCommandNoDevice));

    // No output track: a box, and nothing sent (Get Version and the upload modes too).
    recorded.boxes.clear();
    // A new dialog each round; the one from the round before was destroyed at the end of that
    // round, closing its handle.
    auto dlg = Connected();
    for (int id : {CJwSetupDlg::IDC_TRACK1, CJwSetupDlg::IDC_TRACK2, CJwSetupDlg::IDC_TRACK3})
      Check(*dlg, id)->setChecked(false);
    ((*dlg).*h)();
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(recorded.boxes[0].icon, JwBoxIcon::Error);
    EXPECT_EQ(recorded.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(recorded.boxes[0].text, Zh(jwtext::kNoTrack));
  }
  EXPECT_TRUE(reader->WrittenReports().empty());
}

TEST_F(JwDialogTest, ReportLengthsTheCommandCannotUseSendNothing) {
  // No lengths at all.
  auto model = std::make_shared<sim::JwModel>();
  auto reader = AddReader(model);
  // failLengths makes the report lengths unavailable: the status shows a fixed English text and
  // nothing is written.
  reader->SetFaults({.failLengths = true});
  auto dlg = Connected();
  dlg->OnBnClickedSetDevice();
  EXPECT_EQ(dlg->StatusText(), QStringLiteral("Could not get HID preparsed data!"));
  EXPECT_TRUE(reader->WrittenReports().empty());

  // An output report too short for set format; get version still fits.
  auto small = AddReader(model, "/dev/hidraw-jw-small", 0x0100, 9, 9);
  dlg->OnBnClickedDisconnect();
  // The first reader is removed so that the next search can only find the small one.
  sim.platform().RemoveDevice("/dev/hidraw-jw");
  dlg->OnBnClickedFindDevice();
  dlg->OnBnClickedSetDevice();
  // A report too short for the command gives only a status: no box and nothing written.
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kReportTooShort));
  EXPECT_TRUE(small->WrittenReports().empty());
  EXPECT_TRUE(recorded.boxes.empty());
  model->SetVersion("V9");
  dlg->OnBnClickedGetVersion();
  EXPECT_EQ(dlg->StatusText(), QStringLiteral("V9"));
}

TEST_F(JwDialogTest, InputReportLongerThanTheReplyBufferIsCutToIt) {
  // The reply's first run ends in padding; a second run lies beyond the 1024-byte reply buffer.
  Bytes reply = {0x02, 0x05, 'V', '1', 0x03};
  reply.resize(1100, 0);
  reply.insert(reply.end(), {0x05, 'L', 'A', 'T', 'E', 0x03});
  auto model = std::make_shared<sim::JwModel>();
  model->SetKnobs({.replyOverride = reply});
  AddReader(model, "/dev/hidraw-jw", 0x0120, 65, 1500);
  auto dlg = Connected();
  dlg->OnBnClickedGetVersion();
  EXPECT_EQ(dlg->StatusText(), QStringLiteral("V1"));
}

TEST_F(JwDialogTest, ReaderTextIsShownAsItStandsInTheRedLabels) {
  auto model = std::make_shared<sim::JwModel>();
  AddReader(model);
  auto dlg = Connected();
  // A version text that would be markup if the label took rich text.
  const std::string version = "<b>V1</b>&amp;<br>";
  model->SetVersion(version);
  dlg->OnBnClickedGetVersion();
  auto* status = Ctl<QLabel>(*dlg, CJwSetupDlg::IDC_STATUS);
  // Plain-text labels show markup characters as they stand, in the status and in the box alike.
  EXPECT_EQ(status->textFormat(), Qt::PlainText);
  EXPECT_EQ(status->text(), QString::fromStdString(version));
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0].text, QString::fromStdString(version));

  struct Look {
    int id;
    bool bold;
  };
  // The status and hint-group labels are bold and the three hints regular; all are 12-pixel, red
  // and plain text.
  const Look looks[] = {{CJwSetupDlg::IDC_STATUS, true},
                        {CJwSetupDlg::IDC_HINT_GROUP, true},
                        {CJwSetupDlg::IDC_HINT1, false},
                        {CJwSetupDlg::IDC_HINT2, false},
                        {CJwSetupDlg::IDC_HINT3, false}};
  for (const Look& l : looks) {
    SCOPED_TRACE(l.id);
    auto* label = Ctl<QLabel>(*dlg, l.id);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->font().pixelSize(), 12);
    EXPECT_EQ(label->font().bold(), l.bold);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  }
}

TEST_F(JwDialogTest, UnpluggedReaderGivesTheTimeOutTextsWithoutWaiting) {
  AddReader(std::make_shared<sim::JwModel>());
  auto dlg = Connected();  // a 2 s wait
  // Removing the node while the dialog still holds its handle must end the command well within the
  // 2 s wait.
  sim.platform().RemoveDevice("/dev/hidraw-jw");
  const auto start = std::chrono::steady_clock::now();
  dlg->OnBnClickedSetDevice();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kSetRecvTimeout));
  // The handle stays until the user disconnects, as with any other failure.
  EXPECT_FALSE(readerlink::IsNoDevice(dlg->m_hDevice));
}

TEST_F(JwDialogTest, SystemCommandsOfTheAboutRangeOpenTheAboutBox) {
  CJwSetupDlg dlg;
  dlg.OnSysCommand(CJwSetupDlg::IDM_ABOUTBOX);
  dlg.OnSysCommand(0x1F);
  dlg.OnSysCommand(0x20);
  dlg.OnSysCommand(0xF060);
  // Of the four system commands, exactly two open a modal box, and the first of those carries the
  // about title.
  ASSERT_EQ(recorded.modalTitles.size(), 2u);
  EXPECT_EQ(recorded.modalTitles[0], QStringLiteral("关于 JW508"));
}

}  // namespace
