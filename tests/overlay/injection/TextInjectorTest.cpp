/*
 * Tests TextInjector against two scripted fakes: ScriptedClipboard records each write and counts
 * changes and, when asked, fetches, and ScriptedDesktop records each chord with the clipboard text
 * at that moment and each typed string. The fixture joins them to an injector with short timings,
 * collects the onPasteFailed hints and onWaitingForTarget flags, and reads the injector's log file
 * to see which branch ran. Each test starts an injection through QCoro::connect, then polls with
 * waitUntil while it changes the fakes mid-flight (raising fetches, releasing modifiers, switching
 * the window id) to move the asynchronous steps along. Table-driven tests build a fresh clipboard,
 * desktop and injector per case so no count or log position carries over.
 */
#include "overlay/TextInjector.h"

#include "base/WendleLog.h"
#include "platform/x11/GlobalShortcuts.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using Result = TextDelivery::Result;

// The clipboard as a list of formats; every write counts as a change.
class ScriptedClipboard final : public InjectionClipboard {
public:
    // The formats in their order; save returns them and restore replaces them whole, so comparing
    // formats with the fixture's `mine` proves every format came back in its order.
    SavedClipboard content;
    QStringList writes;  // "text:…", "image", "restore"

    SavedClipboard save() override { return content; }
    // A restore is logged as a write and a change like any other, so writes.contains("restore")
    // marks the moment the injector put the user's content back.
    void restore(const SavedClipboard& saved) override
    {
        content = saved;
        writes.append("restore");
        ++changes;
    }
    // Replaces every format with a single text/plain entry, which text() and so each recorded
    // chord then read back.
    void setText(const QString& text) override
    {
        content = SavedClipboard{{{"text/plain", text.toUtf8()}}};
        writes.append("text:" + text);
        ++changes;
    }
    // Stores a fixed png format name with placeholder bytes; tests check only that the first
    // format is image/png.
    void setImage(const QImage&) override
    {
        content = SavedClipboard{{{"image/png", "png"}}};
        writes.append("image");
        ++changes;
    }
    // userCopies raises this count with no entry in writes, so the injector can see an outside
    // copy by the count alone.
    quint64 changeCount() const override { return changes; }
    // Tests raise this by hand to signal that the target read the clipboard; each step that waits
    // on a fetch moves on only after such a raise.
    std::optional<quint64> fetchCount() const override { return fetches; }
    // Someone else copies something.
    void userCopies(const QString& text)
    {
        // Leaves writes untouched, so writes keeps only what the injector itself did.
        content = SavedClipboard{{{"text/plain", text.toUtf8()}}};
        ++changes;
    }
    QString text() const
    {
        // Returns the first text/plain entry; an image-only or empty clipboard yields an empty
        // string, which is why a chord sent over the image reads "Ctrl+V:" with nothing after it.
        for (const auto& [format, bytes] : content.formats) {
            if (format == "text/plain")
                return QString::fromUtf8(bytes);
        }
        return {};
    }

    // Starts at zero for each instance; table-driven tests build a new board per case so counts
    // never carry over.
    quint64 changes = 0;
    // Empty: fetches cannot be seen, and the restore follows the delay alone.
    std::optional<quint64> fetches;
};

// The desktop: a window with its focused element, held keys, and the chords
// that were sent, each with what the clipboard held at that moment.
class ScriptedDesktop final : public InjectionDesktop {
public:
    // The default scene is window 7 with a focused element of role "text" that was found, so a
    // test with no arrangement takes the plain Ctrl+V path.
    explicit ScriptedDesktop(ScriptedClipboard& clipboard) : clipboard_(clipboard)
    {
        window.id = 7;
        window.wmClass = "Gedit";
        window.wmInstance = "gedit";
        window.pid = 4242;
        focus.query = AccessibleFocus::Query::found;
        focus.role = "text";
    }

