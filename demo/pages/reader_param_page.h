// The reader parameter page (tab 0): settings of the magnetic stripe reader on USB. Each option group goes to
// the reader with its own command; the whole settings record can be read into the controls and written from
// them in one command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "demo/pages/demo_page.h"
#include "readerlink/msr_codec.h"
#include "readerlink/types.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CComDlg : public DemoPage {
  Q_OBJECT
 public:
  // Control numbers; each control's objectName is "ctl" followed by its number.
  enum ControlId {
    kIdCommandGroup = 1029,
    kIdInterfaceGroup = 1030,
    kIdInterfaceLabel = 1031,
    kIdFormatLabel = 1032,
    kIdModeLabel = 1033,
    kIdInterface = 1006,
    kIdFormat = 1007,
    kIdReadMode = 1014,
    kIdApplyInterface = 1005,
    kIdTrackGroup = 1048,
    kIdTrack1Label = 1034,
    kIdTrack2Label = 1035,
    kIdTrack3Label = 1036,
    kIdSsLabel = 1037,
    kIdEsLabel = 1038,
    kIdSs1 = 1008,
    kIdEs1 = 1009,
    kIdSs2 = 1010,
    kIdEs2 = 1011,
    kIdSs3 = 1012,
    kIdEs3 = 1013,
    kIdSentinelMode = 1339,
    kIdOutputTrack1 = 1015,
    kIdOutputTrack2 = 1016,
    kIdOutputTrack3 = 1017,
    kIdEndFlagLabel = 1039,
    kIdEndFlag = 1018,
    kIdEndFlagHexLabel = 1040,
    kIdEndFlagHex = 1019,
    kIdApplyTrackOutput = 1020,
    kIdBuzzerGroup = 1041,
    kIdOkBeep = 1051,
    kIdFailBeep = 1052,
    kIdFrequencyLabel = 1154,
    kIdFrequency = 1144,
    kIdBuzzerControl = 1021,
    kIdSpeedGroup = 1043,
    kIdSpeedLabel = 1044,
    kIdSpeed = 1024,
    kIdSetSpeed = 1023,
    kIdFilterGroup = 1054,
    kIdFilterModeLabel = 1063,
    kIdFilterMode = 1058,
    kIdSetDataFilter = 1068,
    kIdFilterTrack1Group = 1076,
    kIdFilterTrack2Group = 1077,
    kIdFilterTrack3Group = 1078,
    kIdDecodeGroup = 1155,
    kIdDecodeIso = 1150,
    kIdDecodeAamva = 1146,
    kIdDecodeCadmv = 1151,
    kIdDecodeRawData = 1152,
    kIdDecodeJis2 = 1153,
    kIdSetDecodeMode = 1147,
    kIdDeviceIdGroup = 1156,
    kIdDeviceIdLabel = 1025,
    kIdDeviceId = 1148,
    kIdSetDeviceId = 1149,
    kIdKeyboard = 1246,
    kIdCustomKeyboard = 1335,
    kIdCustomKeyboardCode = 1336,
    kIdSetKeyboardType = 1247,
    kIdDetectDevice = 1004,
    kIdClearCache = 1045,
    kIdReadParams = 1047,
    kIdApplyAllParams = 1143,
    kIdRestoreDefault = 1046,
  };

  // The sentinel edits in record order: SS1, ES1, SS2, ES2, SS3, ES3.
  static constexpr std::array<int, 6> kSentinelEditIds = {kIdSs1, kIdEs1, kIdSs2, kIdEs2, kIdSs3, kIdEs3};
  // One data filter slot's controls; the slots in record order (track 1 start, track 1 end, ..., track 3
  // end).
  struct FilterSlotIds {
    int check, label, edit, group;
  };
  static constexpr std::array<FilterSlotIds, 6> kFilterSlots = {{{1083, 1066, 1060, 1064},
                                                                 {1084, 1067, 1062, 1065},
                                                                 {1085, 1070, 1061, 1069},
                                                                 {1086, 1073, 1072, 1071},
                                                                 {1087, 1079, 1075, 1074},
                                                                 {1088, 1082, 1081, 1080}}};
  // The swipe page's sentinels after a restore or a failed read.
  static constexpr std::array<std::uint8_t, 6> kDefaultSentinels = {'%', '?', ';', '?', '+', '?'};

  // Command time-outs in ms (tests shorten them).
  struct Timeouts {
    int detectMs = 5000;   // "detect device"
    int commandMs = 3000;  // every other button
    int connectMs = 1000;  // the version and record reads of a connect
  };

  explicit CComDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  void SetTimeouts(const Timeouts& t) { timeouts_ = t; }

  // Reads the reader's version into the version label; true when the reader answered. Connect calls it before
  // the receive thread runs, so it leaves the thread alone; its result text goes into the status line.
  bool GetReaderVersion();
  // Reads the whole settings record into the page; true on success. Like GetReaderVersion, it leaves the
  // receive thread alone.
  bool LoadReaderParams();
  // Enables, limits and clears the data filter controls for a filter mode (-1: no selection).
  void UpdateFilterControls(int mode);

  // Button handlers.
  void OnDetectDevice();
  void OnApplyInterface();
  void OnApplyTrackOutput();
  void OnBuzzerControl();
  void OnSetSpeed();
  void OnClearCache();
  void OnRestoreDefault();
  void OnReadParams();
  void OnSetDataFilter();
  void OnApplyAllParams();
  void OnSetDecodeMode();
  void OnSetDeviceId();
  void OnSetKeyboardType();
  // Handlers of the user's choices (a selection made by code runs none of them).
  void OnEndFlagChange();
  void OnFilterModeChange();
  void OnFilterSlotCheck(int slot);
  void OnCustomKeyboardCheck();
  void OnSentinelModeChange();

  QComboBox* m_cbInterface = nullptr;
  QComboBox* m_cbFormat = nullptr;
  QComboBox* m_cbEndFlag = nullptr;
  QComboBox* m_cbSpeed = nullptr;
  QComboBox* m_cbFilterMode = nullptr;
  QComboBox* m_cbFrequency = nullptr;
  QComboBox* m_cbMode = nullptr;
  QComboBox* m_cbKeyboard = nullptr;
  QComboBox* m_cbSentinelMode = nullptr;

 private:
  void BuildControls();
  void OnInitDialog();
  QLineEdit* Edit(int id) const;
  QCheckBox* Check(int id) const;
  QString Caption(int buttonId) const;

  // Shows the first 'length' bytes of a record read into 'bytes' (the rest reads as 0).
  void ShowRecord(const std::vector<std::uint8_t>& bytes, int length);
  // After a restore or a failed read the swipe page shows the sentinels a reader leaves the factory with.
  void ShowDefaultSwipeSentinels();
  // A read that brought no record: the failure text in the status line and a box, the swipe page's default
  // sentinels.
  void ReportNoRecord(const QString& caption);
  // Shows one field of a read record.
  void ShowEndFlag(std::uint8_t code);
  void ShowFilterMode(std::uint8_t mode);
  void ShowFilterSlot(std::uint8_t mode, std::size_t slot, std::uint8_t value);
  // The sentinel edits hold the single sentinels in single-character mode and the groups in multi-character
  // mode; 'heldSingles' and 'heldGroups' count those the record holds whole.
  void ShowSentinels(const readerlink::ReaderParamBlock& b, std::size_t heldSingles, bool modeHeld,
                     std::size_t heldGroups);
  void ShowBuzzerFrequency(std::uint8_t frequency);
  void ShowKeyboardLayout(std::uint8_t code);
  // The frequency the buzzer command and the write send: the list's, or the one read that it does not list;
  // nothing when neither.
  std::optional<std::uint8_t> BuzzerFrequency() const;
  void SetSentinelEditLimits(int maxLength);
  void SetFilterSlotEnabled(int slot, bool on);
  // A slot edit's limit follows the chosen filter mode (1 character range, 2 location range) but never cuts
  // the text it holds; it is fitted again whenever that text changes.
  void FitFilterSlotLimit(QLineEdit* edit);
  // False, after ReportNoItem, when 'list' has no item chosen. A value read from the reader that a list has
  // no item for leaves it so; a handler that cannot send then must say which setting it lacks.
  bool ItemChosen(const QComboBox* list, const QString& setting);
  // Names the setting without a chosen item in a box and in the status line.
  void ReportNoItem(const QString& setting);
  // The end flag of list 1018 and edit 1019. NoSelection ends a handler with ReportNoItem; BadText
  // ("Sel-define" without its two hex digits) ends it with the handler's own message.
  enum class EndFlagRead { Ok, NoSelection, BadText };
  // The chosen end flag as an index of kEndFlagItems (-1: none).
  int EndFlagChoice() const;
  EndFlagRead ReadEndFlag(std::uint8_t& code) const;

  Timeouts timeouts_;
  // A buzzer frequency read from the reader that the hidden list has no item for (below 100).
  std::optional<std::uint8_t> m_unlistedFrequency;
};
