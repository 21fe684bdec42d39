// The swipe test page (tab 3): the tracks of every card swiped, counters, and the sentinels that split plain
// card text into tracks.
#pragma once

#include <array>
#include <cstdint>

#include "demo/pages/demo_page.h"
#include "demo/receive_thread.h"

class CLabel;

class CHidTestDlg : public DemoPage {
  Q_OBJECT
 public:
  // Sentinel labels: start and end of tracks 1, 2 and 3.
  static constexpr std::array<int, 6> kSentinelLabelIds = {1235, 1236, 1239, 1240, 1243, 1244};

  explicit CHidTestDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  // ss1, es1, ss2, es2, ss3, es3.
  std::array<std::uint8_t, 6> m_sentinels{};
  // The sentinel label of that number, or null.
  CLabel* SentinelLabel(int id) const;

 public slots:
  // A track frame (three tracks or one) as the reader sent it.
  void OnTrackFrame(const ReceivedFrame& frame);
  // Card text from a serial reader in keyboard or transparent mode.
  void ShowSwipeData(const ReceivedFrame& frame);

 private:
  std::array<CLabel*, 6> sentinelLabels_{};
};
