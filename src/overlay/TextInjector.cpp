/*
 * Puts dictated text, and optionally a screenshot, into the active window by clipboard paste or by
 * typing, then puts the user's clipboard back. inject() snapshots the front window and its focus
 * into a shared Injection, picks typing, a text paste or a tier-specific image path, and returns
 * before any key goes out. Key sends pass through sendKeys, which waits for modifiers and drops
 * stale or misdirected sends via pendingPasteToken_. Restores go through afterThePasteIsFetched,
 * which polls the clipboard's fetch count. run_ ties overlapping injections to one saved user
 * clipboard, with owner and lastMark deciding who may restore it.
 */
#include "overlay/TextInjector.h"

#include "base/WendleLog.h"
#include "dictation/ClipboardHint.h"
#include "overlay/AppTiers.h"
#include "overlay/TextFieldDetection.h"
#include "overlay/TypableText.h"
#include "platform/x11/GlobalShortcuts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

// One call of inject(): what its steps share.
struct TextInjector::Injection {
    // Taken from ++lastInjection_, so each call's id is one above the last; compared with
    // run_->owner to tell whether this call still owns the clipboard run.
    int id = 0;
    Result detection = Result::detectionFailed;
    // False only when detection said noTextField; a posted paste then ends the run without a
    // restore, leaving the text on the clipboard.
    bool restore = false;
    bool textEmpty = false;
    // Set by whichever of settle or reportNotPlaced reports first, so onPasteFailed fires at most
    // once per call.
    bool failureReported = false;
    AppTier tier = AppTier::plainText;
    // The focused field holds several lines: a line break may be typed as Return.
    bool multiLine = false;
    // The window the text is meant for, as it was at the call.
    std::optional<std::uint64_t> target;
};

// Clipboard and desktop are held by reference and must outlive the injector; timings are held by
// value.
TextInjector::TextInjector(InjectionClipboard& clipboard, InjectionDesktop& desktop, TextInjectorTimings timings,
                           QObject* parent)
    : QObject(parent), clipboard_(clipboard), desktop_(desktop), timings_(timings)
{
}

TextInjector::~TextInjector() = default;

QString TextInjector::terminalText(const QString& text, const QString& filePath)
{
    // Example: text "hi" with filePath "/tmp/a b.png" gives '/tmp/a b.png' hi.
    const QString flat = typableText(text, LineBreaks::asSpace);
    if (filePath.isEmpty())
        return flat;
    QString quoted = filePath;
    // Each single quote closes the quoted string, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s' once wrapped below.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');
    // An empty dictation yields the quoted path alone, with no trailing space.
    return flat.isEmpty() ? quoted : quoted + QLatin1Char(' ') + flat;
}

TextDelivery::AppTier TextInjector::frontmostAppTier() const
{
    const auto front = desktop_.activeWindow();
    // No active window falls back to plainText, as inject does.
    return front ? tierForWindowClass(front->wmClass, front->wmInstance) : AppTier::plainText;
}

bool TextInjector::isAppActive() const
{
    const auto front = desktop_.activeWindow();
    // A window with no known pid never counts as this app.
    return front && front->pid == QCoreApplication::applicationPid();
}

AccessibleFocus TextInjector::focusOf(const std::optional<x11::ActiveWindow>& front) const
{
    // No window or no pid gives a default AccessibleFocus, whose query state then decides the
    // detection.
    if (!front || !front->pid)
        return {};
    return desktop_.focusedElement(*front->pid);
}

