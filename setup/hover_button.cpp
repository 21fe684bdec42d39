/*
 * Implements a push button that paints its own face and draws the hover, sunken and checked states
 * from its own flags rather than the style's. Mouse move and enter events feed TrackHover.
 * Leaving, losing focus, window deactivation and disabling all clear the hover through EndHover. A
 * click goes through OnClicked, where check-box mode wins over a menu, and a menu over a link.
 */
#include "setup/hover_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QUrl>

#include "setup/jw_seams.h"

CHoverButton::CHoverButton(QWidget* parent) : QPushButton(parent) {
  Init();
}

CHoverButton::CHoverButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  Init();
}

void CHoverButton::Init() {
  setMouseTracking(true);
  // The button paints its own face over the parent's background.
  setAutoFillBackground(false);
  connect(this, &QPushButton::clicked, this, &CHoverButton::OnClicked);
}

void CHoverButton::SetCheck(int state) {
  // Outside check-box mode the call is ignored, so a state set before SetCheckBoxMode(true) is
  // lost.
  if (!m_checkBoxMode) return;
  // Both 1 and 2 check, but GetCheck answers 1 for either, so SetCheck(2) reads back as 1.
  m_checked = state == 1 || state == 2;
  update();
}

void CHoverButton::SetButtonStyle(int type) {
  m_default = type == 1;
  setDefault(m_default);
  update();
}

void CHoverButton::SetHoverCursor(std::optional<QCursor> cursor) {
  if (cursor)
    setCursor(*cursor);
  else
    unsetCursor();
}

void CHoverButton::TrackHover(const QPoint& pos, Qt::MouseButtons buttons) {
  if (!m_hoverEnabled) return;
  // A drag that started elsewhere does not light the button up.
  if ((buttons & Qt::LeftButton) && !m_over) return;
  const bool under = rect().contains(pos);
  // Unless m_trackAlways is set, the button lights only while some window of the application is
  // active.
  if (under && (m_trackAlways || QApplication::activeWindow() != nullptr)) {
    if (!m_over) {
      m_over = true;
      update();
    }
  } else {
    // Leaving the rectangle and having no active window both end the hover here.
    EndHover();
  }
}

void CHoverButton::EndHover() {
  if (m_hoverEnabled && m_over) {
    m_over = false;
    update();
  }
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
  QPushButton::mouseMoveEvent(event);
  TrackHover(event->position().toPoint(), event->buttons());
}

void CHoverButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  // The held buttons come from the application at this moment, so a drag entering from elsewhere
  // is filtered just as in mouseMoveEvent.
  TrackHover(event->position().toPoint(), QApplication::mouseButtons());
}

void CHoverButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  EndHover();
}

void CHoverButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  EndHover();
}

void CHoverButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    EndHover();
  } else if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    // A disabled button keeps no focus: the next control in the tab order takes it, or the parent.
    if (hasFocus() || QApplication::focusWidget() == this) {
      // Walks the focus chain for an enabled control that takes tab focus; stopping on arriving
      // back at this button keeps the loop finite.
      QWidget* next = nextInFocusChain();
      while (next && next != this && !(next->isEnabled() && next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
      if (next && next != this)
        next->setFocus(Qt::TabFocusReason);
      else if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    }
    EndHover();
  }
}

void CHoverButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Clears the style's own bits so only the member flags decide them; for example, a checked
  // check-box-mode button draws sunken and on while not pressed.
  option.state &= ~(QStyle::State_MouseOver | QStyle::State_On | QStyle::State_Sunken);
  if (m_over) option.state |= QStyle::State_MouseOver;
  if ((m_checkBoxMode && m_checked) || m_menuDropped || isDown()) option.state |= QStyle::State_Sunken;
  if (m_checkBoxMode && m_checked) option.state |= QStyle::State_On;
  if (m_default) option.features |= QStyleOptionButton::DefaultButton;
  painter.drawControl(QStyle::CE_PushButton, option);
}

void CHoverButton::OnClicked() {
  setFocus(Qt::MouseFocusReason);
  if (m_checkBoxMode) {
    m_checked = !m_checked;
    update();
    return;
  }
  if (m_menu) {
    m_menuDropped = true;
    update();
    // exec blocks in a nested event loop until the menu closes, and m_menuDropped keeps the button
    // drawn sunken meanwhile.
    QAction* chosen = m_menu->exec(mapToGlobal(rect().bottomLeft()));
    m_menuDropped = false;
    update();
    if (chosen) {
      // Posted, as a command from a menu arrives after the menu has closed.
      const int id = chosen->data().toInt();
      // With this as the context object, the posted call is dropped if the button is destroyed
      // first.
      QTimer::singleShot(0, this, [this, id] { emit MenuCommand(id); });
    }
    return;
  }
  if (!m_link.isEmpty()) {
    // Only web addresses: a file or program name would be handed to whatever the desktop runs for it.
    const QUrl url(m_link, QUrl::StrictMode);
    const bool web = url.isValid() &&
                     (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
                     !url.host().isEmpty();
    if (!web || !GetJwSeams().OpenUrl(url)) emit LinkFailed(m_link);
  }
}
