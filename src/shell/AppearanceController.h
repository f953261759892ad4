#pragma once

#include "overlay/records/VisualStyle.h"

#include <QObject>
#include <QPointer>

class AppState;
class DesktopColorScheme;
class ThemePalette;

// Decides whether the app draws dark: the appearance mode when it is light or
// dark, the desktop's preference when it is system. Keeps the views' palette
// and theme in step with the settings.
class AppearanceController : public QObject {
    Q_OBJECT
public:
    AppearanceController(DesktopColorScheme& desktop, ThemePalette& palette, QObject* parent = nullptr);

    // Follows the central state's appearance mode and colour theme from now on.
    void follow(AppState& appState);

    bool effectiveDark() const { return m_effectiveDark; }
    static bool isDark(AppearanceMode mode, bool desktopPrefersDark);

signals:
    // The effective appearance changed (not sent for the first value).
    void effectiveAppearanceChanged(bool dark);

private:
    void update();

    DesktopColorScheme& m_desktop;
    ThemePalette& m_palette;
    QPointer<AppState> m_appState;
    bool m_effectiveDark = true;
};
