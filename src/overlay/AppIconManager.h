#pragma once

#include "overlay/records/VisualStyle.h"

#include <QImage>

class QPainter;

// Draws the application icon and the tray icon in the colours of a theme.
// Sizes are in device-independent points; `scale` is the device pixel ratio
// the image is rendered for. Every call draws a new image.
namespace AppIconManager {

inline constexpr int menuBarIconSize = 18;
inline constexpr int appIconSize = 512;

// `automatic` follows the appearance the app is currently drawn in.
bool resolveDark(AppIconStyle style, bool effectiveAppearanceIsDark);

QImage renderIcon(int size, ColorTheme theme, bool dark, qreal scale = 1.0);
// The same drawing onto any paint device (an SVG file, say), in a square of
// `size` points at the painter's origin.
void paintIcon(QPainter& painter, qreal size, ColorTheme theme, bool dark);
QImage renderMenuBarIcon(ColorTheme theme, bool dark, qreal scale = 1.0);

// The tray icon with a red dot in a white ring over its centre (a meeting
// records), or with a red dot carrying an up arrow in its top-right corner
// (an update is on offer).
QImage menuBarIconWithRecordingBadge(ColorTheme theme, bool dark, qreal scale = 1.0);
QImage menuBarIconWithUpdateBadge(ColorTheme theme, bool dark, qreal scale = 1.0);

}  // namespace AppIconManager