    // Set false to make the injector fail at once: the no-XTEST case expects noTextField, no chord
    // and an XTEST error in the log.
    bool canPostKeys() const override { return xtest; }
    // A bitmask of x11 modifier flags; the injector keeps reading it until it is zero or
    // modifierDeadline passes.
    unsigned heldModifiers() const override { return held; }
    // Records which chord and what the clipboard held at that instant, so one string shows what
    // the target would paste; with keysWork false nothing is recorded and the send fails.
    bool postPasteChord(bool withShift) override
    {
        if (!keysWork)
            return false;
        chords.append(QString(withShift ? "Ctrl+Shift+V:" : "Ctrl+V:") + clipboard_.text());
        return true;
    }
    // With typingWorks false the call fails and records nothing, which the tests use for text no
    // key can produce.
    bool typeText(const QString& text) override
    {
        if (!typingWorks)
            return false;
        typed.append(text);
        return true;
    }
    std::optional<x11::ActiveWindow> activeWindow() const override
    {
        return hasWindow ? std::optional(window) : std::nullopt;
    }
    // Ignores the window argument: every query gets the scripted focus.
    AccessibleFocus focusedElement(std::int64_t) const override { return focus; }

    bool xtest = true;
    bool keysWork = true;
    bool typingWorks = true;
    QStringList typed;
    bool hasWindow = true;
    unsigned held = 0;
    x11::ActiveWindow window;
    AccessibleFocus focus;
    QStringList chords;

private:
    // Held by reference, so the clipboard must be built first and outlive the desktop; the
    // fixture's member order and each case's local order both keep this.
    ScriptedClipboard& clipboard_;
};

class TextInjectorTest : public ::testing::Test {
protected:
    TextInjectorTest()
    {
        // Set before any injection runs; the file is shared by every test in the process, so tests
        // that look for a fresh line search only log().mid(logFrom).
        WendleLog::setPath(logPath);
        // The same two formats as `mine`, in the same order, so a full restore makes the two
        // compare equal.
        clipboard.content = SavedClipboard{{{"text/html", "<b>mine</b>"}, {"text/plain", "mine"}}};
        injector.onPasteFailed = [this](const QString& hint) { hints.append(hint); };
        injector.onWaitingForTarget = [this](bool waiting) { waits.append(waiting); };
    }

    // Short delays so every step runs within the tests' polling; modifierDeadline is 80 ms, which
    // the log prints as "0.08s". fetchDeadline is left at its default here; cases that need it set
    // 100 or 150 ms, and 150 ms appears in the log as "0.15s".
    TextInjectorTimings timings()
    {
        TextInjectorTimings t;
        t.pasteDelay = std::chrono::milliseconds(5);
        t.restoreDelay = std::chrono::milliseconds(60);
        t.secondPasteDelay = std::chrono::milliseconds(20);
        t.modifierPoll = std::chrono::milliseconds(5);
        t.modifierDeadline = std::chrono::milliseconds(80);
        t.waitShownAfter = std::chrono::milliseconds(40);
        t.lateFetchWindow = std::chrono::milliseconds(100);
        return t;
    }

    // Starts an injection; the result arrives in the returned slot.
    std::shared_ptr<std::optional<Result>> start(const QString& text,
                                                 std::optional<CapturedScreenshot> screenshot = std::nullopt)
    {
        // Shared so the result lambda can still write into it after start returns; callers poll
        // has_value.
        auto slot = std::make_shared<std::optional<Result>>();
        QCoro::connect(injector.inject(text, screenshot), &injector, [slot](Result r) { *slot = r; });
        return slot;
    }
    // If no result arrives the EXPECT fails and detectionFailed is returned, so a timeout also
    // shows up as a wrong result.
    Result injectAndWait(const QString& text, std::optional<CapturedScreenshot> screenshot = std::nullopt)
    {
        auto slot = start(text, std::move(screenshot));
        EXPECT_TRUE(wendle::test::waitUntil([&] { return slot->has_value(); }));
        return slot->value_or(Result::detectionFailed);
    }
    // Lets every scheduled step run out.
    void settle() { wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(250)); }
    // Reads the whole file on each call; an unreadable file yields an empty string, so any
    // contains check then fails.
    QString log() const
    {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    const SavedClipboard mine{{{"text/html", "<b>mine</b>"}, {"text/plain", "mine"}}};

    QString logPath = wendle::test::scratchDir() + "/injector.log";
    ScriptedClipboard clipboard;
    ScriptedDesktop desktop{clipboard};
    // Members are built in declaration order: clipboard before desktop takes a reference to it,
    // and both before the injector that uses them.
    TextInjector injector{clipboard, desktop, timings()};
    QStringList hints;
    QList<bool> waits;  // what onWaitingForTarget was told, in order
};

