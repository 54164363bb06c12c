#pragma once

// Internal to the GUI layer: how text settings map onto Qt.
#include <QFont>
#include <QWidget>

#include "TTextSettings.h"

namespace gui {

QFont FontFor(const TFont& font);
Qt::Alignment AlignmentFor(const TTextSettings& settings);
void ApplyTextColor(QWidget* widget, std::uint32_t argb);

}  // namespace gui
