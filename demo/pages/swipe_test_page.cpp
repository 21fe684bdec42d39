#include "demo/pages/swipe_test_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "demo/controls/label.h"

CHidTestDlg::CHidTestDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {
  auto* group = new QGroupBox(tr("sentinels"), this);
  auto* grid = new QGridLayout(group);
  for (int track = 0; track < 3; ++track) {
    grid->addWidget(new QLabel(tr("track %1").arg(track + 1), group), track, 0);
    for (int k = 0; k < 2; ++k) {
      const int i = track * 2 + k;
      auto* l = new CLabel(group);
      l->setObjectName(QStringLiteral("ctl%1").arg(kSentinelLabelIds[i]));
      l->setMinimumWidth(24);
      sentinelLabels_[i] = l;
      grid->addWidget(new QLabel(k == 0 ? tr("start") : tr("end"), group), track, 1 + k * 2);
      grid->addWidget(l, track, 2 + k * 2);
    }
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addStretch();
}

CLabel* CHidTestDlg::SentinelLabel(int id) const {
  for (std::size_t i = 0; i < kSentinelLabelIds.size(); ++i)
    if (kSentinelLabelIds[i] == id) return sentinelLabels_[i];
  return nullptr;
}

void CHidTestDlg::OnTrackFrame(const ReceivedFrame&) {}

void CHidTestDlg::ShowSwipeData(const ReceivedFrame&) {}