// The result comes back before the chord; the clipboard keeps the dictation until restoreDelay (60
// ms) has passed, and then the restore brings back html and plain text alike.
TEST_F(TextInjectorTest, PastesIntoATextFieldAndPutsTheUsersClipboardBack)
{
    EXPECT_EQ(injectAndWait("Hello world. "), Result::textFieldFound);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !desktop.chords.isEmpty(); }));
    EXPECT_EQ(desktop.chords, QStringList{"Ctrl+V:Hello world. "});
    EXPECT_EQ(clipboard.text(), "Hello world. ") << "the restore waits";
    ASSERT_TRUE(wendle::test::waitUntil([&] { return clipboard.writes.contains("restore"); }));
    EXPECT_EQ(clipboard.content.formats, mine.formats) << "every format, in order";
    EXPECT_TRUE(waits.isEmpty()) << "nothing waited on the target";
}

// Once fetches are counted, the restore is tied to a fetch seen after the chord, not to
// restoreDelay alone.
TEST_F(TextInjectorTest, TheRestoreWaitsUntilTheTargetHasFetchedThePaste)
{
    // A clipboard manager took the text before the chord: that is no paste.
    clipboard.fetches = 0;
    // The text is written while start runs, before any chord is sent.
    start("dictated");
    ASSERT_EQ(clipboard.text(), "dictated");
    ASSERT_TRUE(desktop.chords.isEmpty());
    *clipboard.fetches += 1;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !desktop.chords.isEmpty(); }));
    // 200 ms is well past restoreDelay (60 ms), so the missing restore shows the injector still
    // waits for the target's fetch.
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(clipboard.writes.contains("restore")) << "the target has not fetched it yet";
    EXPECT_EQ(clipboard.text(), "dictated");

    // A single true: the wait lasted past waitShownAfter (40 ms) and has not ended yet.
    EXPECT_EQ(waits, QList<bool>{true}) << "the wait is told while it lasts";

    *clipboard.fetches += 1;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return clipboard.writes.contains("restore"); }));
    EXPECT_EQ(clipboard.content.formats, mine.formats);
    // The fetch came, so the not-fetched branch never logged.
    EXPECT_FALSE(log().contains("was not fetched"));
    EXPECT_EQ(waits, (QList<bool>{true, false})) << "and its end";
}

// Two fetch-gated steps: the chord over the image, then, after the image is fetched, the text
// written and a second chord; the restore waits for the fetch of that text.
TEST_F(TextInjectorTest, ARichPasteSwitchesToItsTextOnlyOnceTheImageWasFetched)
{
    const CapturedScreenshot shot{QImage(10, 10, QImage::Format_RGB32), "/run/user/wendle/shot.png"};
    desktop.window.wmClass = "Slack";
    clipboard.fetches = 0;
    start("see this", shot);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !desktop.chords.isEmpty(); }));
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    // The chord records an empty text because only the image format is on the clipboard.
    EXPECT_EQ(desktop.chords, QStringList{"Ctrl+V:"}) << "the image has not been fetched yet";
    EXPECT_EQ(clipboard.content.formats.first().first, "image/png");

    *clipboard.fetches += 1;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return desktop.chords.size() == 2; }));
    EXPECT_EQ(desktop.chords.last(), "Ctrl+V:see this");
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    // 200 ms with no second fetch: the restore is still held back.
    EXPECT_FALSE(clipboard.writes.contains("restore")) << "nor has the text";
    *clipboard.fetches += 1;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return clipboard.writes.contains("restore"); }));
    EXPECT_EQ(clipboard.content.formats, mine.formats);
}

