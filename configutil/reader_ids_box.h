// The box that tells a technician at start-up which lines of the reader id files could not be used, and the
// text for a reader that the ids found but this user may not open.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QWidget;

// One box with every error line; nothing when there are none.
void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors);
QString ReaderIdErrorsText(const std::vector<std::string>& errors);
// A reader node this user may not open, the system's reason, and the way out (the udev rules).
QString ReaderNotOpenedText(const QString& path, const QString& reason);
