/*
 * Exposes four appearance settings held in AppState to the UI as raw-string properties and option
 * lists, and animates a waveform preview level. Each pick method parses a raw string and writes
 * the value to the state. The state's change signals are forwarded unchanged, so the getters
 * re-read the state instead of caching. A 50 ms timer, started and stopped by setPreviewRunning,
 * draws a new preview level from the injected random source on each tick. A tray availability flag
 * decides whether appIconNote explains why the icon style has no effect.
 */
#include "ui/settings/AppearanceSettingsModel.h"

#include "app/AppState.h"
#include "overlay/ThemeColors.h"

#include <QRandomGenerator>

namespace {

// Builds the entry shape that every option list here shares, with the keys "value", "title" and
// "icon"; colorThemes adds colour keys on top of it.
QVariantMap option(const QString& value, const QString& title, const QString& icon)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("title"), title}, {QStringLiteral("icon"), icon}};
}

}  // namespace

// An empty random falls back to the global generator, so a test can pass a fixed sequence and get
// predictable preview levels.
AppearanceSettingsModel::AppearanceSettingsModel(AppState& state, std::function<double()> random, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_random(random ? std::move(random) : [] { return QRandomGenerator::global()->generateDouble(); })
{
    // Signal-to-signal connections: each AppState change re-emits the matching property signal;
    // colorThemeChanged also notifies accentColor and secondaryColor.
    connect(&state, &AppState::appearanceModeChanged, this, &AppearanceSettingsModel::appearanceModeChanged);
    connect(&state, &AppState::waveformStyleChanged, this, &AppearanceSettingsModel::waveformStyleChanged);
    connect(&state, &AppState::colorThemeChanged, this, &AppearanceSettingsModel::colorThemeChanged);
    connect(&state, &AppState::appIconStyleChanged, this, &AppearanceSettingsModel::appIconStyleChanged);
    // At 50 ms between ticks, the preview gets about 20 new levels a second while running.
    m_previewTimer.setInterval(50);
    connect(&m_previewTimer, &QTimer::timeout, this, &AppearanceSettingsModel::nextPreviewLevel);
}

QString AppearanceSettingsModel::appIconNote() const
{
    // An empty note means there is nothing to show; the tray counts as available until
    // setSystemTrayAvailable says otherwise.
    if (m_systemTrayAvailable)
        return {};
    return QStringLiteral("This desktop has no system tray, so the icon style has nowhere to show: the "
                          "applications list keeps Wendle's installed icon.");
}

void AppearanceSettingsModel::setSystemTrayAvailable(bool available)
{
    // Only a real change emits, so repeated reports of the same availability don't make the UI
    // re-read the note.
    if (m_systemTrayAvailable == available)
        return;
    m_systemTrayAvailable = available;
    emit appIconNoteChanged();
}

QVariantList AppearanceSettingsModel::appearanceModes()
{
    // Built anew on each read; the raw values come from rawValue, so they match what
    // pickAppearanceMode parses back.
    return {option(rawValue(AppearanceMode::light), QStringLiteral("Light"), QStringLiteral("sun")),
            option(rawValue(AppearanceMode::dark), QStringLiteral("Dark"), QStringLiteral("moon")),
            option(rawValue(AppearanceMode::system), QStringLiteral("System"), QStringLiteral("halfcircle"))};
}

QVariantList AppearanceSettingsModel::waveformStyles()
{
    // Turns the UTF-8 title and icon literals into the shared option shape.
    const auto style = [](WaveformStyle s, const char* title, const char* icon) {
        return option(rawValue(s), QString::fromUtf8(title), QString::fromUtf8(icon));
    };
    return {style(WaveformStyle::classic, "Classic Bars", "bars"),
            style(WaveformStyle::glowOrb, "Glow Orb", "orb"),
            style(WaveformStyle::minimalBar, "Minimal Wave", "wave"),
            style(WaveformStyle::circular, "Circular", "hexagons"),
            style(WaveformStyle::particleDots, "Particles", "sparkles"),
            style(WaveformStyle::mirroredBars, "Mirrored", "split"),
            style(WaveformStyle::liquidBlob, "Liquid Blob", "drop"),
            style(WaveformStyle::spectrumBars, "Spectrum", "spectrum")};
}

QVariantList AppearanceSettingsModel::colorThemes()
{
    QVariantList list;
    // Follows the order of allColorThemes; each entry has an empty icon and carries the theme's
    // primary and secondary colours for swatches.
    for (const ColorTheme theme : allColorThemes) {
        QVariantMap entry = option(rawValue(theme), displayName(theme), QString());
        entry.insert(QStringLiteral("primary"), ThemeColors::primaryColor(theme));
        entry.insert(QStringLiteral("secondary"), ThemeColors::secondaryColor(theme));
        list.append(entry);
    }
    return list;
}

QVariantList AppearanceSettingsModel::appIconStyles()
{
    return {option(rawValue(AppIconStyle::automatic), QStringLiteral("Auto"), QStringLiteral("halfcircle")),
            option(rawValue(AppIconStyle::light), QStringLiteral("Light"), QStringLiteral("sun")),
            option(rawValue(AppIconStyle::dark), QStringLiteral("Dark"), QStringLiteral("moon"))};
}

QString AppearanceSettingsModel::appearanceMode() const
{
    // m_state is a QPointer that becomes null once the AppState is destroyed, so each getter then
    // returns a fixed default instead.
    return rawValue(m_state ? m_state->appearanceMode() : AppearanceMode::dark);
}

QString AppearanceSettingsModel::waveformStyle() const
{
    return rawValue(m_state ? m_state->waveformStyle() : WaveformStyle::classic);
}

QString AppearanceSettingsModel::colorTheme() const
{
    return rawValue(m_state ? m_state->colorTheme() : ColorTheme::ocean);
}

QString AppearanceSettingsModel::appIconStyle() const
{
    return rawValue(m_state ? m_state->appIconStyle() : AppIconStyle::automatic);
}

QColor AppearanceSettingsModel::accentColor() const
{
    // The accent follows the current colour theme, which is why it shares colorThemeChanged as its
    // notify signal.
    return ThemeColors::primaryColor(m_state ? m_state->colorTheme() : ColorTheme::ocean);
}

QColor AppearanceSettingsModel::secondaryColor() const
{
    return ThemeColors::secondaryColor(m_state ? m_state->colorTheme() : ColorTheme::ocean);
}

void AppearanceSettingsModel::pickAppearanceMode(const QString& raw)
{
    // A raw value that doesn't parse, or a state that is gone, leaves the setting untouched; any
    // change signal comes back from AppState, not from here.
    if (const auto value = appearanceModeFromRaw(raw); value && m_state)
        m_state->setAppearanceMode(*value);
}

void AppearanceSettingsModel::pickWaveformStyle(const QString& raw)
{
    if (const auto value = waveformStyleFromRaw(raw); value && m_state)
        m_state->setWaveformStyle(*value);
}

void AppearanceSettingsModel::pickColorTheme(const QString& raw)
{
    if (const auto value = colorThemeFromRaw(raw); value && m_state)
        m_state->setColorTheme(*value);
}

void AppearanceSettingsModel::pickAppIconStyle(const QString& raw)
{
    if (const auto value = appIconStyleFromRaw(raw); value && m_state)
        m_state->setAppIconStyle(*value);
}

void AppearanceSettingsModel::setPreviewRunning(bool running)
{
    // Calling start() on a running QTimer restarts it, so passing true again only delays the next
    // tick.
    if (running)
        m_previewTimer.start();
    else
        m_previewTimer.stop();
}

// Example: a draw of 0.5 gives 0.1 + 0.7 × 0.5 = 0.45; draws in [0, 1) keep the level in [0.1,
// 0.8).
void AppearanceSettingsModel::nextPreviewLevel()
{
    // An even spread over 0.1–0.8 looks like someone speaking.
    m_previewLevel = 0.1 + 0.7 * m_random();
    // Emitted on every tick, even when the value repeats.
    emit previewLevelChanged();
}