// A chord the target ignores (a terminal configured without one): where typed keys
// are safe the text is typed and the clipboard comes back; elsewhere the text
// stays on the clipboard and the capsule says it was not placed.
TEST_F(TextInjectorTest, APasteNeverFetchedIsTypedOrLeftOnTheClipboardAndSaid)
{
    // arrange runs before inject, onceTheChordIsSent after the first chord appears; typed and hint
    // are compared as empty or single-entry lists.
    struct Case {
        const char* name;
        std::function<void(ScriptedDesktop&)> arrange;
        std::function<void(ScriptedDesktop&)> onceTheChordIsSent;
        const char* typed;  // empty when nothing may be typed
        const char* hint;   // empty when none
        const char* logLine;
    };
    const auto nothing = [](ScriptedDesktop&) {};
    const char* notPlaced = "Couldn't paste here. Text copied to clipboard.";
    // The first two cases end with typing and a restore; the other four leave the text on the
    // clipboard with the hint, the last two because the scene changes after the chord and typing
    // is refused.
    const Case cases[] = {
        {"a text field", nothing, nothing, "dictated", "",
         "the paste was not fetched within 0.15s; typed the text instead"},
        {"a terminal that exposes nothing",
         [](ScriptedDesktop& d) {
             d.window.wmClass = "URxvt";
             d.window.wmInstance = "urxvt";
             d.focus.query = AccessibleFocus::Query::nothingFocused;
         },
         nothing, "dictated", "", "typed the text instead"},
        {"an unknown window that exposes nothing",
         [](ScriptedDesktop& d) { d.focus.query = AccessibleFocus::Query::nothingFocused; }, nothing, "", notPlaced,
         "the text could not be typed; leaving it on the clipboard"},
        {"a text field with characters no key types", [](ScriptedDesktop& d) { d.typingWorks = false; }, nothing, "",
         notPlaced, "the text could not be typed; leaving it on the clipboard"},
        {"a modifier held by then", nothing, [](ScriptedDesktop& d) { d.held = x11::alt; }, "", notPlaced,
         "the text could not be typed"},
        {"another window in front by then", nothing, [](ScriptedDesktop& d) { d.window.id = 9; }, "", notPlaced,
         "the text could not be typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows across cases, so only the part written after this point is searched.
        const qsizetype logFrom = log().size();
        ScriptedClipboard board;
        board.content = mine;
        // fetches starts at zero and is never raised, so every case runs out the 150 ms
        // fetchDeadline.
        board.fetches = 0;
        ScriptedDesktop scene(board);
        TextInjectorTimings quick = timings();
        quick.fetchDeadline = std::chrono::milliseconds(150);
        TextInjector subject(board, scene, quick);
        QStringList reported;
        subject.onPasteFailed = [&](const QString& hint) { reported.append(hint); };
        QList<bool> told;
        subject.onWaitingForTarget = [&](bool waiting) { told.append(waiting); };
        c.arrange(scene);
        QCoro::connect(subject.inject("dictated", std::nullopt), &subject, [](Result) {});
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !scene.chords.isEmpty(); }));
        c.onceTheChordIsSent(scene);
        // Waits for the branch's own log line, which shows which way the injector went after the
        // deadline.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return log().mid(logFrom).contains(c.logLine); }))
            << log().mid(logFrom).toStdString();
        // 250 ms lets the restore or any late step finish before the clipboard is checked.
        settle();
        // *c.typed is false for an empty C string, which stands for "nothing typed".
        EXPECT_EQ(scene.typed, *c.typed ? QStringList{QString::fromUtf8(c.typed)} : QStringList());
        if (*c.typed) {
            EXPECT_EQ(board.content.formats, mine.formats) << "typed: the user's clipboard comes back";
        } else {
            EXPECT_FALSE(board.writes.contains("restore"));
            EXPECT_EQ(board.text(), "dictated") << "the text stays to paste by hand";
        }
        EXPECT_EQ(reported, *c.hint ? QStringList{QString::fromUtf8(c.hint)} : QStringList());
        // Every case waited on the target, so each one reports the start and the end of the wait.
        EXPECT_EQ(told, (QList<bool>{true, false})) << "the capsule said it waited, then stopped";
    }
}

