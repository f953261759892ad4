/*
 * Works out whether the app draws dark and keeps the views' palette in step. The constructor
 * subscribes to the desktop's colour-scheme signal and seeds the palette from the desktop's
 * preference alone. Once follow() is given the central state, its mode and theme changes also run
 * update(). The effective value is cached, so listeners hear only real changes.
 */
#include "shell/AppearanceController.h"

#include "app/AppState.h"
#include "views/ThemePalette.h"
#include "platform/desktop/DesktopColorScheme.h"

AppearanceController::AppearanceController(DesktopColorScheme& desktop, ThemePalette& palette, QObject* parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_palette(palette)
{
    connect(&m_desktop, &DesktopColorScheme::prefersDarkChanged, this, &AppearanceController::update);
    // Until follow() is called there is no mode, so the start value is the desktop's, as the
    // system mode would give.
    m_effectiveDark = m_desktop.prefersDark();
    m_palette.setDark(m_effectiveDark);
}

void AppearanceController::follow(AppState& appState)
{
    m_appState = &appState;
    connect(&appState, &AppState::appearanceModeChanged, this, &AppearanceController::update);
    connect(&appState, &AppState::colorThemeChanged, this, &AppearanceController::update);
    // Re-evaluates at once so the palette takes the state's theme and mode without waiting for a
    // change signal.
    update();
}

bool AppearanceController::isDark(AppearanceMode mode, bool desktopPrefersDark)
{
    switch (mode) {
    case AppearanceMode::light: return false;
    case AppearanceMode::dark: return true;
    case AppearanceMode::system: return desktopPrefersDark;
    }
    // Reached only for a value outside the three listed modes, which then behaves like system.
    return desktopPrefersDark;
}

void AppearanceController::update()
{
    // With no state followed, or once it is destroyed (the QPointer reads null), the desktop
    // decides. For example mode light with a dark desktop gives false.
    const AppearanceMode mode = m_appState ? m_appState->appearanceMode() : AppearanceMode::system;
    if (m_appState)
        m_palette.setTheme(m_appState->colorTheme());
    const bool dark = isDark(mode, m_desktop.prefersDark());
    // The palette is told on every call, even when the result is unchanged, because the theme
    // above may have changed.
    m_palette.setDark(dark);
    // The signal goes out only on a real flip, for example true to false when the mode switches
    // from system on a dark desktop to light.
    if (dark == m_effectiveDark)
        return;
    m_effectiveDark = dark;
    emit effectiveAppearanceChanged(dark);
}
