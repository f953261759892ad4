/*
 * A view model for the playback dock. Its read-only QML properties are all notified by the one
 * changed signal. Invokable commands cover play/pause, seek, speed, close and the error card, and
 * static formatters work without an instance. It keeps no playback state of its own, only the
 * settings target, the settings link and an optional URL opener.
 */
#pragma once

#include "tts/playback/TTSDefaults.h"
#include "tts/ui/SpeechSettingsLink.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <functional>

class TTSPlaybackController;

// The playback dock: the playing card while the controller has a source, the
// error card for a failure, nothing otherwise.
class TTSDockViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString card READ card NOTIFY changed)  // "playing", "error" or ""
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(bool hasDuration READ hasDuration NOTIFY changed)
    Q_PROPERTY(double duration READ duration NOTIFY changed)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed)
    Q_PROPERTY(QVariantList speedOptions READ speedOptions NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    // An empty openUrl is allowed; runAction then never opens links.
    TTSDockViewModel(TTSSettingsTarget target, SpeechSettingsLink settings, UrlOpener openUrl = {},
                     QObject* parent = nullptr);

    QString card() const;
    QString title() const;
    bool isPlaying() const;
    bool hasDuration() const;
    double duration() const;
    double position() const;
    // Derived from position, so it refreshes on the same changed signal as the position.
    QString timeText() const { return timeString(position()); }
    QString speedText() const { return speedLabel(speed()); }
    QVariantList speedOptions() const;
    QString errorTitle() const;
    QString errorMessage() const;
    QString actionTitle() const;

    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void chooseSpeed(double speed);
    Q_INVOKABLE void close();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void runAction();

    // "m:ss" of whole seconds, minutes unbounded; 0:00 below zero.
    static QString timeString(double seconds);
    // Two significant digits: 1.25 reads "1.2x", 1.0 reads "1x".
    static QString speedLabel(double speed);

signals:
    void changed();

private:
    // Kept private; QML sees the speed only through speedText and speedOptions.
    double speed() const;

    // Held by value. The controller it points to must outlive this object, because every getter
    // and command dereferences it.
    TTSSettingsTarget m_target;
    SpeechSettingsLink m_settings;
    UrlOpener m_openUrl;
};
