#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>

// Typing into the focused app through the RemoteDesktop portal's keyboard
// (GNOME, KDE). The desktop asks the user once for consent; the restore
// token it hands back lets later launches start without asking again.
namespace wayland {

class RemoteDesktopKeyboard : public QObject {
    Q_OBJECT
public:
    enum class State { idle, starting, ready, refused };

    explicit RemoteDesktopKeyboard(QObject* parent = nullptr);
    ~RemoteDesktopKeyboard() override;

    // The session bus has a portal with the RemoteDesktop interface.
    static bool offered();

    // Asks for a keyboard session, with the token of an earlier consent when
    // there is one. Ends in ready or refused (stateChanged).
    void start(const QString& restoreToken);
    State state() const { return state_; }

    // Presses and releases the keysym of each character. False unless ready.
    bool type(const QString& text);

signals:
    void stateChanged(State state);
    // The token to pass to the next start(); keep it for the next launch.
    void restoreTokenIssued(const QString& token);

private:
    void setState(State state);
    void selectDevices(const QString& restoreToken);
    void startSession();
    void pressKeysym(unsigned keysym, bool down);

    State state_ = State::idle;
    QDBusObjectPath session_;
};

}  // namespace wayland
