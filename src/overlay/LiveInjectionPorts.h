#pragma once

#include "overlay/InjectionPorts.h"
#include "platform/x11/ClipboardFetchWatch.h"

#include <QObject>

#include <chrono>

class QClipboard;

// How much of the user's clipboard is kept for the restore.
struct ClipboardSaveLimits {
    qint64 totalBytes = 32 * 1024 * 1024;
    std::chrono::milliseconds readTime{500};
};

// The CLIPBOARD selection through QClipboard. Saving is bounded: formats past
// the size or time budget are left out and logged, so a huge clipboard can
// neither stall a paste nor fill memory.
class QtInjectionClipboard final : public QObject, public InjectionClipboard {
    Q_OBJECT
public:
    explicit QtInjectionClipboard(ClipboardSaveLimits limits = {}, QObject* parent = nullptr);

    SavedClipboard save() override;
    void restore(const SavedClipboard& saved) override;
    void setText(const QString& text) override;
    void setImage(const QImage& image) override;
    quint64 changeCount() const override { return changes_; }
    std::optional<quint64> fetchCount() const override { return fetches_.count(); }

private:
    QClipboard* clipboard_;
    x11::ClipboardFetchWatch fetches_;
    ClipboardSaveLimits limits_;
    quint64 changes_ = 0;
};

// Keys through XTest, the active window from the window manager, its focused
// element from AT-SPI.
class LiveInjectionDesktop final : public InjectionDesktop {
public:
    bool canPostKeys() const override { return input_.isAvailable(); }
    unsigned heldModifiers() const override { return input_.heldModifiers(); }
    bool postPasteChord(bool withShift) override { return input_.postPasteChord(withShift); }
    bool typeText(const QString& text) override { return input_.typeText(text); }
    std::optional<x11::ActiveWindow> activeWindow() const override { return input_.activeWindow(); }
    AccessibleFocus focusedElement(std::int64_t pid) const override { return focusedAccessible(pid); }

private:
    x11::XTestInput input_;
};
