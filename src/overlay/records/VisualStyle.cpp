/*
 * Converts the look-and-feel enums to and from the text they are stored as, and gives color themes
 * their settings label. Each rawValue switch is the one mapping from value to text. The *FromRaw
 * functions reverse it by trying each value in the matching all* array through parse, so a value
 * left out of its array can be written but never read back. displayName is kept apart from
 * rawValue, so a label can differ from the stored text.
 */
#include "overlay/records/VisualStyle.h"

namespace {

// Linear search with an exact, case-sensitive QString comparison; the first match wins, so two
// values sharing one raw text would make the later one unreachable. For example, "auto" gives
// AppIconStyle::automatic, while "Auto" gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> parse(const QString& raw, const std::array<Enum, N>& all)
{
    for (Enum value : all) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

}  // namespace

QString rawValue(ColorTheme theme)
{
    switch (theme) {
    case ColorTheme::ocean: return QStringLiteral("ocean");
    case ColorTheme::sunset: return QStringLiteral("sunset");
    case ColorTheme::aurora: return QStringLiteral("aurora");
    case ColorTheme::lavender: return QStringLiteral("lavender");
    case ColorTheme::ember: return QStringLiteral("ember");
    case ColorTheme::mint: return QStringLiteral("mint");
    case ColorTheme::monochrome: return QStringLiteral("monochrome");
    case ColorTheme::neon: return QStringLiteral("neon");
    }
    // Reached only for a value outside the listed enumerators, such as a cast integer; an empty
    // QString comes back.
    return {};
}

QString rawValue(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::light: return QStringLiteral("light");
    case AppearanceMode::dark: return QStringLiteral("dark");
    case AppearanceMode::system: return QStringLiteral("system");
    }
    return {};
}

QString rawValue(AppIconStyle style)
{
    switch (style) {
    // The stored text is "auto", not the enumerator's name, so it must stay in step with
    // appIconStyleFromRaw through allAppIconStyles.
    case AppIconStyle::automatic: return QStringLiteral("auto");
    case AppIconStyle::light: return QStringLiteral("light");
    case AppIconStyle::dark: return QStringLiteral("dark");
    }
    return {};
}

QString rawValue(WaveformStyle style)
{
    switch (style) {
    case WaveformStyle::classic: return QStringLiteral("classic");
    case WaveformStyle::glowOrb: return QStringLiteral("glowOrb");
    case WaveformStyle::minimalBar: return QStringLiteral("minimalBar");
    case WaveformStyle::circular: return QStringLiteral("circular");
    case WaveformStyle::particleDots: return QStringLiteral("particleDots");
    case WaveformStyle::mirroredBars: return QStringLiteral("mirroredBars");
    case WaveformStyle::liquidBlob: return QStringLiteral("liquidBlob");
    case WaveformStyle::spectrumBars: return QStringLiteral("spectrumBars");
    }
    return {};
}

std::optional<ColorTheme> colorThemeFromRaw(const QString& raw) { return parse(raw, allColorThemes); }
std::optional<AppearanceMode> appearanceModeFromRaw(const QString& raw) { return parse(raw, allAppearanceModes); }
std::optional<AppIconStyle> appIconStyleFromRaw(const QString& raw) { return parse(raw, allAppIconStyles); }
std::optional<WaveformStyle> waveformStyleFromRaw(const QString& raw) { return parse(raw, allWaveformStyles); }

QString displayName(ColorTheme theme)
{
    switch (theme) {
    case ColorTheme::ocean: return QStringLiteral("Ocean");
    case ColorTheme::sunset: return QStringLiteral("Sunset");
    case ColorTheme::aurora: return QStringLiteral("Aurora");
    case ColorTheme::lavender: return QStringLiteral("Lavender");
    case ColorTheme::ember: return QStringLiteral("Ember");
    case ColorTheme::mint: return QStringLiteral("Mint");
    // The label "Mono" is shorter than the raw value "monochrome"; only the raw value is ever
    // parsed back.
    case ColorTheme::monochrome: return QStringLiteral("Mono");
    case ColorTheme::neon: return QStringLiteral("Neon");
    }
    return {};
}
