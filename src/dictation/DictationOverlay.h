#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class AudioRecording;

// The floating recording overlay and the model-not-ready toast, as the
// dictation controller drives them.
class DictationOverlay {
public:
    virtual ~DictationOverlay() = default;

    virtual void showPreparing() = 0;
    // `recorder` feeds the live waveform.
    virtual void showRecording(const AudioRecording& recorder) = 0;
    virtual void showTranscribing() = 0;
    virtual void showScreenshotThumbnail(const QImage& image) = 0;
    virtual void showError(const QString& text, double dismissAfterSeconds) = 0;
    virtual void hide() = 0;
    virtual void showToast(const QString& message) = 0;
};

// A region screenshot taken during a recording, with its temporary file.
struct CapturedScreenshot {
    QImage image;
    QString filePath;
};

// The region-screenshot service that is available while recording.
class ScreenshotCapturing {
public:
    virtual ~ScreenshotCapturing() = default;

    std::function<void(const QImage&)> onCapture;
    std::function<void()> onPermissionNeeded;

    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void cleanupPreviousCapture() = 0;
    virtual void cleanupStaleTempFiles() = 0;
    // Both the image and its file, or nothing.
    virtual std::optional<CapturedScreenshot> capture() const = 0;
};

// Puts text (and a screenshot) into the focused field of the frontmost app.
class TextDelivery {
public:
    enum class Result { textFieldFound, noTextField, detectionFailed };
    enum class AppTier { cli, richContent, plainText };

    virtual ~TextDelivery() = default;

    virtual QCoro::Task<Result> inject(QString text, std::optional<CapturedScreenshot> screenshot) = 0;
    // plainText when there is no frontmost app or it is unknown.
    virtual AppTier frontmostAppTier() const = 0;
    // Whether one of the app's own windows is active.
    virtual bool isAppActive() const = 0;
};
