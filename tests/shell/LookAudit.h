#pragma once

#include <QString>
#include <QStringList>

class QObject;
class QQuickWindow;

// Walks the visible item tree of `window` (so open sheets and menus are
// included; `view` is the object they are declared in) and lists what breaks the app's look:
// - a control, text field or label that is not drawn by the app's style;
// - visible text with a character its font cannot draw;
// - two visible items placed by the same layout or positioner that overlap,
//   or one that reaches outside the layout that placed it;
// - visible text that reaches outside the window where nothing scrolls or
//   clips it (a cut-off title, a row wider than the window);
// - visible text drawn wider than the room it was given, neither wrapped nor
//   elided, and a text field not being edited whose text is cut at its edge;
// - an open popup whose content paints an opaque background over the whole
//   popup, hiding the popup's edge and shadow.
// Each finding names the item by its type and text, with its place.
QStringList auditLook(QQuickWindow& window, QObject& view);