QCoro::Task<TextDelivery::Result> TextInjector::inject(QString text, std::optional<CapturedScreenshot> screenshot)
{
    // A screenshot with a null image is treated as no screenshot at all.
    const bool withImage = screenshot && !screenshot->image.isNull();
    // Without key posting nothing can be pasted: the content is left on the clipboard (the image
    // only when there is no text) and no run or restore starts.
    if (!desktop_.canPostKeys()) {
        WendleLog::log(QStringLiteral("ERROR: TextInjector — no X11 display with the XTEST extension, cannot paste"));
        if (text.isEmpty() && withImage)
            clipboard_.setImage(screenshot->image);
        else
            clipboard_.setText(text);
        co_return Result::noTextField;
    }

    auto injection = std::make_shared<Injection>();
    injection->id = ++lastInjection_;
    injection->textEmpty = text.isEmpty();
    const auto front = desktop_.activeWindow();
    const AccessibleFocus focus = focusOf(front);
    injection->detection = detectTextInput(focus);
    // The multi-line flag is used only when the query actually found an element.
    injection->multiLine = focus.query == AccessibleFocus::Query::found && focus.multiLine;
    if (injection->detection == Result::noTextField)
        WendleLog::log(QStringLiteral("TextInjector — no text input detected in focused app, text will remain on clipboard"));
    injection->restore = injection->detection != Result::noTextField;
    const AppTier tier = front ? tierForWindowClass(front->wmClass, front->wmInstance) : AppTier::plainText;
    injection->tier = tier;
    // Without a front window target stays empty, and typeUnfetchedText then never types.
    if (front)
        injection->target = front->id;

    // Here a screenshot's path is typed in front of the text, since no image can be pasted.
    if (front && takesNoPasteChord(front->wmClass, front->wmInstance)) {
        // A terminal: a chord would reach the program inside as a control
        // character, and nothing would fetch the paste.
        typeAtOnce(injection, terminalText(text, withImage ? screenshot->filePath : QString()));
    } else if (!withImage) {
        // cli tier without an image: flattened text with the shifted chord; any other tier pastes
        // the text unchanged with the plain chord.
        pasteText(injection, tier == AppTier::cli ? terminalText(text, {}) : text, tier == AppTier::cli);
    } else {
        const QString app = front && !front->wmClass.isEmpty() ? front->wmClass : QStringLiteral("unknown");
        WendleLog::log(QStringLiteral("TextInjector — smart paste: tier=") + tierName(tier) + QStringLiteral(", app=")
                       + app + QStringLiteral(", hasScreenshot=true"));
        switch (tier) {
        case AppTier::cli:
            pasteText(injection, terminalText(text, screenshot->filePath), true);
            break;
        case AppTier::richContent:
            pasteRichContent(injection, text, screenshot->image);
            break;
        case AppTier::plainText:
            pastePlainTextLeavingImage(injection, text, screenshot->image);
            break;
        }
    }

    // Reached as soon as the first step is scheduled; how the paste ends reaches callers through
    // onPasteFailed, not through this result.
    const Result detection = injection->detection;
    co_return detection;
}

void TextInjector::settle(const std::shared_ptr<Injection>& injection, PasteOutcome outcome)
{
    // Only frontChanged and failed are reported; posted and superseded return silently, a
    // superseded send having been replaced by a newer one.
    if (outcome != PasteOutcome::frontChanged && outcome != PasteOutcome::failed)
        return;
    if (injection->failureReported || !onPasteFailed)
        return;
    injection->failureReported = true;
    onPasteFailed(clipboardHint(injection->textEmpty, injection->tier));
}

// Example: injection 1 saves the user's clipboard A and pastes, setting lastMark; injection 2
// arrives before any restore, finds changeCount still equal to lastMark, takes ownership and keeps
// A instead of saving injection 1's text.
SavedClipboard TextInjector::userClipboard(int injection)
{
    // Our own earlier content is still there: the user's clipboard is the
    // one saved before it.
    if (run_ && clipboard_.changeCount() == run_->lastMark) {
        run_->owner = injection;
        return run_->saved;
    }
    // No run, or someone else wrote the clipboard since our last content: what is there now is
    // saved as the user's and a new run starts.
    run_ = Run{injection, clipboard_.save(), 0};
    return run_->saved;
}

