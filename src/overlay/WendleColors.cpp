#include "overlay/WendleColors.h"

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
    case Name::textTertiary: return dark ? white(0.36f) : rgb(0.5f, 0.5f, 0.56f);
    case Name::hoverFill: return dark ? white(0.04f) : black(0.035f);
    case Name::overlayPanelBackground: return dark ? rgb(0.06f, 0.06f, 0.09f, 0.94f) : rgb(0.95f, 0.95f, 0.96f, 0.96f);
    case Name::successGreen: return rgb(0.22f, 0.82f, 0.45f);
    case Name::cardShadow: return black(dark ? 0.25f : 0.04f);
    }
    return {};
}

QColor systemRed() { return QColor(255, 59, 48); }
QColor systemOrange() { return QColor(255, 149, 0); }
QColor systemGreen() { return QColor(52, 199, 89); }
QColor systemBlue() { return QColor(0, 122, 255); }

QColor speakerColor(int index)
{
    static const QColor colors[] = {systemBlue(),          systemGreen(),         systemOrange(),       QColor(175, 82, 222),
                                    QColor(255, 45, 85),   QColor(50, 173, 230),  QColor(255, 204, 0),  systemRed()};
    return colors[((index % 8) + 8) % 8];
}

}  // namespace WendleColors
