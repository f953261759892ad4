#pragma once

#include "dictation/DictationOverlay.h"
#include "overlay/OverlayPresenter.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>

class QQuickView;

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
    Q_PROPERTY(QVariantList levels READ levels NOTIFY levelsChanged)
public:
    // Number of level bars the view draws.
    static constexpr int levelCount = 9;

    // `accent` gives the colour theme's primary colour at each presentation.
    explicit RecordingOverlay(std::function<QColor()> accent, QObject* parent = nullptr);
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
    QColor accentColor() const { return accent_; }
    QString screenshotUrl() const { return screenshotUrl_; }
    QVariantList levels() const { return levels_; }

    const OverlayPresenter& presenter() const { return presenter_; }
    // The window, once something was shown.
    QQuickView* window() const { return view_.get(); }

signals:
    void contentChanged();
    void levelsChanged();

private:
    void update();
    void ensureWindow();
    void placeWindow();
    void sampleLevel();

    std::function<QColor()> accentSource_;
    QColor accent_;
    OverlayPresenter presenter_;
    std::unique_ptr<QQuickView> view_;
    const AudioRecording* recorder_ = nullptr;
    QTimer levelTimer_;
    QVariantList levels_;
    QString screenshotUrl_;
};
