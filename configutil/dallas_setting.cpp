/*
 * Turns a prepared setting sequence into port writes. A text error becomes a message before the
 * port is opened, so nothing is written. Otherwise each request is written until it is
 * acknowledged, and the progress bar counts the requests. On success the bar is set to its end.
 */
#include "configutil/dallas_setting.h"

#include <QCoreApplication>
#include <QProgressBar>

#include "configutil/firmware_update.h"

namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("DallasSetting", text);
}

}  // namespace

DallasSettingResult SendDallasSetting(const dallas::SettingSequence& sequence,
                                      const DallasSettingLimits& limits, CPorts& port, QProgressBar* progress,
                                      const std::function<bool()>& openPort) {
  // The range is set before the error check, so the bar is ready however the call ends.
  progress->setRange(0, limits.progressMax);
  switch (sequence.error) {
    case dallas::TextError::Prefix:
      return {false, Tr("The Prefix length is out of range.(MAX %1 byte)").arg(limits.affixMax)};
    case dallas::TextError::Suffix:
      return {false, Tr("The Suffix length is out of range.(MAX %1 byte)").arg(limits.affixMax)};
    case dallas::TextError::Removal:
      return {false, Tr("The Removal code length is out of range.(MAX 10 byte)")};
    case dallas::TextError::None:
      break;
  }
  // An empty result, with no message and not sent, tells the caller that the port did not open.
  if (!openPort()) return {};
  const dallas::Timings& t = dallas::GetTimings();
  int position = 0;
  for (const dallas::Bytes& request : sequence.requests) {
    if (!firmware::WriteAcknowledged(port, request, t.writes, t.ackWindow))
      return {false, Tr("Error communication")};
    progress->setValue(++position);
  }
  // The bar is moved to its end even when there were fewer requests than progressMax.
  progress->setValue(limits.progressMax);
  return {true, Tr("Setup complete!")};
}