// A target that fetches the paste only after the deadline, when the text has
// been typed: it finds an empty clipboard, not the text a second time; the
// user's clipboard comes back once such a fetch is no longer expected.
TEST_F(TextInjectorTest, APasteFetchedAfterTheTypingFindsNothingToPasteTwice)
{
    // With fetchDeadline 150 ms and lateFetchWindow 600 ms, the text is typed at 150 ms and the
    // clipboard is kept empty until a late fetch comes or the window closes.
    clipboard.fetches = 0;
    desktop.window.wmClass = "Gnome-terminal";
    desktop.window.wmInstance = "gnome-terminal-server";
    TextInjectorTimings slow = timings();
    slow.fetchDeadline = std::chrono::milliseconds(150);
    slow.lateFetchWindow = std::chrono::milliseconds(600);
    TextInjector subject(clipboard, desktop, slow);
    QCoro::connect(subject.inject("dictated", std::nullopt), &subject, [](Result) {});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !desktop.typed.isEmpty(); }));
    EXPECT_EQ(desktop.typed, QStringList{"dictated"});
    // Right after the typing the clipboard holds an empty string, so a late paste inserts nothing.
    EXPECT_EQ(clipboard.text(), "") << "what a late fetch gets";
    *clipboard.fetches += 1;  // the late fetch
    // The 5 s limit leaves room well beyond the 600 ms late-fetch window.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return clipboard.writes.contains("restore"); }, std::chrono::seconds(5)));
    EXPECT_EQ(clipboard.content.formats, mine.formats);
    // The dictation was written once only: the late fetch did not lead to a second write of the
    // text.
    EXPECT_EQ(clipboard.writes.filter("text:dictated").size(), 1) << clipboard.writes.join(", ").toStdString();
    EXPECT_EQ(desktop.typed.size(), 1);
}

