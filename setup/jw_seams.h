// What JW640 asks of the desktop: message boxes, modal dialogs and opening a web address. Everything goes
// through one interface so that widget tests can answer and see the boxes.
#pragma once

#include <QString>
#include <QUrl>
#include <vector>

class QDialog;
class QWidget;

enum class JwBoxIcon { Information, Error };

class JwSeams {
 public:
  virtual ~JwSeams() = default;
  // A modal box with an OK button.
  virtual void MessageBox(QWidget* parent, JwBoxIcon icon, const QString& caption, const QString& text) = 0;
  // Runs a dialog modally.
  virtual void RunModal(QDialog& dialog) = 0;
  // Opens a web address in the desktop's browser (never through a shell). False when it could not.
  virtual bool OpenUrl(const QUrl& url) = 0;
};

// The real desktop.
class QtJwSeams : public JwSeams {
 public:
  void MessageBox(QWidget* parent, JwBoxIcon icon, const QString& caption, const QString& text) override;
  void RunModal(QDialog& dialog) override;
  bool OpenUrl(const QUrl& url) override;
};

// A desktop for tests: records every request.
class RecordingJwSeams : public JwSeams {
 public:
  struct Box {
    JwBoxIcon icon;
    QString caption;
    QString text;
  };
  void MessageBox(QWidget* parent, JwBoxIcon icon, const QString& caption, const QString& text) override;
  void RunModal(QDialog& dialog) override;
  bool OpenUrl(const QUrl& url) override;

  std::vector<Box> boxes;
  std::vector<QString> modalTitles;  // window titles of the dialogs run
  std::vector<QUrl> urls;
};

// The seams in use; QtJwSeams unless a test installed others.
JwSeams& GetJwSeams();
// Installs s (not owned); nullptr restores the real desktop.
void SetJwSeams(JwSeams* s);

class ScopedJwSeams {
 public:
  explicit ScopedJwSeams(JwSeams& s) { SetJwSeams(&s); }
  ~ScopedJwSeams() { SetJwSeams(nullptr); }
  ScopedJwSeams(const ScopedJwSeams&) = delete;
  ScopedJwSeams& operator=(const ScopedJwSeams&) = delete;
};