void TextInjector::pasteText(const std::shared_ptr<Injection>& injection, const QString& text, bool withShift)
{
    // Called for its effect on run_, which must be set before lastMark is written below.
    userClipboard(injection->id);
    clipboard_.setText(text);
    // The change count right after our write is the mark; a different count later means another
    // writer touched the clipboard.
    const quint64 mark = clipboard_.changeCount();
    run_->lastMark = mark;
    // The callbacks check self before touching members, so nothing runs on a destroyed injector.
    QPointer<TextInjector> self(this);
    after(timings_.pasteDelay, [this, self, injection, withShift, mark, text] {
        simulatePaste(withShift, [this, self, injection, mark, text](PasteOutcome outcome) {
            if (!self)
                return;
            // A posted paste restores later; any other outcome but superseded ends the run as is;
            // a superseded one leaves the run to the newer injection that owns it.
            if (outcome == PasteOutcome::posted && injection->restore)
                scheduleRestore(injection, mark, text);
            else if (outcome != PasteOutcome::superseded)
                endRunWithoutRestore(injection->id);
            settle(injection, outcome);
        });
    });
}

// Two pastes share one run: the image first, then the text, with the user's clipboard restored
// only after the second.
void TextInjector::pasteRichContent(const std::shared_ptr<Injection>& injection, const QString& text,
                                    const QImage& image)
{
    userClipboard(injection->id);
    clipboard_.setImage(image);
    const quint64 imageMark = clipboard_.changeCount();
    run_->lastMark = imageMark;
    QPointer<TextInjector> self(this);
    after(timings_.pasteDelay, [this, self, injection, text, imageMark] {
        simulatePaste(false, [this, self, injection, text, imageMark](PasteOutcome outcome) {
            if (!self)
                return;
            settle(injection, outcome);
            if (outcome == PasteOutcome::superseded)
                return;
            // Image-only dictation: this single paste is the last, so restore or end right away.
            if (text.isEmpty()) {
                if (outcome == PasteOutcome::posted && injection->restore)
                    scheduleRestore(injection, imageMark, {});
                else
                    endRunWithoutRestore(injection->id);
                return;
            }
            // The first chord failed, so no second paste is tried.
            if (outcome != PasteOutcome::posted) {
                // The text, not the image, is what is left to paste by hand.
                clipboard_.setText(text);
                endRunWithoutRestore(injection->id);
                return;
            }
            // Switched to the text only once the target has the image.
            afterThePasteIsFetched(timings_.secondPasteDelay, [this, self, injection, text](bool) {
                if (run_ && run_->owner != injection->id)
                    return;  // a newer injection took over the clipboard
                clipboard_.setText(text);
                const quint64 textMark = clipboard_.changeCount();
                // The run may already be gone, reset by a newer plain-text tier paste; the text is
                // still pasted, only no mark is kept.
                if (run_)
                    run_->lastMark = textMark;
                after(timings_.pasteDelay, [this, self, injection, textMark, text] {
                    simulatePaste(false, [this, self, injection, textMark, text](PasteOutcome second) {
                        if (!self)
                            return;
                        settle(injection, second);
                        if (second == PasteOutcome::posted && injection->restore)
                            scheduleRestore(injection, textMark, text);
                        else if (second != PasteOutcome::superseded)
                            endRunWithoutRestore(injection->id);
                    });
                });
            });
        });
    });
}

void TextInjector::pastePlainTextLeavingImage(const std::shared_ptr<Injection>& injection, const QString& text,
                                              const QImage& image)
{
    // This tier leaves the image behind, so the user's clipboard is not put back.
    run_.reset();
    // No text: the image goes on the clipboard and no keys are sent.
    if (text.isEmpty()) {
        clipboard_.setImage(image);
        return;
    }
    clipboard_.setText(text);
    // This mark is kept locally only, since run_ was reset above.
    const quint64 mark = clipboard_.changeCount();
    QPointer<TextInjector> self(this);
    after(timings_.pasteDelay, [this, self, injection, image, mark] {
        simulatePaste(false, [this, self, injection, image, mark](PasteOutcome outcome) {
            if (!self)
                return;
            settle(injection, outcome);
            // Once the text paste is fetched the image is put back in its place, unless another
            // writer changed the clipboard meanwhile.
            if (outcome != PasteOutcome::posted || !injection->restore)
                return;
            afterThePasteIsFetched(timings_.restoreDelay, [this, image, mark](bool) {
                if (clipboard_.changeCount() == mark)
                    clipboard_.setImage(image);
            });
        });
    });
}