// xterm and uxterm take no paste chord: Ctrl+Shift+V reaches their program
// as ^V. The text is typed at once, no chord is sent and the clipboard is
// left alone; when the typing cannot be done the text is left there to paste
// by hand, and the capsule says it was not placed.
TEST_F(TextInjectorTest, AWindowThatTakesNoPasteChordIsTypedAtOnce)
{
    // The apostrophe in the path checks the shell quoting, 'it'\''s', in the typed text.
    const CapturedScreenshot shot{QImage(10, 10, QImage::Format_RGB32), "/run/user/wendle/it's.png"};
    struct Case {
        const char* name;
        const char* wmClass;
        const char* wmInstance;
        std::optional<CapturedScreenshot> screenshot;
        bool typingWorks;
        const char* typed;  // empty when nothing was typed
    };
    // The third case keeps instance "xterm" under another class and is still typed at once; the
    // last one cannot type and leaves the text on the clipboard.
    const Case cases[] = {
        {"xterm", "XTerm", "xterm", std::nullopt, true, "ls -la next"},
        {"uxterm", "UXTerm", "xterm", std::nullopt, true, "ls -la next"},
        {"an xterm with a class of its own", "MyTerm", "xterm", std::nullopt, true, "ls -la next"},
        {"xterm with a screenshot", "XTerm", "xterm", shot, true, "'/run/user/wendle/it'\\''s.png' ls -la next"},
        {"xterm whose keys cannot type the text", "XTerm", "xterm", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClipboard board;
        board.content = mine;
        board.fetches = 0;
        ScriptedDesktop scene(board);
        scene.window.wmClass = c.wmClass;
        scene.window.wmInstance = c.wmInstance;
        scene.focus.query = AccessibleFocus::Query::nothingFocused;
        scene.typingWorks = c.typingWorks;
        TextInjector subject(board, scene, timings());
        QStringList reported;
        subject.onPasteFailed = [&](const QString& hint) { reported.append(hint); };
        QCoro::connect(subject.inject("ls -la\nnext\u0003", c.screenshot), &subject, [](Result) {});
        settle();
        EXPECT_TRUE(scene.chords.isEmpty()) << scene.chords.join(", ").toStdString();
        EXPECT_EQ(scene.typed, *c.typed ? QStringList{QString::fromUtf8(c.typed)} : QStringList());
        if (*c.typed) {
            // Typing at once writes nothing to the clipboard, not even a restore.
            EXPECT_TRUE(board.writes.isEmpty()) << board.writes.join(", ").toStdString();
            EXPECT_TRUE(reported.isEmpty());
        } else {
            // When typing fails the cleaned text is what is left on the clipboard, with the
            // not-placed hint.
            EXPECT_EQ(board.text(), "ls -la next") << "left to paste by hand";
            EXPECT_EQ(reported, QStringList{"Couldn't paste here. Text copied to clipboard."});
        }
    }
}

// Recognised text can hold control characters; typed, U+0003 or U+0004 would
// reach a shell as Ctrl+C or Ctrl+D, Escape would start a sequence. Only tab
// is typed of them, and a line break is a Return only where the focused
// field holds several lines.
TEST_F(TextInjectorTest, TypedTextHoldsNoControlCharactersAndReturnsOnlyWhereLinesAreKept)
{
    struct Case {
        QString text;
        QString singleLine;  // a field of one line that never fetched the paste
        QString multiLine;   // a field of several lines that never fetched the paste
        QString terminal;    // xterm, typed at once
    };
    const Case cases[] = {
        {QStringLiteral("stop\u0003 now"), "stop now", "stop now", "stop now"},
        {QStringLiteral("the end\u0004"), "the end", "the end", "the end"},
        {QStringLiteral("\u001b[31mred"), "[31mred", "[31mred", "[31mred"},
        {QStringLiteral("de\u007fl"), "del", "del", "del"},
        {QStringLiteral("next\u0085line"), "nextline", "nextline", "nextline"},
        {QStringLiteral("csi\u009b2J"), "csi2J", "csi2J", "csi2J"},
        {QStringLiteral("a\tb"), "a\tb", "a\tb", "a\tb"},
        {QStringLiteral("one\ntwo \r\n three\rfour"), "one two three four", "one\ntwo \n three\nfour",
         "one two three four"},
        {QStringLiteral("caf\u00e9 \u2014 \u00fc"), "caf\u00e9 \u2014 \u00fc", "caf\u00e9 \u2014 \u00fc",
         "caf\u00e9 \u2014 \u00fc"},
    };
    enum Target { singleLine, multiLine, terminal };
    for (const Case& c : cases) {
        for (const Target target : {singleLine, multiLine, terminal}) {
            SCOPED_TRACE(c.text.toStdString() + " into target " + std::to_string(target));
            ScriptedClipboard board;
            // With no fetch ever counted, each target ends in typing, either at fetchDeadline or,
            // for the terminal, at once.
            board.fetches = 0;  // nothing fetches the paste
            ScriptedDesktop scene(board);
            scene.focus.multiLine = target == multiLine;
            if (target == terminal) {
                scene.window.wmClass = "XTerm";
                scene.window.wmInstance = "xterm";
                scene.focus.query = AccessibleFocus::Query::nothingFocused;
            }
            TextInjectorTimings quick = timings();
            quick.fetchDeadline = std::chrono::milliseconds(100);
            TextInjector subject(board, scene, quick);
            QCoro::connect(subject.inject(c.text, std::nullopt), &subject, [](Result) {});
            // Only the first typed string is checked, and each case gets one.
            ASSERT_TRUE(wendle::test::waitUntil([&] { return !scene.typed.isEmpty(); }));
            const QString expected = target == singleLine ? c.singleLine
                                     : target == multiLine ? c.multiLine
                                                           : c.terminal;
            EXPECT_EQ(scene.typed, QStringList{expected});
        }
    }
}

// Each case ends with the dictation still on the clipboard and no restore; fetches stay unset, so
// no step waits on a fetch.
TEST_F(TextInjectorTest, OutcomesThatLeaveTheTextOnTheClipboard)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedDesktop&)> arrange;
        Result expected;
        int chords;
        const char* hint;  // reported after the call returned; empty when none
        const char* logLine;
    };
    // A non-text focus still gets one chord but answers noTextField; the terminal class changes
    // the hint to Ctrl+Shift+V; without XTEST no chord and no hint are given; the super key held
    // past 80 ms is logged as "0.08s".
    const Case cases[] = {
        {"no text field", [](ScriptedDesktop& d) { d.focus.role = "push button"; }, Result::noTextField, 1, "",
         "no text input detected in focused app"},
        {"keys cannot be sent", [](ScriptedDesktop& d) { d.keysWork = false; }, Result::textFieldFound, 0,
         "Text copied to clipboard. Press Ctrl+V to paste.", "ERROR: TextInjector — the paste keys could not be sent"},
        {"keys cannot be sent to a terminal",
         [](ScriptedDesktop& d) {
             d.keysWork = false;
             d.window.wmClass = "Gnome-terminal";
         },
         Result::textFieldFound, 0, "Text copied to clipboard. Press Ctrl+Shift+V to paste.",
         "ERROR: TextInjector — the paste keys could not be sent"},
        {"no XTEST", [](ScriptedDesktop& d) { d.xtest = false; }, Result::noTextField, 0, "",
         "ERROR: TextInjector — no X11 display with the XTEST extension"},
        {"modifier held past the deadline", [](ScriptedDesktop& d) { d.held = x11::super; }, Result::textFieldFound,
         0, "Text copied to clipboard. Press Ctrl+V to paste.", "modifiers still held after 0.08s (held=64)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClipboard board;
        board.content = mine;
        ScriptedDesktop scene(board);
        c.arrange(scene);
        TextInjector subject(board, scene, timings());
        QStringList reported;
        subject.onPasteFailed = [&](const QString& hint) { reported.append(hint); };
        // Shared so the result lambda may write into it after this iteration's code has moved on.
        auto slot = std::make_shared<std::optional<Result>>();
        QCoro::connect(subject.inject("dictated", std::nullopt), &subject, [slot](Result r) { *slot = r; });
        ASSERT_TRUE(wendle::test::waitUntil([&] { return slot->has_value(); }));
        // The hint may be reported after the result, so the steps are let run out before checking.
        settle();
        EXPECT_EQ(**slot, c.expected);
        EXPECT_EQ(scene.chords.size(), c.chords);
        EXPECT_EQ(board.text(), "dictated") << "the text stays to paste by hand";
        EXPECT_FALSE(board.writes.contains("restore"));
        EXPECT_EQ(reported, *c.hint ? QStringList{QString::fromUtf8(c.hint)} : QStringList());
        EXPECT_TRUE(log().contains(c.logLine)) << log().toStdString();
    }
}

