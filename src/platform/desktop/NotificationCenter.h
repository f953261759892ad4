#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// A desktop notification with buttons. `category` tells the app's own handler
// which kind of notice answered; `userInfo` comes back with the answer.
struct NotificationAction {
    QString identifier;
    QString title;
};

struct UserNotification {
    QString category;
    QString title;
    QString body;
    QList<NotificationAction> actions;
    QVariantMap userInfo;
    // A notice posted with the identifier of one still shown replaces it.
    QString identifier{};
};

struct NotificationResponse {
    QString category;
    QString actionIdentifier;  // an action's identifier, or one of the two below
    QVariantMap userInfo;
};

namespace NotificationActions {
// The user clicked the notice itself.
inline const QString defaultAction = QStringLiteral("default");
// The user closed the notice without choosing anything.
inline const QString dismissAction = QStringLiteral("dismiss");
}  // namespace NotificationActions

// Where the app posts notices and hears the user's answers.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void post(const UserNotification& notification) = 0;
    // Takes the shown notice with this identifier away; nothing when none is shown.
    virtual void remove(const QString& identifier) { Q_UNUSED(identifier); }
    // Whether notices can be shown at all: a server answers. The answer
    // comes later, on this object's thread.
    virtual void checkAvailability(std::function<void(bool available)> done) { done(true); }

signals:
    void responseReceived(const NotificationResponse& response);
};
