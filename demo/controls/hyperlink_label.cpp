/*
 * A label that opens its address on a left click and recolours itself by hover and visited state.
 * SetLinkAttributes stores the address, colours and underline; ApplyState then pushes them into
 * the font and palette, and the enter, leave and press handlers change the state flags before
 * calling it again. A left click goes through OpenLink, which checks the address with
 * IsOpenableUrl before handing it to the opener, and calls the failure box on any refusal. The
 * opener and box start as the desktop URL handler and a warning box, and both can be replaced.
 */
#include "demo/controls/hyperlink_label.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <utility>

namespace {

bool DesktopOpen(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

void WarningBox(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QString(), text);
}

}  // namespace

CHyperLinker::CHyperLinker(QWidget* parent)
    : QLabel(parent), m_opener(DesktopOpen), m_failureBox(WarningBox) {
  // The address is shown as it stands, never interpreted as rich text.
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setCursor(Qt::PointingHandCursor);
  ApplyState();
}

void CHyperLinker::SetLinkAttributes(const QString& url, const QColor& link, const QColor& visited,
                                     const QColor& hover, bool underline) {
  m_url = url;
  m_linkColor = link;
  m_visitedColor = visited;
  m_hoverColor = hover;
  m_bUnderline = underline;
  ApplyState();
}

void CHyperLinker::SetUrlOpener(UrlOpener opener) {
  // Calling an empty std::function throws std::bad_function_call, so an empty opener puts the
  // desktop default back instead.
  m_opener = opener ? std::move(opener) : UrlOpener(DesktopOpen);
}

void CHyperLinker::SetFailureBox(FailureBox box) {
  m_failureBox = box ? std::move(box) : FailureBox(WarningBox);
}

bool CHyperLinker::IsOpenableUrl(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool CHyperLinker::OpenLink() {
  const QUrl url(m_url, QUrl::StrictMode);
  // Short-circuit: the opener is never called for an address that fails the check, and either
  // failure ends in the same box.
  if (IsOpenableUrl(url) && m_opener(url)) return true;
  m_failureBox(parentWidget(), QString::fromUtf8(kOpenFailedText));
  return false;
}

QColor CHyperLinker::CurrentColor() const {
  // Visited is tested first, so a visited link keeps its visited colour while the mouse is over
  // it.
  if (m_bVisited) return m_visitedColor;
  if (m_bHover) return m_hoverColor;
  return m_linkColor;
}

void CHyperLinker::ApplyState() {
  QFont f = font();
  // The font is replaced only when the underline setting differs; hover changes touch the palette
  // alone.
  if (f.underline() != m_bUnderline) {
    f.setUnderline(m_bUnderline);
    setFont(f);
  }
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, CurrentColor());
  setPalette(pal);
  update();
}

void CHyperLinker::enterEvent(QEnterEvent* event) {
  m_bHover = true;
  ApplyState();
  QLabel::enterEvent(event);
}

void CHyperLinker::leaveEvent(QEvent* event) {
  m_bHover = false;
  ApplyState();
  QLabel::leaveEvent(event);
}

void CHyperLinker::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The result of OpenLink is not needed here: the failure box has already been shown.
    OpenLink();
    // Visited whatever the outcome, so the user sees the click was taken.
    m_bVisited = true;
    ApplyState();
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}
