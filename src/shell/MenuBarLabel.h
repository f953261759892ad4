#pragma once

#include "overlay/records/VisualStyle.h"

#include <QImage>
#include <QObject>

#include <chrono>

class QTimer;

// The tray icon's picture: the themed icon, a blinking recording badge while a
// meeting records, and an update badge while an update is on offer (never
// both: recording wins). A dictation does not count as recording.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    enum class Picture { plain, recordingBadge, updateBadge };

    explicit MenuBarLabel(std::chrono::milliseconds blinkInterval = std::chrono::milliseconds(600),
                          QObject* parent = nullptr);

    void setRecording(bool recording);
    void setUpdateAvailable(bool available);
    // The theme and the resolved light/dark variant of the icon.
    void setLook(ColorTheme theme, bool dark);

    // Shown and removed, as the tray icon is; blinking runs only while shown.
    void show();
    void remove();

    bool isRecording() const { return m_recording; }
    bool blinkOn() const { return m_blinkOn; }
    bool isBlinking() const { return m_blinkTimer != nullptr; }
    Picture currentPicture() const;
    QImage currentIcon(qreal scale = 1.0) const;

signals:
    // The picture may have changed: draw currentIcon() again.
    void changed();

private:
    void startBlinking();
    void stopBlinking();

    std::chrono::milliseconds m_blinkInterval;
    QTimer* m_blinkTimer = nullptr;
    bool m_blinkOn = false;
    bool m_shown = false;
    bool m_recording = false;
    bool m_updateAvailable = false;
    ColorTheme m_theme = ColorTheme::ocean;
    bool m_dark = true;
};
