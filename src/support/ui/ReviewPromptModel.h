#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// The review prompt's state: stars chosen or previewed by hovering, the
// comment (cut to its limit), and the thank-you that closes itself. A rating
// goes out with the usage events; when those reach no one (no endpoint in
// this build, or usage data turned off) the prompt takes no stars and says why.
class ReviewPromptModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int rating READ rating NOTIFY changed)
    Q_PROPERTY(int hoveredStar READ hoveredStar NOTIFY changed)
    Q_PROPERTY(int activeStars READ activeStars NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    Q_PROPERTY(bool submitted READ submitted NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString commentLabel READ commentLabel NOTIFY changed)
    Q_PROPERTY(QString cannotSendText READ cannotSendText CONSTANT)
public:
    struct Actions {
        std::function<void(int rating, std::optional<QString> comment)> onSubmit;
        std::function<void()> onCancel;
        std::function<void()> onClose;
    };

    explicit ReviewPromptModel(Actions actions = {}, int maxCommentLength = 500,
                               std::chrono::milliseconds thankYouDuration = std::chrono::milliseconds(1500),
                               QObject* parent = nullptr);

    int rating() const { return m_rating; }
    int hoveredStar() const { return m_hoveredStar; }
    int activeStars() const { return m_hoveredStar >= 1 ? m_hoveredStar : m_rating; }
    QString comment() const { return m_comment; }
    void setComment(const QString& comment);
    bool submitted() const { return m_submitted; }
    bool canSubmit() const { return m_rating >= 1 && !m_submitted && m_cannotSendText.isEmpty(); }
    QString commentLabel() const;
    // Why a rating given now would reach no one, as it was when the prompt
    // was made; empty when it is sent.
    QString cannotSendText() const { return m_cannotSendText; }

    Q_INVOKABLE void chooseStar(int star);
    Q_INVOKABLE void hoverStar(int star);
    Q_INVOKABLE void leaveStar();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void notNow();

signals:
    void changed();

private:
    Actions m_actions;
    int m_maxCommentLength;
    QString m_cannotSendText;
    int m_rating = 0;
    int m_hoveredStar = 0;
    QString m_comment;
    bool m_submitted = false;
    QTimer m_closeTimer;
};
