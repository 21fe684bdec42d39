// Widget tests need a QApplication; they run with the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "demo/hotplug.h"
#include "demo/port_lister.h"

namespace {

// Every test starts with no serial ports and a plug source of its own: a window never scans the machine's
// ports or watches its devices, which costs each window tens of milliseconds (seconds on a busy machine) and
// would make a test depend on what the machine has. A test that needs ports or plug events sets its own.
class NothingOfTheMachine : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    SetPortLister(&noPorts_);
    SetHotplugFactory([] { return std::make_unique<SimHotplugSource>(); });
  }
  FixedPortLister noPorts_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new NothingOfTheMachine);
  return RUN_ALL_TESTS();
}