void TextInjector::simulatePaste(bool withShift, std::function<void(PasteOutcome)> done)
{
    // The fetch count is read inside the keys step, just before the chord, not when the send was
    // scheduled; nullopt while this app is in front makes whenFetched treat the paste as fetched
    // at once.
    sendKeys(
        [this, withShift] {
            // A window of this app reads the clipboard from within the
            // process, never through the X server, so its fetch cannot be seen.
            fetchesBeforeLastChord_ = isAppActive() ? std::nullopt : clipboard_.fetchCount();
            return desktop_.postPasteChord(withShift);
        },
        QStringLiteral("ERROR: TextInjector — the paste keys could not be sent; leaving content on the clipboard"),
        std::move(done));
}

void TextInjector::sendKeys(std::function<bool()> keys, QString failure, std::function<void(PasteOutcome)> done)
{
    // Each send takes a new token and only the latest may act, so of overlapping sends the older
    // ones end as superseded.
    const qint64 token = ++pendingPasteToken_;
    const auto front = desktop_.activeWindow();
    const std::optional<std::uint64_t> target = front ? std::optional(front->id) : std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timings_.modifierDeadline;
    // On timeout a send that was meanwhile replaced reports superseded rather than failed, so it
    // neither reports nor ends the newer owner's run.
    const auto heldTooLong = [this, token, done] {
        done(pendingPasteToken_ != token ? PasteOutcome::superseded : PasteOutcome::failed);
    };
    whenModifiersClear(deadline, [this, token, target, keys, failure, done] {
        if (pendingPasteToken_ != token) {
            WendleLog::log(QStringLiteral("TextInjector — superseded by a newer dictation, skipping stale paste"));
            done(PasteOutcome::superseded);
            return;
        }
        // With no active window at scheduling there is nothing to compare, and the keys go to
        // whatever is in front when sent.
        if (target) {
            const auto now = desktop_.activeWindow();
            if (!now || now->id != *target) {
                WendleLog::log(
                    QStringLiteral("TextInjector — frontmost app changed while waiting; leaving content on the clipboard"));
                done(PasteOutcome::frontChanged);
                return;
            }
        }
        if (!keys()) {
            WendleLog::log(failure);
            done(PasteOutcome::failed);
            return;
        }
        done(PasteOutcome::posted);
    }, heldTooLong);
}

void TextInjector::typeAtOnce(const std::shared_ptr<Injection>& injection, const QString& text)
{
    QPointer<TextInjector> self(this);
    after(timings_.pasteDelay, [this, self, injection, text] {
        sendKeys([this, text] { return desktop_.typeText(text); },
                 QStringLiteral("TextInjector — the text could not be typed; leaving it on the clipboard"),
                 [this, self, injection, text](PasteOutcome outcome) {
                     if (!self)
                         return;
                     if (outcome == PasteOutcome::posted) {
                         WendleLog::log(QStringLiteral("TextInjector — typed the text: the window takes no paste chord"));
                         return;
                     }
                     if (outcome == PasteOutcome::superseded)
                         return;
                     // Pasting by hand is what is left.
                     clipboard_.setText(text);
                     reportNotPlaced(injection);
                 });
    });
}

