/*
 * Drives the RemoteDesktop portal handshake as a chain of asynchronous requests: CreateSession,
 * then SelectDevices for a keyboard with lasting consent, then Start. Each step is launched from
 * the previous answer's callback. Any refusal or failed step sets refused, and a Start that grants
 * the keyboard sets ready, possibly after issuing a restore token. Once ready, type sends each
 * character's keysym press and release straight over the session bus for the stored session
 * handle.
 */
#include "platform/wayland/RemoteDesktopKeyboard.h"

#include "platform/wayland/KeymapForText.h"
#include "platform/wayland/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>


namespace wayland {
namespace {

const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// A bit in the portal's device-type mask; Start's answer is tested for this same bit.
constexpr uint keyboardDevice = 1;
// The consent holds until the user revokes it, across launches.
constexpr uint persistUntilRevoked = 2;

}  // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QObject* parent) : QObject(parent) {}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard()
{
    portal::closeSession(session_);
}

bool RemoteDesktopKeyboard::offered() { return portal::interfaceVersion(remoteDesktop) > 0; }

void RemoteDesktopKeyboard::setState(State state)
{
    // Emits stateChanged only on a real change, so listeners never see the same state twice in a
    // row.
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state);
}

void RemoteDesktopKeyboard::start(const QString& restoreToken)
{
    // From idle or refused a new handshake begins, so a refused keyboard can be asked for again; a
    // pending or finished one is left alone.
    if (state_ == State::starting || state_ == State::ready)
        return;
    setState(State::starting);
    portal::request(remoteDesktop, QStringLiteral("CreateSession"), {},
                    {{QStringLiteral("session_handle_token"), portal::newToken()}}, this,
                    [this, restoreToken](const portal::Answer& answer) {
                        // Stored before the check, so whatever handle the answer carries is still
                        // passed to closeSession by the destructor.
                        session_ = portal::sessionHandle(answer);
                        if (!answer.ok() || session_.path().isEmpty()) {
                            setState(State::refused);
                            return;
                        }
                        selectDevices(restoreToken);
                    });
}

void RemoteDesktopKeyboard::selectDevices(const QString& restoreToken)
{
    QVariantMap options{{QStringLiteral("types"), keyboardDevice},
                        {QStringLiteral("persist_mode"), persistUntilRevoked}};
    // Only an earlier restoreTokenIssued value is sent; with none, the desktop asks the user
    // again.
    if (!restoreToken.isEmpty())
        options.insert(QStringLiteral("restore_token"), restoreToken);
    portal::request(remoteDesktop, QStringLiteral("SelectDevices"), {QVariant::fromValue(session_)}, options, this,
                    [this](const portal::Answer& answer) {
                        if (!answer.ok()) {
                            setState(State::refused);
                            return;
                        }
                        startSession();
                    });
}

void RemoteDesktopKeyboard::startSession()
{
    // No parent window: the consent dialog is the desktop's own.
    portal::request(remoteDesktop, QStringLiteral("Start"), {QVariant::fromValue(session_), QString()}, {}, this,
                    [this](const portal::Answer& answer) {
                        // A missing devices entry converts to 0 and fails the bit test below, so
                        // an answer of 0 without a granted keyboard ends refused.
                        const uint devices = answer.results.value(QStringLiteral("devices")).toUInt();
                        if (!answer.ok() || !(devices & keyboardDevice)) {
                            setState(State::refused);
                            return;
                        }
                        const QString token = answer.results.value(QStringLiteral("restore_token")).toString();
                        // Emitted before ready, so a listener can store the token before it reacts
                        // to the state change.
                        if (!token.isEmpty())
                            emit restoreTokenIssued(token);
                        setState(State::ready);
                    },
                    std::chrono::minutes(5));
}

void RemoteDesktopKeyboard::pressKeysym(unsigned keysym, bool down)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portal::service, portal::path, remoteDesktop,
                                                       QStringLiteral("NotifyKeyboardKeysym"));
    // The options map is empty, and the state argument is 1 for a press and 0 for a release.
    call << QVariant::fromValue(session_) << QVariantMap() << int(keysym) << uint(down ? 1 : 0);
    // Calls on one connection arrive in order; nothing waits for the replies.
    QDBusConnection::sessionBus().send(call);
}

bool RemoteDesktopKeyboard::type(const QString& text)
{
    if (state_ != State::ready)
        return false;
    for (const char32_t codePoint : text.toStdU32String()) {
        const std::uint32_t keysym = keysymForCharacter(codePoint);
        // Characters without a keysym are skipped silently, and the call still returns true.
        if (keysym == 0)
            continue;
        pressKeysym(keysym, true);
        pressKeysym(keysym, false);
    }
    // True means the events were sent, not that they were delivered, since no reply is awaited.
    return true;
}

}  // namespace wayland