// Alt is never released: the result still comes back, and the hint follows once the 80 ms deadline
// has passed, with no chord sent.
TEST_F(TextInjectorTest, WaitsForTheModifiersToBeReleased)
{
    desktop.held = x11::alt;
    EXPECT_EQ(injectAndWait("held too long"), Result::textFieldFound) << "the answer does not wait for the paste";
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !hints.isEmpty(); })) << "past the 80 ms deadline";
    EXPECT_TRUE(desktop.chords.isEmpty());

    desktop.held = x11::shift;
    injectAndWait("released in time");
    // 30 ms is inside the 80 ms deadline, so no chord has been sent yet.
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(desktop.chords.isEmpty());
    desktop.held = 0;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !desktop.chords.isEmpty(); }));
    // The chord follows the release, and the hint count stays at the one from the first injection.
    EXPECT_EQ(desktop.chords, QStringList{"Ctrl+V:released in time"});
    EXPECT_EQ(hints.size(), 1);
}

// The chord waits for Control; meanwhile the front window changes from 7 to 8, so on release
// nothing is sent, the hint is given and the text stays on the clipboard.
TEST_F(TextInjectorTest, AWindowChangeBeforeThePasteSendsNothing)
{
    desktop.held = x11::control;
    injectAndWait("for the old window");
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    desktop.window.id = 8;
    desktop.held = 0;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !hints.isEmpty(); }));
    EXPECT_TRUE(desktop.chords.isEmpty());
    settle();
    EXPECT_EQ(clipboard.text(), "for the old window");
    EXPECT_TRUE(log().contains("frontmost app changed while waiting"));
}

// With no focus exposed the result is detectionFailed, yet the terminal still gets Ctrl+Shift+V;
// "\n" and "\r\n " each fold into one space.
TEST_F(TextInjectorTest, TerminalsGetTheirChordAndNoLineFeed)
{
    desktop.window.wmClass = "URxvt";
    desktop.window.wmInstance = "urxvt";
    desktop.focus.query = AccessibleFocus::Query::nothingFocused;  // urxvt exposes nothing
    EXPECT_EQ(injectAndWait("ls -la\nrm -rf build\r\n done"), Result::detectionFailed);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !desktop.chords.isEmpty(); }));
    EXPECT_EQ(desktop.chords, QStringList{"Ctrl+Shift+V:ls -la rm -rf build done"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return clipboard.writes.contains("restore"); }))
        << "inconclusive still restores";
}

// The path is single-quoted with each ' written as '\''; an empty text gives the quoted path with
// no trailing space, and "a\n\nb" shows consecutive breaks fold into one space.
TEST_F(TextInjectorTest, TerminalTextQuotesThePathForAShell)
{
    EXPECT_EQ(TextInjector::terminalText("look at this", "/run/w/shot.png"), "'/run/w/shot.png' look at this");
    EXPECT_EQ(TextInjector::terminalText("", "/tmp/it's.png"), "'/tmp/it'\\''s.png'");
    EXPECT_EQ(TextInjector::terminalText("a\n\nb", ""), "a b");
}

