/*
 * Tracks whether a meeting is recording and whether an update is offered, turns that into one of
 * three pictures, and emits changed() whenever the picture may differ. While recording and shown,
 * a child QTimer flips m_blinkOn each interval, alternating the recording badge with the plain
 * icon. show() and remove() start and stop that timer along with the tray icon. currentIcon()
 * renders the chosen picture with the stored theme and dark flag.
 */
#include "shell/MenuBarLabel.h"

#include "overlay/AppIconManager.h"

#include <QTimer>

MenuBarLabel::MenuBarLabel(std::chrono::milliseconds blinkInterval, QObject* parent)
    : QObject(parent)
    , m_blinkInterval(blinkInterval)
{
}

void MenuBarLabel::setRecording(bool recording)
{
    // Repeating the same value does nothing, which keeps a running blink from being restarted.
    if (recording == m_recording)
        return;
    m_recording = recording;
    // While hidden only the flag changes, and show() starts the blink later.
    if (m_shown) {
        if (recording)
            startBlinking();
        else
            stopBlinking();
    }
    emit changed();
}

void MenuBarLabel::setUpdateAvailable(bool available)
{
    if (available == m_updateAvailable)
        return;
    m_updateAvailable = available;
    emit changed();
}

void MenuBarLabel::setLook(ColorTheme theme, bool dark)
{
    m_theme = theme;
    m_dark = dark;
    emit changed();
}

void MenuBarLabel::show()
{
    m_shown = true;
    if (m_recording)
        startBlinking();
}

void MenuBarLabel::remove()
{
    m_shown = false;
    stopBlinking();
}

MenuBarLabel::Picture MenuBarLabel::currentPicture() const
{
    // When the blink is off, the picture is plain rather than the update badge, so recording keeps
    // priority even between flashes.
    if (m_recording)
        return m_blinkOn ? Picture::recordingBadge : Picture::plain;
    if (m_updateAvailable)
        return Picture::updateBadge;
    return Picture::plain;
}

QImage MenuBarLabel::currentIcon(qreal scale) const
{
    switch (currentPicture()) {
    case Picture::recordingBadge: return AppIconManager::menuBarIconWithRecordingBadge(m_theme, m_dark, scale);
    case Picture::updateBadge: return AppIconManager::menuBarIconWithUpdateBadge(m_theme, m_dark, scale);
    case Picture::plain: break;
    }
    return AppIconManager::renderMenuBarIcon(m_theme, m_dark, scale);
}

void MenuBarLabel::startBlinking()
{
    // One timer at most: a new start always replaces the running one.
    delete m_blinkTimer;
    m_blinkOn = true;
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(m_blinkInterval);
    connect(m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        emit changed();
    });
    m_blinkTimer->start();
    emit changed();
}

void MenuBarLabel::stopBlinking()
{
    // Deleting a null timer is a no-op, so stopping twice or stopping from remove() without any
    // blink is harmless.
    delete m_blinkTimer;
    m_blinkTimer = nullptr;
    m_blinkOn = false;
    emit changed();
}
