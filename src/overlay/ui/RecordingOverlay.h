#pragma once

#include "dictation/DictationOverlay.h"
#include "overlay/OverlayPresenter.h"
#include "overlay/records/VisualStyle.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QQuickView;
namespace wayland {
class TopLayerSurface;
}

// The floating recording overlay: a borderless capsule at the top centre of
// the screen that never takes focus or input, showing the warm-up, the live
// level while listening, the transcription and short messages. The view
// reads this object as "overlay".
class RecordingOverlay final : public QObject, public DictationOverlay {
    Q_OBJECT
    Q_PROPERTY(QString stateName READ stateName NOTIFY contentChanged)
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY contentChanged)
    Q_PROPERTY(QString screenshotUrl READ screenshotUrl NOTIFY contentChanged)
    Q_PROPERTY(QString waveformStyle READ waveformStyle NOTIFY contentChanged)
    Q_PROPERTY(QString colorTheme READ colorTheme NOTIFY contentChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    // Goes up at each level tick in which the microphone delivered sound.
    Q_PROPERTY(int levelReading READ levelReading NOTIFY levelReadingChanged)
    Q_PROPERTY(bool regionCaptureOffered READ regionCaptureOffered CONSTANT)
    // Whether the window's clear parts are blended with the desktop, so a
    // shadow and a fade of the whole capsule can be seen. Without that (X11
    // with no compositor) the window is cut to the capsule's shape, no
    // shadow is drawn and its content fades on the black capsule.
    Q_PROPERTY(bool composited READ composited NOTIFY contentChanged)
    Q_PROPERTY(int expandDuration READ expandDuration CONSTANT)
    Q_PROPERTY(int fadeDuration READ fadeDuration CONSTANT)
    Q_PROPERTY(int levelEasingDuration READ levelEasingDuration CONSTANT)
public:
    // The user's look, read at each presentation.
    struct Look {
        std::function<ColorTheme()> theme;
        std::function<WaveformStyle()> style;
    };

    explicit RecordingOverlay(Look look, QObject* parent = nullptr);
    ~RecordingOverlay() override;

    void showPreparing() override;
    void showRecording(const AudioRecording& recorder) override;
    void showTranscribing() override;
    void showPasting() { presenter_.showPasting(); }
    void showScreenshotThumbnail(const QImage& image) override;
    void showError(const QString& text, double dismissAfterSeconds) override;
    void hide() override;
    void showToast(const QString& message) override;

    QString stateName() const;
    QString message() const { return presenter_.message(); }
    QColor accentColor() const;
    QString screenshotUrl() const { return screenshotUrl_; }
    QString waveformStyle() const { return rawValue(style_); }
    QString colorTheme() const { return rawValue(theme_); }
    double level() const { return level_; }
    int levelReading() const { return levelReading_; }
    bool composited() const { return composited_; }
    // How long the capsule takes to grow out of its gap as it appears, to
    // fade as it goes, and to follow a new level.
    static constexpr std::chrono::milliseconds kExpandTime{200};
    static constexpr std::chrono::milliseconds kLevelEasingTime{70};
    int expandDuration() const { return int(kExpandTime.count()); }
    int fadeDuration() const { return int(OverlayPresenter::fadeOutTime.count()); }
    int levelEasingDuration() const { return int(kLevelEasingTime.count()); }

    // Where the desktop takes region screenshots only on request (Wayland),
    // the capsule shows a control for it while listening, and so takes
    // pointer input. Called before anything is shown.
    void offerRegionCapture(std::function<void()> request);
    bool regionCaptureOffered() const { return bool(requestRegionCapture_); }
    Q_INVOKABLE void requestRegionCapture();

    const OverlayPresenter& presenter() const { return presenter_; }
    // The window, once something was shown.
    QQuickView* window() const { return view_.get(); }

    // Puts the capsule above windows mapped after it (the region selection).
    void raise();
    // Where the capsule is on screen (without its shadow); empty while it is
    // not shown.
    QRect screenGeometry() const;
    // Keeps the capsule off the screen while a region is grabbed, whatever
    // it presents meanwhile.
    void setSteppedAside(bool aside);

signals:
    void contentChanged();
    void levelChanged();
    void levelReadingChanged();
    // The view's motion: growing out of the gap while fading in (a new
    // recording or warm-up), on screen at once at full size (any other
    // presentation), fading out.
    void expandRequested();
    void shownAtOnce();
    void fadeOutRequested();

private slots:
    void shapeWindow();

private:
    void update();
    void ensureWindow();
    void placeWindow();
    QRectF capsuleRect() const;
    void renderThumbnail();
    void showWindow();
    void hideWindow();
    void sampleLevel();
    void readLook();

    Look look_;
    ColorTheme theme_ = ColorTheme::ocean;
    WaveformStyle style_ = WaveformStyle::classic;
    OverlayPresenter presenter_;
    std::unique_ptr<QQuickView> view_;
    // Where the compositor has a layer shell, the capsule's place on it.
    std::unique_ptr<wayland::TopLayerSurface> layerSurface_;
    const AudioRecording* recorder_ = nullptr;
    QTimer levelTimer_;
    double level_ = 0;
    int levelReading_ = 0;
    // The recorder's reading count at the last tick.
    quint64 readingsSeen_ = 0;
    QString screenshotUrl_;
    qint64 thumbnailKey_ = 0;
    bool steppedAside_ = false;
    bool composited_ = false;
    // The next presentation grows out of the gap.
    bool expandNext_ = false;
    std::function<void()> requestRegionCapture_;
};
