#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class AppState;
class ModelManaging;

// The first-run flow's model step: offers one on-device model, downloads,
// loads and prepares it on request, and makes it the selected model. What it
// shows is read afresh from the manager and the central state on each change.
class OnboardingModelStep : public QObject {
    Q_OBJECT
    // "downloaded", "progress", "preparing", "failed" or "offer"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The failed state's heading and its button.
    Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY changed)
    Q_PROPERTY(QString retryTitle READ retryTitle NOTIFY changed)
    // After a failed download: where the file can be put by hand instead.
    Q_PROPERTY(QString byHandText READ byHandText NOTIFY changed)
    Q_PROPERTY(QString recommendation READ recommendation CONSTANT)
    Q_PROPERTY(QString downloadTitle READ downloadTitle CONSTANT)
    Q_PROPERTY(QString sizeText READ sizeText CONSTANT)
    // The last step's title and, without a ready speech model, what to do.
    Q_PROPERTY(QString readyTitle READ readyTitle NOTIFY changed)
    Q_PROPERTY(QString readyNote READ readyNote NOTIFY changed)
public:
    using AnalyticsCapture = std::function<void(const QString& event, const QVariantMap& properties)>;

    static inline const QString offeredModelId = QStringLiteral("whisper-small.en");

    OnboardingModelStep(AppState& appState, ModelManaging& models, AnalyticsCapture analytics,
                        QObject* parent = nullptr);

    QString state() const;
    double progress() const;
    QString progressText() const;
    QString errorText() const;
    QString failureTitle() const;
    QString retryTitle() const;
    QString byHandText() const;
    QString recommendation() const;
    QString downloadTitle() const;
    QString sizeText() const;
    QString readyTitle() const;
    QString readyNote() const;

    // Download (or join the running download), load, prepare and select.
    Q_INVOKABLE void startDownload();

    // One press of the download button, carried by the task that serves it.
    struct Run;

signals:
    void changed();

private:
    QPointer<AppState> m_appState;
    ModelManaging& m_models;
    AnalyticsCapture m_analytics;
    QString m_modelName;
    qint64 m_modelSize = 0;
    bool m_hasTrackedDownloadStart = false;
};
