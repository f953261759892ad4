#pragma once

class MainWindowNavigation;
class QObject;
class QQmlContext;
class ThemePalette;

// Everything the app's views read from QML: the shared views' objects, the
// main window's navigation ("Navigation") and the app's commands ("App").
void registerShellViews(QQmlContext* context, QObject* app, MainWindowNavigation* navigation, ThemePalette* palette);
