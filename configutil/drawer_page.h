// The USB cash-drawer page: finds the drawer controller on HID, shows its firmware version, polls its
// supply voltage and drawer status, sets the supply to 12 V or 24 V and opens drawer 1 or 2. A property
// page of its own; nothing in Tolvane puts it in a sheet yet.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>

#include "readerlink/platform/hid_platform.h"

class QLabel;
class QPushButton;
class QTimer;

class CDrawerSetupDlg : public QWidget {
  Q_OBJECT

 public:
  // Template and control resource numbers; each control's objectName is "ctl<number>".
  enum ControlId : int {
    IDD = 133,
    IDC_SET_12V = 1011,
    IDC_SET_24V = 1012,
    IDC_VERSION = 1013,
    IDC_DRAWER1_OPEN = 1043,
    IDC_DRAWER2_OPEN = 1044,
    IDC_SUPPLY = 1045,
    IDC_STATUS = 1046,
    IDC_READ_START = 1047,
  };

  // Waits of the page; tests may shorten them.
  struct Timings {
    std::chrono::milliseconds firstPoll{2000};
    std::chrono::milliseconds poll{500};
    std::chrono::milliseconds chargePause{5};
    // The controller may report charging for ever: the open command goes out after this many reads at most.
    int maxChargeReads = 2000;
  };
  static Timings& GetTimings();

  explicit CDrawerSetupDlg(QWidget* parent = nullptr);
  ~CDrawerSetupDlg() override;

  QWidget* Control(int id) const;
  QString Title() const { return tr("USB Drawer"); }

  bool OnInitDialog();
  // 0 when the controller was found (path kept, version shown), -1 otherwise.
  int FindDrawer();

  void OnBnClickedSet12V();
  void OnBnClickedSet24V();
  void OnBnClickedDrawer1Open();
  void OnBnClickedDrawer2Open();
  void OnBnClickedReadStart() {}
  // One poll of the input report (the timer's handler).
  void OnTimer();

  const QString& DevicePath() const { return m_strDevicePath; }
  bool HasDevice() const { return m_hDevice != nullptr; }

 private:
  void BuildControls();
  bool SendOutput(std::uint8_t function, std::uint8_t argument);
  // The input report's status and supply bytes; false when it could not be read.
  bool ReadInput(std::uint8_t& status, std::uint8_t& supply);
  void OpenDrawer(std::uint8_t function);
  QLabel* Label(int id) const;

  QString m_strDevicePath;
  std::unique_ptr<readerlink::HidPlatformDevice> m_hDevice;
  QTimer* timer_ = nullptr;
};

// The texts of the input report's bytes.
QString DrawerStatusText(std::uint8_t status);
QString DrawerSupplyText(std::uint8_t supply);
