#pragma once

#include "overlay/records/VisualStyle.h"

#include <QColor>

// The two colours of each theme; the first is the screens' accent colour and
// the gradient runs from the first to the second.
namespace ThemeColors {

QColor primaryColor(ColorTheme theme);
QColor secondaryColor(ColorTheme theme);

}  // namespace ThemeColors
