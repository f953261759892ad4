#pragma once

#include "models/records/ModelSetupState.h"

#include <QColor>
#include <QObject>
#include <QTimer>

#include <chrono>

// The set-up banner on the home page: download progress, loading, a short
// "Ready!" and failures with Retry. The app mirrors the set-up state in and
// acts on the two requests.
class ModelSetupBannerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString pushToTalkSymbols READ pushToTalkSymbols WRITE setPushToTalkSymbols NOTIFY stateChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)

public:
    explicit ModelSetupBannerViewModel(std::chrono::milliseconds readyDismissDelay = std::chrono::seconds(3),
                                       QObject* parent = nullptr);

    const ModelSetupState& state() const { return m_state; }
    void setState(const ModelSetupState& state);

    // "idle", "downloading", "loading", "ready" or "failed".
    QString stateName() const;
    bool isVisible() const { return m_state.kind() != ModelSetupState::Kind::idle; }
    QString title() const;
    // The line under the title: the percentage, the shortcut hint or the failure.
    QString detail() const;
    double progress() const { return m_state.progress(); }
    QString pushToTalkSymbols() const { return m_pushToTalkSymbols; }
    void setPushToTalkSymbols(const QString& symbols);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);

    static QString percentText(double progress);

    // The ready card came on screen or left it.
    Q_INVOKABLE void readyCardShown();
    Q_INVOKABLE void readyCardHidden();
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void stateChanged();
    void tintChanged();
    // Set the set-up state back to idle.
    void resetRequested();
    // Run the model set-up again ("retryModelSetup").
    void retryRequested();

private:
    ModelSetupState m_state;
    QString m_pushToTalkSymbols;
    QColor m_tint = QColor::fromRgbF(0.0f, 0.48f, 1.0f);
    QTimer m_readyDismiss;
};
