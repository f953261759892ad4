#include "overlay/TypedTextDelivery.h"

#include "base/WendleLog.h"
#include "dictation/ClipboardHint.h"
#include "overlay/TypableText.h"

#include <QGuiApplication>
#include <QWindow>
#include <QPointer>
#include <QTimer>

namespace {

constexpr std::chrono::milliseconds kFocusWait{1500};
constexpr std::chrono::milliseconds kFocusPoll{20};

}  // namespace

TypedTextDelivery::TypedTextDelivery(InjectionClipboard& clipboard, TextTyping& typing,
                                     std::chrono::milliseconds typeDelay, QObject* parent)
    : QObject(parent), clipboard_(clipboard), typing_(typing), typeDelay_(typeDelay)
{
}

bool TypedTextDelivery::isAppActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QCoro::Task<TextDelivery::Result> TypedTextDelivery::inject(QString text, std::optional<CapturedScreenshot> screenshot)
{
    const bool imageOnly = text.isEmpty() && screenshot && !screenshot->image.isNull();
    if (imageOnly) {
        // A picture cannot be typed.
        clipboard_.setImage(screenshot->image);
        co_return Result::noTextField;
    }
    if (!typing_.isReady()) {
        WendleLog::log(QStringLiteral("ERROR: TextInjector — no keyboard of the Wayland session to type with, text "
                                      "left on the clipboard"));
        clipboard_.setText(text);
        co_return Result::noTextField;
    }
    typeLater(text);
    if (screenshot && !screenshot->image.isNull()) {
        // The picture cannot be typed, and which app has the focus (a
        // terminal that would take its path) is not known: it goes on the
        // clipboard for the user to paste, where the compositor lets a
        // background app set it, as the plain-text tier does on X11.
        clipboard_.setImage(screenshot->image);
        WendleLog::log(QStringLiteral("TextInjector — screenshot left on the clipboard, text typed"));
    }
    // Which field has the focus is the compositor's secret.
    co_return Result::detectionFailed;
}

void TypedTextDelivery::typeLater(const QString& text)
{
    QPointer<TypedTextDelivery> self(this);
    QTimer::singleShot(typeDelay_, this, [self, text] {
        if (self)
            self->typeOnceFocusIsElsewhere(text, QDeadlineTimer(kFocusWait));
    });
}

void TypedTextDelivery::typeOnceFocusIsElsewhere(const QString& text, QDeadlineTimer deadline)
{
    // A compositor without a no-focus surface for the overlay gives it the
    // keyboard when it appears; typed keys would land there. It goes away
    // first, and the focus goes back to the app the user dictated into.
    if (const QWindow* own = QGuiApplication::focusWindow()) {
        if (!deadline.hasExpired()) {
            if (yieldFocus)
                yieldFocus();
            QPointer<TypedTextDelivery> self(this);
            QTimer::singleShot(kFocusPoll, this, [self, text, deadline] {
                if (self)
                    self->typeOnceFocusIsElsewhere(text, deadline);
            });
            return;
        }
        WendleLog::log(QStringLiteral("TextInjector — Wendle's own window \"") + own->title()
                       + QStringLiteral("\" kept the keyboard focus; typing anyway"));
    }
    // Line breaks stay Returns here, as which field has the focus is not
    // known; control characters never reach the keyboard.
    if (typing_.type(typableText(text, LineBreaks::asReturn))) {
        WendleLog::log(QStringLiteral("TextInjector — typed through the ") + typing_.name());
        return;
    }
    WendleLog::log(QStringLiteral("ERROR: TextInjector — typing through the ") + typing_.name()
                   + QStringLiteral(" failed, text left on the clipboard"));
    clipboard_.setText(text);
    if (onTypingFailed)
        onTypingFailed(clipboardHint(false, AppTier::plainText));
}
