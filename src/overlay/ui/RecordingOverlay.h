#pragma once

#include "dictation/DictationOverlay.h"
#include "overlay/OverlayPresenter.h"
#include "overlay/records/VisualStyle.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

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
    Q_PROPERTY(bool regionCaptureOffered READ regionCaptureOffered CONSTANT)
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
    // Where the capsule is on screen; empty while it is not shown.
    QRect screenGeometry() const;
    // Keeps the capsule off the screen while a region is grabbed, whatever
    // it presents meanwhile.
    void setSteppedAside(bool aside);

signals:
    void contentChanged();
    void levelChanged();

private:
    void update();
    void ensureWindow();
    void placeWindow();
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
    QString screenshotUrl_;
    bool steppedAside_ = false;
    std::function<void()> requestRegionCapture_;
};
