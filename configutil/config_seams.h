// What Tolvane asks of the desktop: message boxes, a question, the file dialog, the list of serial ports and
// ending the program. One interface, so that widget tests can answer the boxes and choose the ports.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

class ConfigSeams {
 public:
  virtual ~ConfigSeams() = default;
  // A modal box with an OK button; the caption is the program's name.
  virtual void MessageBox(QWidget* parent, const QString& text) = 0;
  // Yes/No; true for Yes.
  virtual bool Question(QWidget* parent, const QString& text) = 0;
  // Yes/No with No as the default answer, for a step that cannot be undone; true for Yes.
  virtual bool QuestionDefaultNo(QWidget* parent, const QString& text) = 0;
  // Empty when the user cancels.
  virtual QString OpenFileName(QWidget* parent, const QString& filter) = 0;
  // Paths of the system's serial ports, in the order they are tried. Also called from the firmware update's
  // worker thread.
  virtual std::vector<std::string> SerialPorts() = 0;
  // Ends the program with this exit code once control is back in the event loop.
  virtual void EndProgram(int code) = 0;
};

class QtConfigSeams : public ConfigSeams {
 public:
  void MessageBox(QWidget* parent, const QString& text) override;
  bool Question(QWidget* parent, const QString& text) override;
  bool QuestionDefaultNo(QWidget* parent, const QString& text) override;
  QString OpenFileName(QWidget* parent, const QString& filter) override;
  std::vector<std::string> SerialPorts() override;
  void EndProgram(int code) override;
};

// For tests: records every request and answers from what the test set.
class RecordingConfigSeams : public ConfigSeams {
 public:
  void MessageBox(QWidget* parent, const QString& text) override;
  bool Question(QWidget* parent, const QString& text) override;
  bool QuestionDefaultNo(QWidget* parent, const QString& text) override;
  QString OpenFileName(QWidget* parent, const QString& filter) override;
  std::vector<std::string> SerialPorts() override { return ports; }
  void EndProgram(int code) override { exitCode = code; }

  std::vector<QString> boxes;
  std::vector<QString> questions;
  bool answerYes = true;
  std::vector<QString> defaultNoQuestions;
  bool answerDefaultNoYes = false;
  std::function<void(const QString&)> onDefaultNoQuestion;  // runs while that question is "open"
  QString fileAnswer;
  int fileDialogs = 0;
  std::vector<std::string> ports;
  std::optional<int> exitCode;
  std::function<void(const QString&)> onBox;  // runs while a box is "open"
};

ConfigSeams& GetConfigSeams();
// Installs s (not owned); nullptr restores the real desktop.
void SetConfigSeams(ConfigSeams* s);

class ScopedConfigSeams {
 public:
  explicit ScopedConfigSeams(ConfigSeams& s) { SetConfigSeams(&s); }
  ~ScopedConfigSeams() { SetConfigSeams(nullptr); }
  ScopedConfigSeams(const ScopedConfigSeams&) = delete;
  ScopedConfigSeams& operator=(const ScopedConfigSeams&) = delete;
};
