#pragma once

#include "dictation/DictationOverlay.h"
#include "overlay/InjectionPorts.h"

#include <QDeadlineTimer>
#include <QObject>

#include <chrono>
#include <functional>

// A keyboard the compositor lets Wendle type on: the wlroots virtual keyboard
// or the RemoteDesktop portal's.
class TextTyping {
public:
    virtual ~TextTyping() = default;
    // Typing works now (for the portal: the user has consented).
    virtual bool isReady() const = 0;
    virtual bool type(const QString& text) = 0;
    // For the log: "virtual keyboard", "remote desktop portal".
    virtual QString name() const = 0;
};

// Delivery on a Wayland session, where a background app can neither send a
// paste chord nor (mostly) own the clipboard: the text is typed into the
// focused field through the session's keyboard, and the user's clipboard is
// never touched, except that a screenshot sent with the text is put there
// to be pasted by hand. When no keyboard is ready, the text is left on the
// clipboard for the user to paste, where the compositor lets it be set.
class TypedTextDelivery final : public QObject, public TextDelivery {
    Q_OBJECT
public:
    TypedTextDelivery(InjectionClipboard& clipboard, TextTyping& typing,
                      std::chrono::milliseconds typeDelay = std::chrono::milliseconds(50), QObject* parent = nullptr);

    // Answers at once; the typing follows after the delay, when the keys
    // that ended the dictation have had time to be released.
    QCoro::Task<Result> inject(QString text, std::optional<CapturedScreenshot> screenshot) override;
    // Wayland names no frontmost app to a client: always plainText.
    AppTier frontmostAppTier() const override { return AppTier::plainText; }
    bool isAppActive() const override;

    // Told when typing failed after inject() answered, with the hint.
    std::function<void(const QString& hint)> onTypingFailed;
    // Asked to take Wendle's own windows (the overlay) out of the keyboard
    // focus when one has it at typing time; typing waits up to 1.5 s for it.
    std::function<void()> yieldFocus;

private:
    // Not part of the coroutine: its lambda copies the text.
    void typeLater(const QString& text);
    void typeOnceFocusIsElsewhere(const QString& text, QDeadlineTimer deadline);

    InjectionClipboard& clipboard_;
    TextTyping& typing_;
    std::chrono::milliseconds typeDelay_;
};
