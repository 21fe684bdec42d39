#include "demo/controls/display_start.h"

#include <unistd.h>

#include <QByteArray>
#include <QMessageLogger>
#include <QString>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "readerlink/device_ids.h"
#include "readerlink/program_start.h"

namespace {

struct Held {
  QtMsgType type;
  QByteArray category;
  QString text;
};

std::mutex g_mutex;
std::string g_program;
std::vector<Held> g_held;
QtMessageHandler g_previous = nullptr;

// The longest reason the line quotes from the toolkit.
constexpr std::size_t kReasonChars = 200;

// Why the platform did not start: the platform's own first word on it ("could not connect to display
// localhost:99"), else the first line of the fatal message.
std::string Reason(const QString& fatal) {
  QString reason = fatal.section(QLatin1Char('\n'), 0, 0);
  for (const Held& held : g_held) {
    if (held.category.startsWith("qt.qpa")) {
      reason = held.text;
      break;
    }
  }
  return readerlink::PrintableText(reason.simplified().toStdString(), kReasonChars);
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  std::lock_guard lock(g_mutex);
  if (type != QtFatalMsg) {
    // Held back: a start that fails must leave one line, and one that succeeds passes them on.
    g_held.push_back({type, QByteArray(context.category ? context.category : ""), text});
    return;
  }
  const std::string line =
      g_program + ": no display to open the window on (the window system could not start: " + Reason(text) +
      "); --help and --udev-rules need none\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // The toolkit is half started: nothing of it may run any more, its exit handlers included.
  ::_exit(readerlink::kNoDisplay);
}

}  // namespace

DisplayStartGuard::DisplayStartGuard(std::string program) {
  std::lock_guard lock(g_mutex);
  g_program = std::move(program);
  g_held.clear();
  g_previous = qInstallMessageHandler(HoldOrEnd);
}

DisplayStartGuard::~DisplayStartGuard() {
  Started();
}

void DisplayStartGuard::Started() {
  if (!std::exchange(active_, false)) return;
  std::vector<Held> held;
  {
    std::lock_guard lock(g_mutex);
    qInstallMessageHandler(g_previous);
    held = std::exchange(g_held, {});
  }
  for (const Held& message : held) {
    const QMessageLogger logger(nullptr, 0, nullptr,
                                message.category.isEmpty() ? "default" : message.category.constData());
    switch (message.type) {
      case QtDebugMsg:
        logger.debug("%s", qUtf8Printable(message.text));
        break;
      case QtInfoMsg:
        logger.info("%s", qUtf8Printable(message.text));
        break;
      case QtWarningMsg:
        logger.warning("%s", qUtf8Printable(message.text));
        break;
      default:
        logger.critical("%s", qUtf8Printable(message.text));
        break;
    }
  }
}
