/*
 * Draws the app's icon and its menu-bar variants with QPainter: a rounded tile filled with a
 * diagonal gradient, with a waveform glyph of rounded bars centred on it. The dark variant puts
 * the theme's gradient on the glyph over a fixed dark tile; the light variant puts the theme's
 * gradient on the tile and a single glyph colour on top. Each image starts transparent and sized
 * in points times the scale, and the badge functions paint over a freshly rendered menu-bar icon.
 */
#include "overlay/AppIconManager.h"

#include "overlay/ThemeColors.h"
#include "overlay/WendleColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace AppIconManager {
namespace {

// The dark variant's tile, top-left to bottom-right; the bottom colour is also the near-black
// glyph on light tiles.
const QColor darkBackgroundTop = QColor::fromRgbF(0.16f, 0.17f, 0.21f);
const QColor darkBackgroundBottom = QColor::fromRgbF(0.06f, 0.06f, 0.09f);

// Pixels round up: 17 points at scale 1.5 give 25.5, so 26 pixels; the device pixel ratio lets
// painters draw in points, and the transparent fill keeps the area outside the rounded tile
// see-through.
QImage blankImage(qreal points, qreal scale)
{
    const int pixels = int(std::ceil(points * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QLinearGradient diagonalGradient(const QRectF& box, const QColor& from, const QColor& to)
{
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QLinearGradient backgroundGradient(const QRectF& tile, ColorTheme theme, bool dark)
{
    if (dark)
        return diagonalGradient(tile, darkBackgroundTop, darkBackgroundBottom);
    return diagonalGradient(tile, ThemeColors::primaryColor(theme), ThemeColors::secondaryColor(theme));
}

// A bold waveform: rounded vertical bars, tallest in the middle. The glyph box
// is a little wider than the point size and about as tall, like a symbol font's.
QPainterPath waveformGlyph(qreal pointSize, QSizeF* boxSize)
{
    // For point size 10 the box is 11 by 9, each of the seven slots about 1.57 wide with a bar
    // about 0.97 wide; each bar is centred in its slot and vertically, with end radius half its
    // width.
    static constexpr std::array heights{0.30, 0.62, 0.88, 1.0, 0.74, 0.52, 0.30};
    const qreal width = pointSize * 1.1;
    const qreal height = pointSize * 0.9;
    const qreal slot = width / heights.size();
    const qreal barWidth = slot * 0.62;
    QPainterPath path;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const qreal barHeight = height * heights[i];
        const QRectF bar(i * slot + (slot - barWidth) / 2, (height - barHeight) / 2, barWidth, barHeight);
        path.addRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
    *boxSize = QSizeF(width, height);
    return path;
}

double luminance(const QColor& c)
{
    // Channel values run from 0 to 1, so the result does too, with green weighted most.
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// White on the theme's tile, unless the tile itself is too light for it
// (monochrome runs from white to light grey): then near-black.
QColor lightVariantGlyphColor(ColorTheme theme)
{
    // The average of the tile's two gradient ends; above 0.75 the tile counts as too light for
    // white.
    const double tile = (luminance(ThemeColors::primaryColor(theme)) + luminance(ThemeColors::secondaryColor(theme))) / 2;
    return tile > 0.75 ? darkBackgroundBottom : QColor(Qt::white);
}

// The glyph colour above in the light variant; the theme gradient in the dark variant.
void drawWaveform(QPainter& painter, const QRectF& square, qreal pointSize, ColorTheme theme, bool dark)
{
    QSizeF box;
    QPainterPath glyph = waveformGlyph(pointSize, &box);
    // Centres the glyph's box, not its bars, in the square.
    const QPointF origin(square.x() + (square.width() - box.width()) / 2,
                         square.y() + (square.height() - box.height()) / 2);
    glyph.translate(origin);
    const QRectF glyphBox(origin, box);
    if (dark)
        painter.fillPath(glyph, diagonalGradient(glyphBox, ThemeColors::primaryColor(theme), ThemeColors::secondaryColor(theme)));
    else
        painter.fillPath(glyph, lightVariantGlyphColor(theme));
}

void drawTile(QPainter& painter, const QRectF& tile, qreal radius, qreal glyphPoints, ColorTheme theme, bool dark)
{
    QPainterPath clip;
    clip.addRoundedRect(tile, radius, radius);
    painter.fillPath(clip, backgroundGradient(tile, theme, dark));
    drawWaveform(painter, tile, glyphPoints, theme, dark);
}

void smooth(QPainter& painter) { painter.setRenderHint(QPainter::Antialiasing); }

}  // namespace

bool resolveDark(AppIconStyle style, bool effectiveAppearanceIsDark)
{
    switch (style) {
    case AppIconStyle::light: return false;
    case AppIconStyle::dark: return true;
    case AppIconStyle::automatic: return effectiveAppearanceIsDark;
    }
    // Reached only for a style value outside the three cases.
    return false;
}

QImage renderIcon(int size, ColorTheme theme, bool dark, qreal scale)
{
    QImage image = blankImage(size, scale);
    QPainter painter(&image);
    paintIcon(painter, size, theme, dark);
    return image;
}

// For size 64: inset 6.4, a 51.2 tile with corner radius about 11.3, and glyph point size about
// 19.5, so a glyph box about 21.4 by 17.5.
void paintIcon(QPainter& painter, qreal size, ColorTheme theme, bool dark)
{
    const qreal inset = 0.1 * size;
    const qreal side = size - 2 * inset;
    smooth(painter);
    drawTile(painter, QRectF(inset, inset, side, side), 0.22 * side, 0.38 * side, theme, dark);
}

QImage renderMenuBarIcon(ColorTheme theme, bool dark, qreal scale)
{
    QImage image = blankImage(menuBarIconSize, scale);
    QPainter painter(&image);
    smooth(painter);
    // Unlike paintIcon the tile fills the whole image with no inset.
    drawTile(painter, QRectF(0, 0, menuBarIconSize, menuBarIconSize), 3.96, 8.64, theme, dark);
    return image;
}

QImage menuBarIconWithRecordingBadge(ColorTheme theme, bool dark, qreal scale)
{
    QImage image = renderMenuBarIcon(theme, dark, scale);
    QPainter painter(&image);
    smooth(painter);
    // A 10-point red dot in the centre; the white disc drawn first is 0.75 larger on every side,
    // leaving a white ring around it.
    const QRectF badge((menuBarIconSize - 10) / 2.0, (menuBarIconSize - 10) / 2.0, 10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(badge.adjusted(-0.75, -0.75, 0.75, 0.75));
    painter.setBrush(WendleColors::systemRed());
    painter.drawEllipse(badge);
    return image;
}

QImage menuBarIconWithUpdateBadge(ColorTheme theme, bool dark, qreal scale)
{
    QImage image = renderMenuBarIcon(theme, dark, scale);
    QPainter painter(&image);
    smooth(painter);
    // An 8-point dot in the top-right corner, 0.5 from the top and right edges.
    const QRectF badge(menuBarIconSize - 8.5, 0.5, 8, 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(WendleColors::systemRed());
    painter.drawEllipse(badge);

    // A bold up arrow, 5 points tall, centred in the badge.
    const qreal arrowHeight = 5.0;
    const qreal arrowWidth = 4.2;
    const QRectF arrowBox(badge.center().x() - arrowWidth / 2, badge.center().y() - arrowHeight / 2, arrowWidth,
                          arrowHeight);
    // Stroked, not filled: a shaft from the bottom up to the tip, then two strokes from the sides
    // meeting at that tip, with the brush cleared so the open path is not filled.
    QPainterPath arrow;
    arrow.moveTo(arrowBox.center().x(), arrowBox.bottom());
    arrow.lineTo(arrowBox.center().x(), arrowBox.top() + 0.4);
    arrow.moveTo(arrowBox.left(), arrowBox.top() + arrowWidth / 2);
    arrow.lineTo(arrowBox.center().x(), arrowBox.top() + 0.4);
    arrow.lineTo(arrowBox.right(), arrowBox.top() + arrowWidth / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arrow);
    return image;
}

}  // namespace AppIconManager
