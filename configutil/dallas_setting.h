// "Setting" of an iButton reader, shared by the two iButton dialogs: the requests go out one by one, each
// until the reader acknowledges it, with the progress bar following.
#pragma once

#include <QString>
#include <functional>

#include "configutil/dallas_protocol.h"

class CPorts;
class QProgressBar;

struct DallasSettingLimits {
  int affixMax = 0;     // bytes of a prefix or suffix the reader takes
  int progressMax = 0;  // the progress bar's end
};

struct DallasSettingResult {
  bool sent = false;  // every request was acknowledged
  QString message;    // what to tell the user; empty when the port did not open (openPort has said why)
};

// A text too long for the reader stops the setting before anything is sent, so the reader is never left
// between the first and the last command.
DallasSettingResult SendDallasSetting(const dallas::SettingSequence& sequence,
                                      const DallasSettingLimits& limits, CPorts& port, QProgressBar* progress,
                                      const std::function<bool()>& openPort);
