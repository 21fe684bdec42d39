// Tolvane's settings: "tolvane" under the user's and the system's settings folders (Qt's INI settings).
#pragma once

#include <QString>

// The value of key, or fallback when it is not set. When one of the settings files is not a regular file (a
// FIFO, a device) none is read and fallback is the answer: Qt would block in open() on it for good.
QString SettingValue(const QString& key, const QString& fallback);
