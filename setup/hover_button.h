// A push button that lights up while the mouse is over it, and can act as a check box, drop down a menu or
// open a web address. JW640 carries it for dialogs that want it; its setup dialog uses plain buttons.
#pragma once

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <optional>

class CHoverButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CHoverButton(QWidget* parent = nullptr);
  explicit CHoverButton(const QString& text, QWidget* parent = nullptr);

  void SetHoverEnabled(bool on) { m_hoverEnabled = on; }
  // Track the hover also while no window of the program is active.
  void SetTrackAlways(bool on) { m_trackAlways = on; }
  bool IsHovering() const { return m_over; }

  // Check-box mode: a click toggles the check state instead of acting as a push button.
  void SetCheckBoxMode(bool on) { m_checkBoxMode = on; }
  // In check-box mode: 1 and 2 check, anything else unchecks.
  void SetCheck(int state);
  int GetCheck() const { return m_checked ? 1 : 0; }

  // Style type 1 makes it the default push button, 0 a plain one.
  void SetButtonStyle(int type);
  bool IsDefaultButton() const { return m_default; }

  // A click drops the menu down under the button; the chosen action's data (an int) is posted as
  // MenuCommand. The menu is not owned.
  void SetMenu(QMenu* menu) { m_menu = menu; }
  bool IsMenuDropped() const { return m_menuDropped; }

  // A click opens this address (http and https only; anything else is refused).
  void SetLink(const QString& link) { m_link = link; }
  // The cursor shown over the button; none: the default cursor.
  void SetHoverCursor(std::optional<QCursor> cursor);

 signals:
  void MenuCommand(int id);
  // A link was refused (not a web address) or could not be opened.
  void LinkFailed(const QString& link);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Init();
  void TrackHover(const QPoint& pos, Qt::MouseButtons buttons);
  void EndHover();
  void OnClicked();

  bool m_hoverEnabled = true;
  bool m_over = false;
  bool m_trackAlways = false;
  bool m_checkBoxMode = false;
  bool m_checked = false;
  bool m_default = false;
  bool m_menuDropped = false;
  QPointer<QMenu> m_menu;
  QString m_link;
};
