// The box that tells a technician at start-up which lines of the reader id files could not be used.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "setup/jw_texts.h"

class QWidget;

namespace jwtext {
inline constexpr JwText kReaderIdErrors{
    "读卡器 ID：以下各行无法使用，其中的读卡器可能找不到。文件中的其余内容已生效。",
    "Reader ids: these lines could not be used, so the readers they name may not be found. Everything else "
    "in the files is in effect."};
}  // namespace jwtext

// One box with every error line; nothing when there are none.
void ShowReaderIdErrors(QWidget* parent, const std::vector<std::string>& errors);
QString ReaderIdErrorsText(const std::vector<std::string>& errors);
