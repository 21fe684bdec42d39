// The box that tells a technician at start-up which lines of the reader id files could not be used.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QWidget;

// One box with every error line; nothing when there are none.
void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors);
QString ReaderIdErrorsText(const std::vector<std::string>& errors);
