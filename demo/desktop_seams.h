// What the program asks of the desktop: message boxes, file dialogs, starting a process. Everything goes
// through one interface so that widget tests can answer the boxes and see what would have been started.
// (Not named ui_*.h: the build would take such a header for a generated form.)
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

enum class BoxIcon { None, Information, Warning, Error };

class UiSeams {
 public:
  virtual ~UiSeams() = default;
  // A modal box with an OK button.
  virtual void MessageBox(QWidget* parent, BoxIcon icon, const QString& caption, const QString& text) = 0;
  // A modal question with Yes and No buttons; true for Yes. Declines unless a desktop answers it.
  virtual bool Question(QWidget*, const QString&, const QString&) { return false; }
  // Empty when the user cancels.
  virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter) = 0;
  virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter) = 0;
  // Starts a program directly, never through a shell. False when it could not be started.
  virtual bool StartDetached(const QString& program, const QStringList& args, const QString& workDir) = 0;
};

// The real desktop.
class QtUiSeams : public UiSeams {
 public:
  void MessageBox(QWidget* parent, BoxIcon icon, const QString& caption, const QString& text) override;
  bool Question(QWidget* parent, const QString& caption, const QString& text) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter) override;
  bool StartDetached(const QString& program, const QStringList& args, const QString& workDir) override;
};

// A desktop for tests: records every request and answers from what the test set.
class RecordingUiSeams : public UiSeams {
 public:
  struct Box {
    BoxIcon icon;
    QString caption;
    QString text;
  };
  struct Start {
    QString program;
    QStringList args;
    QString workDir;
  };

  void MessageBox(QWidget* parent, BoxIcon icon, const QString& caption, const QString& text) override;
  bool Question(QWidget* parent, const QString& caption, const QString& text) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter) override;
  bool StartDetached(const QString& program, const QStringList& args, const QString& workDir) override;

  std::vector<Box> boxes;
  std::vector<Box> questions;  // icon None
  bool questionAnswer = true;  // what Question returns
  QString saveDirAsked;        // the initial name the last save dialog proposed
  std::vector<Start> starts;
  QString fileAnswer;           // what the file dialogs return
  bool startSucceeds = true;    // what StartDetached returns
  std::function<void()> onBox;  // runs while a box is "open" (the user looking at it)
};

// The seams in use; QtUiSeams unless a test installed others.
UiSeams& GetUiSeams();
// Installs s (not owned); nullptr restores the real desktop.
void SetUiSeams(UiSeams* s);

class ScopedUiSeams {
 public:
  explicit ScopedUiSeams(UiSeams& s) { SetUiSeams(&s); }
  ~ScopedUiSeams() { SetUiSeams(nullptr); }
  ScopedUiSeams(const ScopedUiSeams&) = delete;
  ScopedUiSeams& operator=(const ScopedUiSeams&) = delete;
};
