#pragma once

#include "dictation/DictationOverlay.h"
#include "overlay/InjectionPorts.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Waits of an injection; tests shorten them.
struct TextInjectorTimings {
    std::chrono::milliseconds pasteDelay{50};
    std::chrono::milliseconds restoreDelay{500};
    // Where fetches can be seen, the restore (and the switch from a pasted
    // image to its text) also waits until the target has fetched the paste,
    // for up to this long after the chord: a loaded machine can take
    // seconds, and changing the clipboard first would paste the wrong
    // content, the user's own clipboard instead of the dictation.
    std::chrono::milliseconds fetchDeadline{5000};
    std::chrono::milliseconds fetchPoll{20};
    // A wait for the target that lasts this long is told through
    // `onWaitingForTarget`, so the capsule can say what is going on.
    std::chrono::milliseconds waitShownAfter{250};
    // A paste nobody fetched is typed with the clipboard emptied first, and
    // the user's clipboard comes back only this much later: a target that
    // fetches the paste late gets nothing rather than the text a second time.
    std::chrono::milliseconds lateFetchWindow{5000};
    // Between the image and the text of a rich-content paste.
    std::chrono::milliseconds secondPasteDelay{300};
    std::chrono::milliseconds modifierPoll{20};
    std::chrono::milliseconds modifierDeadline{400};
};

// Puts a finished dictation into the focused field of the active window: it
// saves the clipboard, puts the content there, sends the paste chord (Ctrl+V,
// Ctrl+Shift+V in terminals) and puts the user's clipboard back afterwards.
// A window known to take no paste chord (xterm) has the text typed at once,
// the clipboard left alone. A target that never fetches the paste has the
// text typed instead when it is a terminal or a known text field; elsewhere
// the text stays on the clipboard and `onPasteFailed` says it was not placed.
// Typed text holds no control characters but tab, and line breaks only where
// the field holds several lines. A screenshot goes the way of the window's
// tier. Main thread only.
//
// Of several pastes whose waits overlap only the last one sends its chord;
// every paste still ends, and the user's clipboard as it was before the first
// of them is what the last restore puts back.
class TextInjector final : public QObject, public TextDelivery {
    Q_OBJECT
public:
    TextInjector(InjectionClipboard& clipboard, InjectionDesktop& desktop, TextInjectorTimings timings = {},
                 QObject* parent = nullptr);
    ~TextInjector() override;

    // Answers at once with the detection; the paste follows. A chord that
    // cannot be sent (keys refused, a modifier held past the wait, another
    // window came to the front) leaves the content on the clipboard, skips
    // the restore and reports it through `onPasteFailed` with the hint.
    QCoro::Task<Result> inject(QString text, std::optional<CapturedScreenshot> screenshot) override;
    std::function<void(const QString& hint)> onPasteFailed;
    // Told true when a wait for the target (to fetch a paste) has run for a
    // while, and false when that wait is over.
    std::function<void(bool waiting)> onWaitingForTarget;
    AppTier frontmostAppTier() const override;
    bool isAppActive() const override;

    // The text a terminal receives: line breaks become spaces, so nothing
    // runs before the user presses Enter, and control characters are left
    // out; a screenshot's path comes first, quoted for a shell.
    static QString terminalText(const QString& text, const QString& filePath);

private:
    enum class PasteOutcome { posted, frontChanged, failed, superseded };
    struct Injection;

    AccessibleFocus focusOf(const std::optional<x11::ActiveWindow>& front) const;
    void settle(const std::shared_ptr<Injection>& injection, PasteOutcome outcome);
    SavedClipboard userClipboard(int injection);
    void simulatePaste(bool withShift, std::function<void(PasteOutcome)> done);
    // Sends `keys` once the modifiers are up, unless a newer paste has
    // started or another window came to the front meanwhile; `keys` says
    // whether they went out, `failure` is logged when not.
    void sendKeys(std::function<bool()> keys, QString failure, std::function<void(PasteOutcome)> done);
    // Types the text into a window that takes no paste chord; the clipboard
    // is touched only when that fails, to leave the text there.
    void typeAtOnce(const std::shared_ptr<Injection>& injection, const QString& text);
    // Runs `body` once Shift, Ctrl, Alt and Super are all up, or `onTimeout`
    // when one is still held at the deadline.
    void whenModifiersClear(std::chrono::steady_clock::time_point deadline, std::function<void()> body,
                            std::function<void()> onTimeout);
    // Puts the user's clipboard back once the paste was fetched. A `text`
    // whose paste nobody fetched is typed instead where that is safe, else
    // left on the clipboard and reported.
    void scheduleRestore(const std::shared_ptr<Injection>& injection, quint64 mark, const QString& text);
    // True when the text was typed; the user's clipboard then comes back
    // after the late-fetch window.
    bool typeUnfetchedText(const std::shared_ptr<Injection>& injection, const QString& text);
    // Runs `step` once `atLeast` has passed and the target has fetched what
    // the last chord pasted (fetched true), or at the fetch deadline (false).
    void afterThePasteIsFetched(std::chrono::milliseconds atLeast, std::function<void(bool fetched)> step);
    struct FetchWait;
    void whenFetched(const std::shared_ptr<FetchWait>& wait);
    // Puts the user's clipboard back if the run is still the injection's and
    // nothing changed the clipboard since `mark`.
    void restoreRunIfUnchanged(int injection, quint64 mark);
    void reportNotPlaced(const std::shared_ptr<Injection>& injection);
    void endRunWithoutRestore(int injection);
    void after(std::chrono::milliseconds delay, std::function<void()> step);

    void pasteText(const std::shared_ptr<Injection>& injection, const QString& text, bool withShift);
    void pasteRichContent(const std::shared_ptr<Injection>& injection, const QString& text, const QImage& image);
    void pastePlainTextLeavingImage(const std::shared_ptr<Injection>& injection, const QString& text,
                                    const QImage& image);

    InjectionClipboard& clipboard_;
    InjectionDesktop& desktop_;
    TextInjectorTimings timings_;
    qint64 pendingPasteToken_ = 0;
    // The clipboard's fetch count just before the last chord was sent.
    std::optional<quint64> fetchesBeforeLastChord_;
    int lastInjection_ = 0;
    // The user's clipboard while a run of pastes is under way, and the mark of
    // the last content we put there.
    struct Run {
        int owner = 0;
        SavedClipboard saved;
        quint64 lastMark = 0;
    };
    std::optional<Run> run_;
};
