#pragma once

class AppState;
class QQmlContext;
class ThemePalette;

// Makes the shared views' objects reachable from QML: "Colors" (colours of
// the current theme and appearance), "MarkdownRendering" and "FileChooser"
// (the file and folder dialogs).
void registerSharedViews(QQmlContext* context, ThemePalette* palette);
