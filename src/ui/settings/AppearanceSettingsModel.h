#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <functional>

class AppState;

// The APPEARANCE card: appearance mode, waveform style, colour theme and icon
// style, each an AppState setting written on every pick, and the level that
// animates the waveform preview while the card is shown.
class AppearanceSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList appearanceModes READ appearanceModes CONSTANT)
    Q_PROPERTY(QVariantList waveformStyles READ waveformStyles CONSTANT)
    Q_PROPERTY(QVariantList colorThemes READ colorThemes CONSTANT)
    Q_PROPERTY(QVariantList appIconStyles READ appIconStyles CONSTANT)
    Q_PROPERTY(QString appearanceMode READ appearanceMode NOTIFY appearanceModeChanged)
    Q_PROPERTY(QString waveformStyle READ waveformStyle NOTIFY waveformStyleChanged)
    Q_PROPERTY(QString colorTheme READ colorTheme NOTIFY colorThemeChanged)
    Q_PROPERTY(QString appIconStyle READ appIconStyle NOTIFY appIconStyleChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY colorThemeChanged)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor NOTIFY colorThemeChanged)
    Q_PROPERTY(double previewLevel READ previewLevel NOTIFY previewLevelChanged)
    Q_PROPERTY(QString appIconNote READ appIconNote NOTIFY appIconNoteChanged)

public:
    // `random` gives numbers in [0, 1); the system's random source when empty.
    explicit AppearanceSettingsModel(AppState& state, std::function<double()> random = {}, QObject* parent = nullptr);

    // Options in declaration order: value (raw), title, icon.
    static QVariantList appearanceModes();
    static QVariantList waveformStyles();
    static QVariantList colorThemes();
    static QVariantList appIconStyles();

    QString appearanceMode() const;
    QString waveformStyle() const;
    QString colorTheme() const;
    QString appIconStyle() const;
    QColor accentColor() const;
    QColor secondaryColor() const;
    double previewLevel() const { return m_previewLevel; }
    // Why the icon style shows nowhere, when the desktop has no system tray
    // (its launcher shows the installed icon); empty otherwise.
    QString appIconNote() const;
    void setSystemTrayAvailable(bool available);

    // Each pick assigns, also the value already held; unknown values are ignored.
    Q_INVOKABLE void pickAppearanceMode(const QString& raw);
    Q_INVOKABLE void pickWaveformStyle(const QString& raw);
    Q_INVOKABLE void pickColorTheme(const QString& raw);
    Q_INVOKABLE void pickAppIconStyle(const QString& raw);

    // The preview moves only while the card is on screen.
    Q_INVOKABLE void setPreviewRunning(bool running);
    bool previewRunning() const { return m_previewTimer.isActive(); }

signals:
    void appearanceModeChanged();
    void waveformStyleChanged();
    void colorThemeChanged();
    void appIconStyleChanged();
    void previewLevelChanged();
    void appIconNoteChanged();

private:
    void nextPreviewLevel();

    QPointer<AppState> m_state;
    std::function<double()> m_random;
    QTimer m_previewTimer;
    double m_previewLevel = 0.3;
    bool m_systemTrayAvailable = true;
};
