#pragma once

#include <QString>

#include <array>
#include <optional>

// The user's look-and-feel choices, stored by their raw values. Parsing is
// exact and case-sensitive; an unknown text gives no value so the caller can
// fall back to its own default.

enum class ColorTheme { ocean, sunset, aurora, lavender, ember, mint, monochrome, neon };
enum class AppearanceMode { light, dark, system };
enum class AppIconStyle { automatic, light, dark };  // raw value "auto"
enum class WaveformStyle { classic, glowOrb, minimalBar, circular, particleDots, mirroredBars, liquidBlob, spectrumBars };

// What a fresh install starts with; the installed app icon is drawn in this look.
inline constexpr ColorTheme defaultColorTheme = ColorTheme::ocean;
inline constexpr AppearanceMode defaultAppearanceMode = AppearanceMode::dark;
inline constexpr AppIconStyle defaultAppIconStyle = AppIconStyle::automatic;

inline constexpr std::array allColorThemes{ColorTheme::ocean,  ColorTheme::sunset,     ColorTheme::aurora,
                                           ColorTheme::lavender, ColorTheme::ember,    ColorTheme::mint,
                                           ColorTheme::monochrome, ColorTheme::neon};
inline constexpr std::array allAppearanceModes{AppearanceMode::light, AppearanceMode::dark, AppearanceMode::system};
inline constexpr std::array allAppIconStyles{AppIconStyle::automatic, AppIconStyle::light, AppIconStyle::dark};
inline constexpr std::array allWaveformStyles{WaveformStyle::classic,      WaveformStyle::glowOrb,
                                              WaveformStyle::minimalBar,   WaveformStyle::circular,
                                              WaveformStyle::particleDots, WaveformStyle::mirroredBars,
                                              WaveformStyle::liquidBlob,   WaveformStyle::spectrumBars};

QString rawValue(ColorTheme theme);
QString rawValue(AppearanceMode mode);
QString rawValue(AppIconStyle style);
QString rawValue(WaveformStyle style);

std::optional<ColorTheme> colorThemeFromRaw(const QString& raw);
std::optional<AppearanceMode> appearanceModeFromRaw(const QString& raw);
std::optional<AppIconStyle> appIconStyleFromRaw(const QString& raw);
std::optional<WaveformStyle> waveformStyleFromRaw(const QString& raw);

// The name shown in the appearance settings ("Mono" for monochrome).
QString displayName(ColorTheme theme);