// Polls every modifierPoll until the deadline: with the defaults of 20 and 400 ms, roughly twenty
// checks before giving up.
void TextInjector::whenModifiersClear(std::chrono::steady_clock::time_point deadline, std::function<void()> body,
                                      std::function<void()> onTimeout)
{
    // A held Super would turn the paste into a desktop shortcut, a held
    // Shift or Alt into another chord.
    const unsigned held = desktop_.heldModifiers() & (x11::shift | x11::control | x11::alt | x11::super);
    if (held == 0) {
        body();
        return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        // Sent now, the chord would arrive as another shortcut (Ctrl+Alt+V…)
        // that pastes nothing, and the restore would then take the text away.
        WendleLog::log(QStringLiteral("TextInjector — modifiers still held after %1s (held=%2); leaving content on the clipboard")
                           .arg(double(timings_.modifierDeadline.count()) / 1000.0)
                           .arg(held));
        onTimeout();
        return;
    }
    // Each retry is a fresh timer call, so the wait never deepens the stack.
    after(timings_.modifierPoll, [this, deadline, body, onTimeout] { whenModifiersClear(deadline, body, onTimeout); });
}

void TextInjector::scheduleRestore(const std::shared_ptr<Injection>& injection, quint64 mark, const QString& text)
{
    QPointer<TextInjector> self(this);
    afterThePasteIsFetched(timings_.restoreDelay, [this, self, injection, mark, text](bool fetched) {
        if (!self)
            return;
        // The run now belongs to a newer injection, whose own restore will put the user's
        // clipboard back.
        if (!run_ || run_->owner != injection->id) {
            WendleLog::log(QStringLiteral("TextInjector — skipping clipboard restore; a newer paste took over"));
            return;
        }
        // Another writer changed the clipboard since our paste; dropping the run keeps their
        // content from being overwritten.
        if (clipboard_.changeCount() != mark) {
            run_.reset();
            WendleLog::log(QStringLiteral("TextInjector — skipping clipboard restore; a newer paste took over"));
            return;
        }
        // An unfetched empty text (an image-only paste) falls through to the restore.
        if (!fetched && !text.isEmpty()) {
            if (typeUnfetchedText(injection, text))
                return;
            // Nothing took the text: it stays where the user can paste it.
            run_.reset();
            reportNotPlaced(injection);
            return;
        }
        restoreRunIfUnchanged(injection->id, mark);
    });
}

bool TextInjector::typeUnfetchedText(const std::shared_ptr<Injection>& injection, const QString& text)
{
    // Example: a fetchDeadline of 5000 ms logs as 5.
    const QString waited = QString::number(double(timings_.fetchDeadline.count()) / 1000.0);
    // Keys typed into a window that is not known to take text could set
    // off its shortcuts; a terminal takes whatever is typed as input.
    const bool takesTypedText =
        injection->tier == AppTier::cli || injection->detection == Result::textFieldFound;
    const auto front = desktop_.activeWindow();
    const bool sameWindow = front && injection->target && front->id == *injection->target;
    const unsigned held = desktop_.heldModifiers() & (x11::shift | x11::control | x11::alt | x11::super);
    if (takesTypedText && sameWindow && held == 0) {
        // Taken off the clipboard first: a target that fetches the paste
        // after all, late, finds nothing and shows the text only once.
        clipboard_.setText(QString());
        const quint64 emptied = clipboard_.changeCount();
        // lastMark follows the emptied clipboard, so an injection arriving within the late-fetch
        // window still sees our content and keeps the saved user clipboard.
        run_->lastMark = emptied;
        const LineBreaks lineBreaks =
            injection->tier != AppTier::cli && injection->multiLine ? LineBreaks::asReturn : LineBreaks::asSpace;
        if (desktop_.typeText(typableText(text, lineBreaks))) {
            WendleLog::log(QStringLiteral("TextInjector — the paste was not fetched within %1s; typed the text instead")
                               .arg(waited));
            QPointer<TextInjector> self(this);
            const int id = injection->id;
            // The restore waits out lateFetchWindow and is skipped if the clipboard changed after
            // emptying.
            after(timings_.lateFetchWindow, [this, self, id, emptied] {
                if (self)
                    restoreRunIfUnchanged(id, emptied);
            });
            return true;
        }
        // Typing failed: the text goes back on the clipboard, and the caller then reports it as
        // not placed.
        clipboard_.setText(text);
    }
    WendleLog::log(QStringLiteral("TextInjector — the paste was not fetched within %1s and the text could not be "
                                  "typed; leaving it on the clipboard")
                       .arg(waited));
    return false;
}

