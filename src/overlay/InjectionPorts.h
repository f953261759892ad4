#pragma once

#include "platform/desktop/AccessibleFocus.h"
#include "platform/x11/XTestInput.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The user's clipboard as it was: each format with its bytes, in order.
struct SavedClipboard {
    QList<QPair<QString, QByteArray>> formats;
    bool isEmpty() const { return formats.isEmpty(); }
};

// The clipboard as the text injector uses it. `changeCount` goes up with every
// change of the clipboard, ours or anyone else's. `fetchCount` goes up each
// time another application fetches content we put there; it is empty where
// such fetches cannot be seen.
class InjectionClipboard {
public:
    virtual ~InjectionClipboard() = default;
    virtual SavedClipboard save() = 0;
    virtual void restore(const SavedClipboard& saved) = 0;
    virtual void setText(const QString& text) = 0;
    virtual void setImage(const QImage& image) = 0;
    virtual quint64 changeCount() const = 0;
    virtual std::optional<quint64> fetchCount() const = 0;
};

// The desktop as the text injector reaches it: the paste keys, the active
// window and its focused element.
class InjectionDesktop {
public:
    virtual ~InjectionDesktop() = default;
    // Synthetic keys can be sent (an X11 display with XTEST).
    virtual bool canPostKeys() const = 0;
    // x11::Modifier bits of the keys held now.
    virtual unsigned heldModifiers() const = 0;
    virtual bool postPasteChord(bool withShift) = 0;
    // Types the text into the focused window key by key; false, with
    // nothing typed, when some of it has no key.
    virtual bool typeText(const QString& text) = 0;
    virtual std::optional<x11::ActiveWindow> activeWindow() const = 0;
    virtual AccessibleFocus focusedElement(std::int64_t pid) const = 0;
};
