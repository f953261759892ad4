/*
 * Supplies the palette as fixed RGB values per name and appearance, and measures text contrast
 * with the sRGB relative-luminance formula. textTint checks a tint against every surface
 * textSurfaces lists, so changing one of those surface colours changes every tint. speakerColor
 * cycles through a fixed table of eight.
 */
#include "overlay/WendleColors.h"

#include <algorithm>
#include <cmath>

namespace WendleColors {
namespace {

QColor rgb(float r, float g, float b, float a = 1.0f) { return QColor::fromRgbF(r, g, b, a); }
QColor black(float a) { return rgb(0, 0, 0, a); }
QColor white(float a) { return rgb(1, 1, 1, a); }

}  // namespace

QColor color(Name name, bool dark)
{
    switch (name) {
    case Name::bg:
    case Name::windowBackground: return dark ? rgb(0.035f, 0.035f, 0.055f) : rgb(0.95f, 0.95f, 0.96f);
    case Name::surface: return dark ? rgb(0.06f, 0.06f, 0.09f) : rgb(0.97f, 0.97f, 0.98f);
    case Name::surfaceLight: return dark ? rgb(0.045f, 0.045f, 0.07f) : rgb(0.92f, 0.92f, 0.93f);
    case Name::surfaceElevated: return dark ? rgb(0.08f, 0.08f, 0.11f) : rgb(1, 1, 1);
    case Name::sidebar: return dark ? rgb(0.045f, 0.045f, 0.07f) : rgb(0.93f, 0.93f, 0.95f);
    case Name::border: return dark ? white(0.04f) : black(0.06f);
    case Name::borderLight: return dark ? white(0.06f) : black(0.1f);
    case Name::textPrimary: return dark ? white(0.95f) : rgb(0.07f, 0.07f, 0.1f);
    case Name::textSecondary: return dark ? white(0.65f) : rgb(0.3f, 0.3f, 0.36f);
    case Name::textTertiary: return dark ? white(0.48f) : rgb(0.4f, 0.4f, 0.46f);
    case Name::hoverFill: return dark ? white(0.04f) : black(0.035f);
    case Name::overlayPanelBackground: return dark ? rgb(0.06f, 0.06f, 0.09f, 0.94f) : rgb(0.95f, 0.95f, 0.96f, 0.96f);
    case Name::successGreen: return rgb(0.22f, 0.82f, 0.45f);
    case Name::cardShadow: return black(dark ? 0.25f : 0.04f);
    }
    // Reached only for a value outside the enum, which gives an invalid QColor.
    return {};
}

QList<QColor> textSurfaces(bool dark)
{
    QList<QColor> surfaces;
    // Only the opaque surfaces are listed; translucent colours such as border and hoverFill are
    // not backgrounds for text.
    for (const Name name : {Name::bg, Name::surface, Name::surfaceLight, Name::surfaceElevated, Name::sidebar})
        surfaces << color(name, dark);
    return surfaces;
}

namespace {

double linear(double channel)
{
    // Converts an sRGB channel to linear light. Example: 0.5 becomes ((0.5 + 0.055)/1.055)^2.4 ≈
    // 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double leastContrast(const QColor& text, bool dark)
{
    // 21 is the highest possible ratio, so the first surface measured always lowers it.
    double least = 21.0;
    for (const QColor& surface : textSurfaces(dark))
        least = std::min(least, contrastRatio(text, surface));
    return least;
}

}  // namespace

double contrastRatio(const QColor& text, const QColor& background)
{
    const double a = text.alphaF();
    // The text is blended over the background by its own alpha; the background's alpha is ignored.
    const QColor drawn = QColor::fromRgbF(float(text.redF() * a + background.redF() * (1 - a)),
                                          float(text.greenF() * a + background.greenF() * (1 - a)),
                                          float(text.blueF() * a + background.blueF() * (1 - a)));
    const double l1 = luminance(drawn);
    const double l2 = luminance(background);
    // Example: white on black gives (1 + 0.05)/(0 + 0.05) = 21, and equal colours give 1.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

QColor textTint(const QColor& tint, bool dark)
{
    // Rebuilding the colour from hue, saturation and lightness drops the tint's alpha.
    const QColor opaque = QColor::fromHslF(tint.hslHueF(), tint.hslSaturationF(), tint.lightnessF());
    float hue = opaque.hslHueF();
    const float saturation = opaque.hslSaturationF();
    float lightness = opaque.lightnessF();
    if (hue < 0)
        hue = 0;  // a grey has no hue
    QColor readable = QColor::fromHslF(hue, saturation, lightness);
    // Lightness moves away from the surfaces in small steps, so the hue stays
    // as bright as it can be read.
    while (leastContrast(readable, dark) < minimumTextContrast && lightness > 0.0f && lightness < 1.0f) {
        lightness = std::clamp(lightness + (dark ? 0.01f : -0.01f), 0.0f, 1.0f);
        readable = QColor::fromHslF(hue, saturation, lightness);
    }
    return readable;
}

QColor systemRed() { return QColor(255, 59, 48); }
QColor systemOrange() { return QColor(255, 149, 0); }
QColor systemGreen() { return QColor(52, 199, 89); }
QColor systemBlue() { return QColor(0, 122, 255); }
QColor systemPurple() { return QColor(175, 82, 222); }

QColor speakerColor(int index)
{
    static const QColor colors[] = {systemBlue(),          systemGreen(),         systemOrange(),       systemPurple(),
                                    QColor(255, 45, 85),   QColor(50, 173, 230),  QColor(255, 204, 0),  systemRed()};
    // The double modulo maps negative indexes into 0–7 as well: −1 gives 7, the red entry.
    return colors[((index % 8) + 8) % 8];
}

}  // namespace WendleColors
