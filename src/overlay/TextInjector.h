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
    // Between the image and the text of a rich-content paste.
    std::chrono::milliseconds secondPasteDelay{300};
    std::chrono::milliseconds modifierPoll{20};
    std::chrono::milliseconds modifierDeadline{400};
};

// Puts a finished dictation into the focused field of the active window: it
// saves the clipboard, puts the content there, sends the paste chord (Ctrl+V,
// Ctrl+Shift+V in terminals) and puts the user's clipboard back afterwards.
// A target that never fetches the paste (xterm takes no such chord) has the
// text typed instead when it is a terminal or a known text field; elsewhere
// the text stays on the clipboard and `onPasteFailed` says it was not placed.
// A screenshot goes the way of the window's tier. Main thread only.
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
    AppTier frontmostAppTier() const override;
    bool isAppActive() const override;

    // The text a terminal receives: line breaks become spaces, so nothing
    // runs before the user presses Enter; a screenshot's path comes first,
    // quoted for a shell.
    static QString terminalText(const QString& text, const QString& filePath);

private:
    enum class PasteOutcome { posted, frontChanged, failed, superseded };
    struct Injection;

    Result detect(const std::optional<x11::ActiveWindow>& front) const;
    void settle(const std::shared_ptr<Injection>& injection, PasteOutcome outcome);
    SavedClipboard userClipboard(int injection);
    void simulatePaste(bool withShift, std::function<void(PasteOutcome)> done);
    // Runs `body` once Shift, Ctrl, Alt and Super are all up, or `onTimeout`
    // when one is still held at the deadline.
    void whenModifiersClear(std::chrono::steady_clock::time_point deadline, std::function<void()> body,
                            std::function<void()> onTimeout);
    // Puts the user's clipboard back once the paste was fetched. A `text`
    // whose paste nobody fetched is typed instead where that is safe, else
    // left on the clipboard and reported.
    void scheduleRestore(const std::shared_ptr<Injection>& injection, quint64 mark, const QString& text);
    bool typeUnfetchedText(const std::shared_ptr<Injection>& injection, const QString& text);
    // Runs `step` once `atLeast` has passed and the target has fetched what
    // the last chord pasted (fetched true), or at the fetch deadline (false).
    void afterThePasteIsFetched(std::chrono::milliseconds atLeast, std::function<void(bool fetched)> step);
    void whenFetched(std::chrono::steady_clock::time_point deadline, std::optional<quint64> before,
                     std::function<void(bool fetched)> step);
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
