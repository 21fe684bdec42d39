// Tolvane's settings: tolvane/tolvane.ini in the user's settings folder, then in each system one.
#pragma once

#include <QString>

// The value of key, or fallback when it is not set. When one of the settings files is not a regular file (a
// FIFO, a device) none is read and fallback is the answer: Qt would block in open() on it for good.
QString SettingValue(const QString& key, const QString& fallback);