TEST_F(TextInjectorTest, OverlappingPastesAllEndAndTheUsersClipboardComesBack)
{
    // The second starts while the first still waits for a held key: the
    // first is superseded but still answers, and the last restore puts back
    // what the user had, never the first dictation's text.
    desktop.held = x11::alt;
    // Alt held, so the first waits before its chord.
    auto first = start("first");
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    auto second = start("second");
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(10));
    // Releasing now lets the second go ahead; the first is already superseded and sends nothing.
    desktop.held = 0;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return first->has_value() && second->has_value(); }));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !desktop.chords.isEmpty(); }));
    settle();
    EXPECT_EQ(desktop.chords, QStringList{"Ctrl+V:second"});
    EXPECT_TRUE(log().contains("superseded by a newer dictation"));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return clipboard.writes.contains("restore"); }));
    settle();
    EXPECT_EQ(clipboard.content.formats, mine.formats);
    // One restore only, and it puts back `mine`, not the first dictation saved as if it were the
    // user's clipboard.
    EXPECT_EQ(clipboard.writes.count("restore"), 1);

    // One after the other, the second before the first's restore: the same.
    clipboard.writes.clear();
    desktop.chords.clear();
    EXPECT_EQ(injectAndWait("third"), Result::textFieldFound);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return desktop.chords.size() == 1; }));
    EXPECT_EQ(injectAndWait("fourth"), Result::textFieldFound);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return desktop.chords.size() == 2; }));
    EXPECT_EQ(desktop.chords, (QStringList{"Ctrl+V:third", "Ctrl+V:fourth"}));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return clipboard.writes.contains("restore"); }));
    settle();
    EXPECT_EQ(clipboard.content.formats, mine.formats);
}

// The user's copy raises changeCount after the chord, so the restore is skipped and the copy
// stays.
TEST_F(TextInjectorTest, ACopyAfterThePasteIsNotOverwritten)
{
    EXPECT_EQ(injectAndWait("dictated"), Result::textFieldFound);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !desktop.chords.isEmpty(); }));
    clipboard.userCopies("copied later");
    settle();
    EXPECT_EQ(clipboard.text(), "copied later");
    EXPECT_TRUE(log().contains("skipping clipboard restore"));
}

TEST_F(TextInjectorTest, ScreenshotsGoTheWayOfTheTier)
{
    const CapturedScreenshot shot{QImage(10, 10, QImage::Format_RGB32), "/run/user/wendle/shot.png"};
    struct Case {
        const char* wmClass;
        QString text;
        QStringList chords;
        QString clipboardAfter;  // "image" for the image
    };
    // A terminal class gets the quoted path and the text in one Ctrl+Shift+V, then the restore;
    // the rich-paste class gets the image chord and then the text chord; the default class pastes
    // the text and leaves the image on the clipboard; with empty text nothing is sent and the
    // image stays.
    const Case cases[] = {
        {"Gnome-terminal", "see this", {"Ctrl+Shift+V:'/run/user/wendle/shot.png' see this"}, "mine"},
        {"Slack", "see this", {"Ctrl+V:", "Ctrl+V:see this"}, "mine"},
        {"Gedit", "see this", {"Ctrl+V:see this"}, "image"},
        {"Gedit", "", {}, "image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wmClass + (" " + c.text).toStdString());
        ScriptedClipboard board;
        // Only text/plain is set here, so "mine" is checked through text() rather than by
        // comparing formats.
        board.content = SavedClipboard{{{"text/plain", "mine"}}};
        ScriptedDesktop scene(board);
        scene.window.wmClass = c.wmClass;
        TextInjector subject(board, scene, timings());
        auto slot = std::make_shared<std::optional<Result>>();
        QCoro::connect(subject.inject(c.text, shot), &subject, [slot](Result r) { *slot = r; });
        ASSERT_TRUE(wendle::test::waitUntil([&] { return slot->has_value(); }));
        settle();
        EXPECT_EQ(scene.chords, c.chords);
        // For "image" only the first format's name is checked, because setImage stores placeholder
        // bytes.
        if (c.clipboardAfter == "image")
            EXPECT_EQ(board.content.formats.first().first, "image/png");
        else
            EXPECT_EQ(board.text(), c.clipboardAfter);
    }
}

}  // namespace
