// Shared pieces of the Tesmar Demo widget tests: a simulated reader that answers every command frame, and
// helpers to wait for queued events.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "demo/app.h"
#include "readerlink/types.h"
#include "sim/reader_model.h"

namespace demotest {

// Answers each CommandFrame (BE16 N, N bytes) with 00 02 <command> <status>, or not at all.
class AnsweringReader : public sim::ReaderModel {
 public:
  enum class Mode { Yes, No, Silent };

  void SetMode(Mode m) { mode_ = m; }
  int Requests() const { return requests_; }
  // Runs on the simulator's thread after each request is taken (before its answer is queued).
  std::function<void()> onRequest;

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    if (pending.size() < 3) return 0;
    const std::size_t n = (pending[0] << 8) | pending[1];
    if (n == 0 || pending.size() < n + 2) return 0;
    ++requests_;
    if (onRequest) onRequest();
    if (mode_ != Mode::Silent)
      host.Send(
          {0x00, 0x02, pending[2], mode_ == Mode::Yes ? readerlink::kStatusYes : readerlink::kStatusNo});
    return n + 2;
  }

 private:
  std::atomic<Mode> mode_{Mode::Yes};
  std::atomic<int> requests_{0};
};

// A ReaderFrame: big-endian L, type, status, payload.
inline readerlink::Bytes ReaderFrame(std::uint8_t type, std::uint8_t status, readerlink::Bytes payload = {}) {
  readerlink::Bytes f = {0, 0, type, status};
  f.insert(f.end(), payload.begin(), payload.end());
  f[0] = static_cast<std::uint8_t>((f.size() - 2) >> 8);
  f[1] = static_cast<std::uint8_t>((f.size() - 2) & 0xFF);
  return f;
}

// Runs the event loop until done() holds or the bound runs out; returns done().
inline bool ProcessUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Runs the event loop for a while (to show that nothing more arrives).
inline void ProcessFor(std::chrono::milliseconds d) {
  ProcessUntil([] { return false; }, d);
}

// Types a text into an edit one character at a time, as the keyboard does: each character goes through the
// edit's input check and is dropped when the check refuses it.
inline void TypeInto(QLineEdit* edit, const QString& text) {
  for (const QChar c : text) edit->insert(QString(c));
}
// Text with characters no reader can store as one byte each (euro sign, CJK, Greek) around Latin-1 ones.
inline const QString kMixedText =
    QStringLiteral("<") + QChar(0x20AC) + QChar(0xE9) + QChar(0x4E2D) + QChar(0x3A9) + QStringLiteral(">");
// What an edit with the byte-text rule keeps of kMixedText.
inline const QString kMixedTextKept = QStringLiteral("<") + QChar(0xE9) + QStringLiteral(">");

// Makes a fresh temporary directory the current one for a test (the language file lives there).
class ScopedCurrentDir {
 public:
  ScopedCurrentDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~ScopedCurrentDir() { QDir::setCurrent(previous_); }
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

// Writes the language file of Simplified Chinese into the test's current directory and lets the application
// read it, as a start of the program would. Returns the language id it chose (0 when the file could not be
// written).
inline std::uint16_t StartInChinese(const ScopedCurrentDir& cwd, COstrelDemoApp& app) {
  QFile f(cwd.file(QStringLiteral("Language.ini")));
  if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray("\x04\x08", 2)) != 2) return 0;
  f.close();
  return app.InitLanguage();
}

}  // namespace demotest