// The run is dropped before the mark check, so a skipped restore still ends it; an empty saved
// clipboard is never written back.
void TextInjector::restoreRunIfUnchanged(int injection, quint64 mark)
{
    if (!run_ || run_->owner != injection)
        return;
    const SavedClipboard saved = run_->saved;
    run_.reset();
    if (clipboard_.changeCount() != mark) {
        WendleLog::log(QStringLiteral("TextInjector — skipping clipboard restore; a newer paste took over"));
        return;
    }
    if (!saved.isEmpty())
        clipboard_.restore(saved);
}

void TextInjector::reportNotPlaced(const std::shared_ptr<Injection>& injection)
{
    // Shares failureReported with settle, so the two hints never both reach the user for one call.
    if (injection->failureReported || !onPasteFailed)
        return;
    injection->failureReported = true;
    onPasteFailed(notPlacedHint());
}

// One wait for the target to fetch what the last chord pasted.
struct TextInjector::FetchWait {
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point deadline;
    // Copied from the count taken just before the last chord; nullopt, as with this app in front,
    // counts as fetched at the first check.
    std::optional<quint64> before;
    std::function<void(bool fetched)> step;
    bool told = false;  // onWaitingForTarget(true) was called
};

void TextInjector::afterThePasteIsFetched(std::chrono::milliseconds atLeast, std::function<void(bool fetched)> step)
{
    auto wait = std::make_shared<FetchWait>();
    wait->started = std::chrono::steady_clock::now();
    // The deadline runs from the call, not from the end of atLeast: with restoreDelay 500 ms and
    // fetchDeadline 5000 ms, checks go from about 0.5 s to 5 s.
    wait->deadline = wait->started + timings_.fetchDeadline;
    wait->before = fetchesBeforeLastChord_;
    wait->step = std::move(step);
    QPointer<TextInjector> self(this);
    after(atLeast, [this, self, wait] {
        if (self)
            whenFetched(wait);
    });
}

void TextInjector::whenFetched(const std::shared_ptr<FetchWait>& wait)
{
    const std::optional<quint64> now = clipboard_.fetchCount();
    // Where fetches cannot be seen, the paste is taken to have arrived.
    const bool fetched = !wait->before || !now || *now > *wait->before;
    const auto clock = std::chrono::steady_clock::now();
    if (fetched || clock >= wait->deadline) {
        if (wait->told && onWaitingForTarget)
            onWaitingForTarget(false);
        wait->step(fetched);
        return;
    }
    // With a waitShownAfter of 250 ms and a first check at 500 ms, an unfetched paste is announced
    // at that first check.
    if (!wait->told && clock - wait->started >= timings_.waitShownAfter) {
        wait->told = true;
        WendleLog::log(QStringLiteral("TextInjector — waiting for the target to fetch the paste"));
        if (onWaitingForTarget)
            onWaitingForTarget(true);
    }
    QPointer<TextInjector> self(this);
    after(timings_.fetchPoll, [this, self, wait] {
        if (self)
            whenFetched(wait);
    });
}

void TextInjector::endRunWithoutRestore(int injection)
{
    // Only the owner may end the run; a newer injection's run is left alone.
    if (run_ && run_->owner == injection)
        run_.reset();
}

void TextInjector::after(std::chrono::milliseconds delay, std::function<void()> step)
{
    // With this as the timer's context, pending steps are dropped when the injector is destroyed.
    QTimer::singleShot(delay, this, std::move(step));
}
