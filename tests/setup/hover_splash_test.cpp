/*
 * Exercises CHoverButton and CSplashDlg by sending synthetic Qt events straight to the widgets
 * with QApplication::sendEvent, so no real pointer or keyboard is involved. The HoverButtonTest
 * fixture puts the button and a line edit in one vertical layout and holds a ScopedJwSeams over a
 * RecordingJwSeams for the test's lifetime, so link clicks land in recorded.urls. ProcessFor pumps
 * the event loop for a wall-clock span, so timers, posted events and window-system work can run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "setup/hover_button.h"
#include "setup/jw_seams.h"
#include "setup/splash_dlg.h"

namespace {

// Sends a mouse move at a widget-local point with no button changing state and the given buttons
// held; the global position comes from mapToGlobal.
void Move(QWidget& w, QPoint local, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(w.mapToGlobal(local)), Qt::NoButton, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

void Leave(QWidget& w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(&w, &e);
}

// The 10 ms cap keeps each processEvents call short, and the 2 ms sleep keeps the loop from
// spinning while waiting for timers or the window system.
void ProcessFor(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class HoverButtonTest : public ::testing::Test {
 protected:
  // The window owns the button and the line edit through parenting, so the raw pointers are never
  // deleted here.
  HoverButtonTest() : seams_(recorded) {
    auto* layout = new QVBoxLayout(&window);
    button = new CHoverButton(QStringLiteral("Go"), &window);
    next = new QLineEdit(&window);
    layout->addWidget(button);
    layout->addWidget(next);
    window.resize(200, 100);
  }

  RecordingJwSeams recorded;
  QWidget window;
  CHoverButton* button;
  QLineEdit* next;

 private:
  // Declared after recorded, so it is built after it and destroyed before it, and the recorder
  // outlives the seams that point at it.
  ScopedJwSeams seams_;
};

TEST_F(HoverButtonTest, HoverStartsOverTheButtonAndEndsOnEveryWayOut) {
  button->SetTrackAlways(true);
  const QPoint inside = button->rect().center();
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"mouse leaves", [&] { Leave(*button); }},
      {"mouse moves off the button", [&] { Move(*button, QPoint(-5, -5)); }},
      {"focus goes",
       [&] {
         QFocusEvent e(QEvent::FocusOut);
         QApplication::sendEvent(button, &e);
       }},
      {"disabled", [&] { button->setEnabled(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with a fresh hover, and re-enabling undoes the disabled case.
    button->setEnabled(true);
    Move(*button, inside);
    EXPECT_TRUE(button->IsHovering());
    c.end();
    EXPECT_FALSE(button->IsHovering());
  }
}

TEST_F(HoverButtonTest, NoHoverWhenDisabledByItsFlagOrDraggedInto) {
  button->SetTrackAlways(true);
  const QPoint inside = button->rect().center();
  // A drag that started elsewhere does not light it up; once lit, a pressed button keeps it.
  Move(*button, inside, Qt::LeftButton);
  EXPECT_FALSE(button->IsHovering());
  Move(*button, inside);
  Move(*button, inside, Qt::LeftButton);
  EXPECT_TRUE(button->IsHovering());
  // Clears the hover before the flag case, so the next check starts from rest.
  Leave(*button);

  button->SetHoverEnabled(false);
  Move(*button, inside);
  EXPECT_FALSE(button->IsHovering());
}

TEST_F(HoverButtonTest, WithoutAnActiveWindowOnlyAlwaysTrackingHovers) {
  // The window is never shown, so there is no active window and only SetTrackAlways lets a move
  // start a hover.
  ASSERT_EQ(QApplication::activeWindow(), nullptr);  // the window was never shown
  Move(*button, button->rect().center());
  EXPECT_FALSE(button->IsHovering());
  button->SetTrackAlways(true);
  Move(*button, button->rect().center());
  EXPECT_TRUE(button->IsHovering());
}

TEST_F(HoverButtonTest, DisablingTheFocusedButtonHandsTheFocusOn) {
  window.show();
  window.activateWindow();
  button->setFocus();
  // Showing, activating and focusing go through the window system, so events are pumped for 20 ms
  // before focus is checked; the ASSERT stops the test if focus never arrived.
  ProcessFor(std::chrono::milliseconds(20));
  ASSERT_EQ(QApplication::focusWidget(), button);
  button->setEnabled(false);
  // Focus passes to the line edit, the next widget in the layout.
  EXPECT_EQ(QApplication::focusWidget(), next);
}

TEST_F(HoverButtonTest, CheckBoxModeTogglesOnClickAndTakesSetCheckStates) {
  // Outside check-box mode there is no check state to set.
  button->SetCheck(1);
  EXPECT_EQ(button->GetCheck(), 0);
  button->SetCheckBoxMode(true);
  // Each pair is the value set and the value read back: 2 reads as 1, while 3 and -1 read as 0.
  const std::pair<int, int> states[] = {{1, 1}, {0, 0}, {2, 1}, {3, 0}, {-1, 0}};
  for (auto [set, got] : states) {
    button->SetCheck(set);
    EXPECT_EQ(button->GetCheck(), got) << set;
  }
  button->click();
  EXPECT_EQ(button->GetCheck(), 1);
  button->click();
  EXPECT_EQ(button->GetCheck(), 0);
  // Clicking in check-box mode only toggles the check state and opens no link.
  EXPECT_TRUE(recorded.urls.empty());
}

TEST_F(HoverButtonTest, MenuChoiceIsPostedAfterTheMenuCloses) {
  QMenu menu;
  menu.addAction(QStringLiteral("One"))->setData(101);
  menu.addAction(QStringLiteral("Two"))->setData(102);
  button->SetMenu(&menu);
  window.show();
  std::vector<int> ids;
  bool droppedWhileOpen = false;
  QObject::connect(button, &CHoverButton::MenuCommand, [&](int id) { ids.push_back(id); });
  // click() blocks while the menu runs its own event loop, so this timer fires inside it, selects
  // the second action (data 102) and presses Return to close it.
  QTimer::singleShot(50, [&] {
    droppedWhileOpen = button->IsMenuDropped();
    menu.setActiveAction(menu.actions().at(1));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&menu, &enter);
  });
  button->click();
  EXPECT_TRUE(droppedWhileOpen);
  EXPECT_FALSE(button->IsMenuDropped());
  // The command is posted, not sent, so it arrives only once the event loop runs after click()
  // returns.
  EXPECT_TRUE(ids.empty());  // posted, not sent
  ProcessFor(std::chrono::milliseconds(30));
  EXPECT_EQ(ids, std::vector<int>{102});
}

TEST_F(HoverButtonTest, LinkOpensOnlyWebAddresses) {
  std::vector<QString> failed;
  QObject::connect(button, &CHoverButton::LinkFailed, [&](const QString& l) { failed.push_back(l); });
  // Only the first link, an https address with a host, is opened; the other four, a path, a file
  // URL, a script URL and an http URL with no host, each raise LinkFailed.
  const QString links[] = {QStringLiteral("https://example.com/help"), QStringLiteral("/usr/bin/xterm"),
                           QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
                           QStringLiteral("http://")};
  for (const QString& link : links) {
    button->SetLink(link);
    button->click();
  }
  ASSERT_EQ(recorded.urls.size(), 1u);
  EXPECT_EQ(recorded.urls[0], QUrl(QStringLiteral("https://example.com/help")));
  EXPECT_EQ(failed.size(), 4u);
}

TEST_F(HoverButtonTest, StyleTypeOneMakesItTheDefaultButton) {
  button->SetButtonStyle(1);
  EXPECT_TRUE(button->IsDefaultButton());
  EXPECT_TRUE(button->isDefault());
  button->SetButtonStyle(0);
  EXPECT_FALSE(button->isDefault());
  button->SetHoverCursor(QCursor(Qt::PointingHandCursor));
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  button->SetHoverCursor(std::nullopt);
  // Passing no cursor unsets the widget's own cursor, so WA_SetCursor is cleared.
  EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
}

// Makes a 40×30 blue picture with a 10×10 red square in its top-left corner; pixel (2,2) falls in
// the red and (20,20) in the blue, which shows the picture is drawn at the origin and not scaled.
QPixmap Picture() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter p(&image);
  p.fillRect(0, 0, 10, 10, Qt::red);
  return QPixmap::fromImage(image);
}

TEST(CSplashDlg, PaintsItsPictureAtTheOriginInItsOwnSize) {
  CSplashDlg splash(Picture());
  EXPECT_EQ(splash.size(), QSize(40, 30));
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  const QImage shot = splash.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor(Qt::red));
  EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(Qt::blue));
}

TEST(CSplashDlg, LeftButtonDragMovesTheWindow) {
  CSplashDlg splash(Picture());
  splash.move(100, 100);
  splash.show();
  // Showing is handled by the window system, so events are pumped for 20 ms before the start
  // position is read.
  ProcessFor(std::chrono::milliseconds(20));
  const QPoint start = splash.pos();
  const QPoint grip(5, 5);
  const QPoint global = splash.mapToGlobal(grip);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&splash, &press);
  // The global position moves by (30,20) while the local grip point stays the same, so the window
  // should move by exactly that amount.
  QMouseEvent move(QEvent::MouseMove, QPointF(grip), QPointF(global + QPoint(30, 20)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&splash, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), QPointF(global + QPoint(30, 20)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&splash, &release);
  EXPECT_EQ(splash.pos(), start + QPoint(30, 20));
  // Moving without the button held does nothing.
  QMouseEvent hover(QEvent::MouseMove, QPointF(grip), QPointF(global + QPoint(90, 90)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&splash, &hover);
  EXPECT_EQ(splash.pos(), start + QPoint(30, 20));
}

}  // namespace
