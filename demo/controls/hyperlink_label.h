#pragma once
// A label that shows a web address in link colours, underlined, with a hand cursor, and opens it on a click.
//
// Only http and https addresses are opened, and only through the desktop's URL handler: the address comes
// from the build configuration and must never name a program or a local file to run.
#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>
#include <functional>

class CHyperLinker : public QLabel {
  Q_OBJECT
 public:
  // Opens a URL; returns false when it could not be opened.
  using UrlOpener = std::function<bool(const QUrl&)>;
  // Tells the user that the link could not be opened (parent widget, text).
  using FailureBox = std::function<void(QWidget*, const QString&)>;

  static constexpr char kOpenFailedText[] = "提供的超级链接或者指定的文件无法执行";

  explicit CHyperLinker(QWidget* parent = nullptr);

  void SetLinkAttributes(const QString& url, const QColor& link, const QColor& visited, const QColor& hover,
                         bool underline);

  // Replace the desktop opener and the message box, e.g. in tests. An empty function restores the default.
  void SetUrlOpener(UrlOpener opener);
  void SetFailureBox(FailureBox box);

  // Opens the address when it is an http(s) URL; on any failure shows the box and returns false.
  bool OpenLink();

  QString Url() const { return m_url; }
  bool IsVisited() const { return m_bVisited; }
  bool IsHover() const { return m_bHover; }
  // The colour the text is drawn in for the current state (visited > hover > link).
  QColor CurrentColor() const;

  // True for an absolute http or https URL with a host.
  static bool IsOpenableUrl(const QUrl& url);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ApplyState();

  QColor m_linkColor{0, 0, 255};
  QColor m_visitedColor{255, 0, 0};
  QColor m_hoverColor{125, 125, 0};
  bool m_bHover = false;
  bool m_bVisited = false;
  bool m_bUnderline = false;
  QString m_url;
  UrlOpener m_opener;
  FailureBox m_failureBox;
};
