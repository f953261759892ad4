#pragma once

#include "support/FeedbackService.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// The feedback page's state and actions. A bug report with the log switch on
// reads the log (off the main thread) only when the user presses submit, and
// shows the redacted preview for consent; the log leaves only through "Send
// with log", with the same keys cleared as in the preview. A build without a
// feedback address shows no form, only the line that says so.
class FeedbackPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool offered READ offered CONSTANT)
    Q_PROPERTY(QString notOfferedText READ notOfferedText CONSTANT)
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY formChanged)
    Q_PROPERTY(QString feedbackText READ feedbackText WRITE setFeedbackText NOTIFY formChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged)
    Q_PROPERTY(bool attachLog READ attachLog WRITE setAttachLog NOTIFY formChanged)
    Q_PROPERTY(bool isBugReport READ isBugReport NOTIFY formChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY formChanged)
    Q_PROPERTY(bool counterWarning READ counterWarning NOTIFY formChanged)
    Q_PROPERTY(QString emailPlaceholder READ emailPlaceholder NOTIFY formChanged)
    Q_PROPERTY(bool isSubmitDisabled READ isSubmitDisabled NOTIFY stateChanged)
    Q_PROPERTY(QString submissionState READ submissionStateName NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY stateChanged)
    Q_PROPERTY(bool hasPendingConsent READ hasPendingConsent NOTIFY consentChanged)
    Q_PROPERTY(QString consentPreview READ consentPreview NOTIFY consentChanged)
public:
    enum class State { idle, submitting, success, error, rateLimited };
    static constexpr qsizetype maxCharacters = 2000;

    struct Options {
        // Reads the recent log; runs off the main thread.
        std::function<std::optional<QString>()> readLog;
        // The keys to clear from the log; runs off the main thread.
        std::function<QStringList()> loadSecrets;
        std::chrono::milliseconds resetDelay{3000};
        std::chrono::milliseconds tick{1000};
    };
    static Options liveOptions();

    explicit FeedbackPageModel(Options options = liveOptions(), QObject* parent = nullptr);

    // Whether this build has an address to send feedback to, as it was when
    // the page was made.
    bool offered() const { return m_offered; }
    static QString notOfferedText();

    int category() const { return int(m_category); }
    void setCategory(int category);
    QString feedbackText() const { return m_feedbackText; }
    void setFeedbackText(const QString& text);
    QString email() const { return m_email; }
    void setEmail(const QString& email);
    bool attachLog() const { return m_attachLog; }
    void setAttachLog(bool on);
    bool isBugReport() const { return m_category == FeedbackCategory::bugReport; }
    QString counterText() const;
    bool counterWarning() const;
    QString emailPlaceholder() const;

    bool isSubmitDisabled() const;
    State state() const { return m_state; }
    QString submissionStateName() const;
    QString errorMessage() const { return m_errorMessage; }
    QString statusText() const;
    bool isSending() const { return m_state == State::submitting; }
    int cooldownRemaining() const { return m_cooldownRemaining; }
    static QString cooldownFormatted(int seconds);

    bool hasPendingConsent() const { return m_consent.has_value(); }
    QString consentPreview() const { return m_consent ? m_consent->preview : QString(); }

    Q_INVOKABLE void submitFeedback();
    Q_INVOKABLE void sendWithLog();
    Q_INVOKABLE void sendWithoutLog();
    Q_INVOKABLE void cancelConsent();
    // The sheet went away without a choice: nothing is sent.
    Q_INVOKABLE void dismissConsent();

signals:
    void formChanged();
    void stateChanged();
    void consentChanged();
    // Each finished submission; tests wait on it.
    void submissionFinished();

private:
    struct PendingLogConsent {
        QString rawLog;
        QString preview;
        QStringList secrets;
    };
    // Closes the sheet, handing back what it held.
    std::optional<PendingLogConsent> takeConsent();
    void setState(State state, const QString& message = {});
    void performSubmit(std::optional<QString> log, QStringList secrets);
    void startCooldownTimer();
    void cancelResetIfNeeded();
    void resetForm();

    Options m_options;
    bool m_offered;
    FeedbackCategory m_category = FeedbackCategory::general;
    QString m_feedbackText;
    QString m_email;
    bool m_attachLog = true;
    State m_state = State::idle;
    QString m_errorMessage;
    int m_cooldownRemaining = 0;
    bool m_readingLog = false;
    std::optional<PendingLogConsent> m_consent;
    QTimer m_resetTimer;
    QTimer m_cooldownTimer;
};
