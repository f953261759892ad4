// Dictation on a desktop as people use it: the real app under a real window
// manager (openbox) in the test's display. While a recording runs, the capsule
// is the topmost window at the top centre and says "Listening…" with a moving
// level, the desktop under the region selection stays live, a drag captures
// the app below without the capsule, switching windows with Alt+Tab leaves no
// modifier "held" behind, shortcuts read as the keyboard layout prints
// them, also after the layout changes, a dictation that a window does not
// paste is typed or left on the clipboard with word on the capsule, and a
// refused cloud recognition stays in the history with its clip.
#include "RunningApp.h"
#include "../../ui/main/AtspiTree.h"
#include "../../ui/main/ScreenDriver.h"
#include "app/ProviderCredentialStore.h"
#include "dictation/records/HotkeyConfig.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace running_app;

const QColor kTargetColour(0x33, 0x66, 0xcc);
// Push-to-talk on Alt+Shift, as a new user has it.
const QStringList kHoldAltShift{"keydown", "alt", "keydown", "shift"};
const QStringList kReleaseAltShift{"keyup", "shift", "keyup", "alt"};

// A mapped child of the root window: a top-level window as the X server
// stacks it (under a window manager, its frame).
struct StackedWindow {
    unsigned long id = 0;
    QString name;
    QRect rect;
    bool drawn = true;  // InputOutput; an InputOnly window draws nothing
};

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The whole keyboard held by a client of the test for as long as this
// lives, as an open menu or a window switcher holds it: the other clients
// get no key events meanwhile.
class KeyboardGrab {
public:
    KeyboardGrab() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        held_ = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync,
                              CurrentTime)
                == GrabSuccess;
        // In force before the caller's next key reaches the server.
        XSync(display_, False);
    }
    ~KeyboardGrab()
    {
        if (!display_)
            return;
        XUngrabKeyboard(display_, CurrentTime);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    bool held() const { return held_; }

private:
    Display* display_;
    bool held_ = false;
};

// The mapped top-level windows, topmost first.
std::vector<StackedWindow> stackedWindows()
{
    std::vector<StackedWindow> result;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return result;
    // A window may go away while it is looked at.
    XErrorHandler previous = XSetErrorHandler(ignoreXErrors);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = count; i-- > 0;) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            StackedWindow window;
            window.id = children[i];
            window.rect = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
            window.drawn = attributes.c_class == InputOutput;
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                window.name = QString::fromUtf8(name);
                XFree(name);
            }
            result.push_back(window);
        }
        if (children)
            XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return result;
}

QImage grabScreen(const QRect& rect)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage() : QImage();
}

// The capsule's accessible label, once a node of the app carries one of the
// texts it shows while a dictation runs.
QString capsuleLabelIn(const AtspiTree& tree, const QRegularExpression& pattern)
{
    for (const auto& node : tree.snapshot(QStringLiteral("Wendle"))) {
        if (node.name.contains(pattern))
            return node.name;
    }
    return {};
}

// A new user's shortcuts: push-to-talk on Alt+Shift, no hands-free one.
const HotkeyConfig kAltShiftPushToTalk{
    HotkeyBinding{{HotkeyModifierKey::option, HotkeyModifierKey::shift}, std::nullopt}, std::nullopt};

void storeHotkeys(DefaultsStore& store, const HotkeyConfig& config)
{
    store.setData(QStringLiteral("hotkeyConfig"), QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact));
}

class DesktopDictation : public RunningAppDictation {
protected:
    void SetUp() override
    {
        windowManager_.setProcessChannelMode(QProcess::ForwardedChannels);
        windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager_.waitForStarted());
        // The window manager announces itself on the root window once it runs.
        ASSERT_TRUE(wendle::test::waitUntil([] {
            return wendle::test::commandOutput("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        }, std::chrono::seconds(30)));
        {
            DefaultsStore store(DefaultsStore::standardPath());
            storeHotkeys(store, hotkeys_);
        }
        RunningAppDictation::SetUp();
    }
    void TearDown() override
    {
        RunningAppDictation::TearDown();
        windowManager_.terminate();
        if (!windowManager_.waitForFinished(3000))
            windowManager_.kill();
    }

    // The capsule's accessible label, once a node of the app carries one.
    QString capsuleLabel() const
    {
        static const QRegularExpression states(QStringLiteral("^(Warming up mic|Listening|Transcribing)\u2026$"));
        return capsuleLabelIn(tree_, states);
    }

    bool logSaysAfter(qsizetype from, const QByteArray& text) { return log().indexOf(text, from) >= 0; }

    HotkeyConfig hotkeys_ = kAltShiftPushToTalk;
    QProcess windowManager_;
    AtspiTree tree_;
};

TEST_F(DesktopDictation, WhileRecordingTheCapsuleIsOnTopListeningWithAMovingLevelOverALiveDesktop)
{
    Target target(DICTATION_TARGET);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    focusWindowNamed("^Dictation Target$");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    MicFeed mic;
    xdotool(kHoldAltShift);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Engine started"); }, std::chrono::seconds(30)))
        << log().toStdString();
    QElapsedTimer sinceStart;
    sinceStart.start();
    QString label;
    // When the look that found the label began: a walk of the app's
    // accessible tree takes a while of its own on a loaded machine.
    qint64 lookedAt = 0;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        lookedAt = sinceStart.elapsed();
        return (label = capsuleLabel()) == "Listening\u2026";
    }, std::chrono::seconds(10))) << label.toStdString();
    EXPECT_LE(lookedAt, 500) << "the capsule says it listens as soon as the microphone runs";

    // The capsule is the topmost drawn window at the top centre.
    const QString capsuleId = wendle::test::visibleWindows("^Wendle Recording$").value(0);
    ASSERT_FALSE(capsuleId.isEmpty());
    const QRect capsule = windowGeometry("^Wendle Recording$");
    EXPECT_LE(std::abs(capsule.center().x() - screen.center().x()), 2);
    EXPECT_LT(capsule.top(), 80);
    std::vector<StackedWindow> stack = stackedWindows();
    const auto topmost = std::find_if(stack.begin(), stack.end(), [&](const StackedWindow& window) {
        return window.drawn && window.rect.contains(capsule.center());
    });
    ASSERT_NE(topmost, stack.end());
    EXPECT_EQ(QString::number(topmost->id), capsuleId) << topmost->name.toStdString();
    // Nothing of Wendle's that draws covers the screen: the selection layer
    // only takes the pointer.
    for (const StackedWindow& window : stack) {
        if (window.drawn && window.name.startsWith("Wendle")) {
            EXPECT_FALSE(window.rect.contains(screen)) << window.name.toStdString();
        }
    }

    // The level follows the voice: two looks at the capsule 300 ms apart differ.
    ASSERT_TRUE(mic.start(wendle::test::testdataPath("audio/jfk.wav")));
    bool levelMoved = false;
    for (int attempt = 0; attempt < 20 && !levelMoved; ++attempt) {
        const QImage before = grabScreen(capsule);
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        levelMoved = grabScreen(capsule) != before;
    }
    EXPECT_TRUE(levelMoved);
    EXPECT_EQ(capsuleLabel(), "Listening\u2026");

    // The desktop under the selection is live: a window moved during the
    // recording shows at its new place.
    const QString targetId = wendle::test::visibleWindows("^Dictation Target$").value(0);
    xdotool({"windowmove", "--sync", targetId, "900", "500"});
    const QRect moved = windowGeometry("^Dictation Target$");
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        const QImage image = grabScreen(QRect(moved.center(), QSize(1, 1)));
        return !image.isNull() && image.pixelColor(0, 0) == kTargetColour;
    })) << "the screen shows the window where it went";

    ASSERT_TRUE(mic.waitHeard());
    xdotool(kReleaseAltShift);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording stopped"); })) << log().toStdString();
    EXPECT_FALSE(newHistoryText().isEmpty());
}

// Speech as loud as the recording's keeps the meter at its top for seconds
// on end; the bars still move with every stretch of sound that arrives.
TEST_F(DesktopDictation, WhileSpeechPlaysEveryLookAtTheCapsuleDiffersFromTheOneBefore)
{
    Target target(DICTATION_TARGET);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    focusWindowNamed("^Dictation Target$");

    MicFeed mic;
    xdotool(kHoldAltShift);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Engine started"); }, std::chrono::seconds(30)))
        << log().toStdString();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return capsuleLabel() == "Listening\u2026"; }, std::chrono::seconds(30)));
    const QRect capsule = windowGeometry("^Wendle Recording$");
    ASSERT_FALSE(capsule.isEmpty());

    // From five seconds in the recording speaks without a pause for two
    // seconds and more.
    ASSERT_TRUE(mic.start(wendle::test::testdataPath("audio/jfk.wav")));
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(5000));
    constexpr int kLooks = 8;
    std::vector<QImage> looks;
    for (int look = 0; look < kLooks; ++look) {
        if (look > 0)
            wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        looks.push_back(grabScreen(capsule));
        ASSERT_FALSE(looks.back().isNull());
    }
    // Every look was taken while the speech was still being heard.
    ASSERT_TRUE(mic.playing()) << "the looks took longer than the speech";
    for (int look = 1; look < kLooks; ++look)
        EXPECT_NE(looks[look], looks[look - 1]) << "looks " << look << " and " << look + 1 << " are the same";
    EXPECT_EQ(capsuleLabel(), "Listening\u2026");

    ASSERT_TRUE(mic.waitHeard());
    xdotool(kReleaseAltShift);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording stopped"); })) << log().toStdString();
    EXPECT_FALSE(newHistoryText().isEmpty());
}

TEST_F(DesktopDictation, AfterAltTabOrAKeyboardGrabTypingACapitalLetterStartsNoDictation)
{
    Target first(DICTATION_TARGET, {"First Target"});
    Target second(DICTATION_TARGET, {"Second Target"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return first.printed("ready") && second.printed("ready"); }));
    // Both known to the window manager, the second one in front.
    for (const char* name : {"^First Target$", "^Second Target$"}) {
        QString window;
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !(window = wendle::test::visibleWindows(name).value(0)).isEmpty(); }));
        xdotool({"windowactivate", "--sync", window});
    }
    const QString before = wendle::test::commandOutput("xdotool", {"getactivewindow"});
    Target& focused = first;

    // Types into the focused field and checks that no dictation began.
    const auto typeWithoutDictating = [&](const QString& expectedField) {
        const qsizetype mark = log().size();
        xdotool({"type", "--delay", "60", "Hello World"});
        EXPECT_TRUE(wendle::test::waitUntil([&] { return focused.fieldText() == expectedField; }))
            << focused.fieldText().toStdString();
        // Long enough for a start, a recording and its message to show.
        wendle::test::waitUntil([] { return false; }, std::chrono::seconds(2));
        EXPECT_FALSE(logSaysAfter(mark, "Hands-free started")) << log().mid(mark).toStdString();
        EXPECT_FALSE(logSaysAfter(mark, "Push-to-talk started")) << log().mid(mark).toStdString();
        EXPECT_FALSE(logSaysAfter(mark, "Recording started")) << log().mid(mark).toStdString();
        EXPECT_FALSE(overlayShown());
        EXPECT_TRUE(lastHistoryText().isEmpty());
    };

    // The window manager takes the keyboard while it switches: Alt is let go
    // during its grab.
    // On a loaded machine the window manager can miss the release and stay in
    // its switcher: Escape ends that, and the switch is made again.
    bool switched = false;
    for (int attempt = 0; attempt < 3 && !switched; ++attempt) {
        xdotool({"keydown", "alt", "key", "Tab"});
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        xdotool({"keyup", "alt"});
        switched = wendle::test::waitUntil(
            [&] { return wendle::test::commandOutput("xdotool", {"getactivewindow"}) != before; },
            std::chrono::seconds(10));
        if (!switched)
            xdotool({"key", "Escape"});
    }
    ASSERT_TRUE(switched) << "the window manager switched windows";
    typeWithoutDictating("Hello World");

    // Whether the window manager's grab is already in place when Alt comes
    // up depends on how quickly it handles the Tab: a grab that is certainly
    // there, as an open menu or a desktop's switcher holds one, shows that a
    // release during another client's grab is seen.
    xdotool({"keydown", "alt"});
    {
        const KeyboardGrab grab;
        ASSERT_TRUE(grab.held());
        xdotool({"keyup", "alt"});
    }
    typeWithoutDictating("Hello WorldHello World");
}

TEST_F(DesktopDictation, ADragOverTheCapsuleCapturesTheAppBelowWithoutIt)
{
    Target target(DICTATION_TARGET);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    focusWindowNamed("^Dictation Target$");
    const QString targetId = wendle::test::visibleWindows("^Dictation Target$").value(0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The target sits under the capsule, at the top centre.
    xdotool({"windowmove", "--sync", targetId, QString::number(screen.center().x() - 250), "0"});
    const QRect field = windowGeometry("^Dictation Target$");

    MicFeed mic;
    xdotool(kHoldAltShift);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("ScreenshotCaptureService activated"); },
                                        std::chrono::seconds(30)))
        << log().toStdString();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return capsuleLabel() == "Listening\u2026"; }));
    const QRect capsule = windowGeometry("^Wendle Recording$");
    // From inside the field, above and below the capsule's band, across it.
    const QPoint from(capsule.left() - 40, field.top() + 4);
    const QPoint to(capsule.right() + 40, std::max(capsule.bottom() + 40, field.top() + 80));
    ASSERT_TRUE(field.contains(from) && field.contains(to));
    ASSERT_TRUE(QRect(from, to).intersects(capsule));
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    xdotool({"mousemove", QString::number((from.x() + to.x()) / 2), QString::number((from.y() + to.y()) / 2)});
    xdotool({"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Screenshot captured: "); })) << log().toStdString();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return overlayShown(); })) << "the capsule is back after the capture";
    xdotool(kReleaseAltShift);

    // Without speech only the screenshot is delivered; this tier leaves it on
    // the clipboard: every pixel the target's own colour.
    QImage image;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        image = QGuiApplication::clipboard()->image();
        return !image.isNull();
    }, std::chrono::seconds(30))) << log().toStdString();
    EXPECT_EQ(image.size(), QSize(to.x() - from.x(), to.y() - from.y()));
    int foreign = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            foreign += image.pixelColor(x, y) != kTargetColour ? 1 : 0;
    }
    EXPECT_EQ(foreign, 0) << "pixels that are not the app's own, e.g. the capsule's";
}

// xterm as it comes takes no paste chord: Ctrl+Shift+V would reach its
// program as a ^V and nothing would fetch the clipboard. The dictation is
// typed into it at once, with no chord sent, and the user's clipboard is
// still there; the same for uxterm, xterm with the class UXTerm.
TEST_F(DesktopDictation, AnXtermThatTakesNoPasteChordGetsTheDictationTyped)
{
    for (const QStringList& options : {QStringList{}, QStringList{"-class", "UXTerm"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const qsizetype mark = log().size();
        const QString typed = dictateIntoTerminal("Plain Xterm", options, kHoldAltShift, kReleaseAltShift);
        EXPECT_FALSE(typed.contains(QChar(0x16))) << "a stray ^V";
        EXPECT_TRUE(wendle::test::waitUntil([&] { return logSaysAfter(mark, "the window takes no paste chord"); }))
            << log().mid(mark).toStdString();
        EXPECT_FALSE(logSaysAfter(mark, "not fetched")) << "no wait for a paste";
    }
}

// A window that takes no paste and may not be typed into (no accessibility,
// not a terminal): the dictation stays on the clipboard and the capsule says
// it could not be pasted there.
TEST_F(DesktopDictation, AWindowThatTakesNoPasteKeepsTheDictationOnTheClipboardAndTheCapsuleSaysSo)
{
    Target viewer("xmessage", {"-title", "Nothing Takes Text", "-geometry", "400x200", "Nothing here takes text."});
    focusWindowNamed("^Nothing Takes Text$");
    setClipboardText(QStringLiteral("what the user copied"));
    dictate(kHoldAltShift, kReleaseAltShift);
    waitForTheDelivery();
    // While the paste is waited for, the capsule says so.
    const QRegularExpression pasting(QStringLiteral("^Pasting\u2026$"));
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !capsuleLabelIn(tree_, pasting).isEmpty(); },
                                        std::chrono::seconds(30)))
        << log().toStdString();
    const QString history = newHistoryText();
    ASSERT_FALSE(history.isEmpty());
    const QRegularExpression said(QStringLiteral("^Couldn't paste here\\. Text copied to clipboard\\.$"));
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !capsuleLabelIn(tree_, said).isEmpty(); },
                                        std::chrono::seconds(30)))
        << log().toStdString();
    EXPECT_EQ(clipboardText().trimmed().toStdString(), history.toStdString());
    EXPECT_FALSE(log().contains("typed the text instead"));
}

// Shortcut texts on every page as a Linux user reads them: Ctrl, Alt, Shift
// and the cap the keyboard layout prints on the key, whatever layout the
// X server has when the app starts or switches to while it runs.
class KeyCapsOnADesktop : public DesktopDictation {
protected:
    // The key left of X on a US keyboard: Z there, Y on a German keyboard,
    // W on a French one.
    static constexpr std::uint16_t kKey = 6;

    void SetUp() override
    {
        setxkbmap("de");
        hotkeys_ = HotkeyConfig{
            HotkeyBinding{{HotkeyModifierKey::control, HotkeyModifierKey::option}, HotkeyKey{kKey}},
            HotkeyBinding{{HotkeyModifierKey::option, HotkeyModifierKey::shift}, std::nullopt}};
        DesktopDictation::SetUp();
    }
    void TearDown() override
    {
        DesktopDictation::TearDown();
        setxkbmap("us");
    }
    static void setxkbmap(const char* layout)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)}), 0);
    }

    // Every name, description and text of the app's nodes, once two looks
    // in a row find the same.
    QStringList settledTexts() const
    {
        QStringList texts;
        QStringList previous;
        wendle::test::waitUntil([&] {
            texts.clear();
            for (const auto& node : tree_.snapshot(QStringLiteral("Wendle")))
                texts << node.name << node.description << node.text;
            const bool settled = texts == previous && !texts.isEmpty();
            previous = texts;
            return settled;
        }, std::chrono::seconds(10));
        return texts;
    }

    // Opens a page, or a tab of the settings page, by its control's name.
    void open(const QString& role, const QString& name)
    {
        std::optional<AtspiTree::Node> control;
        ASSERT_TRUE(wendle::test::waitUntil([&] { return (control = screen_.find(role, name)).has_value(); }))
            << name.toStdString() << '\n' << screen_.dump().toStdString();
        ScreenDriver::click(*control);
    }

    // What every page and every settings tab shows, page by page.
    std::map<QString, QStringList> textsOfEveryPage()
    {
        std::map<QString, QStringList> pages;
        for (const char* page : {"Home", "History", "Notes", "Transcribe", "Meetings", "Audio Studio", "API",
                                 "Feedback"}) {
            open(QStringLiteral("push button"), QString::fromLatin1(page));
            pages[QString::fromLatin1(page)] = settledTexts();
        }
        open(QStringLiteral("push button"), QStringLiteral("Settings"));
        for (const char* tab : {"Speech", "Voice", "AI & Summaries", "Appearance", "About"}) {
            open(QStringLiteral("page tab"), QString::fromLatin1(tab));
            pages[QStringLiteral("Settings ") + QString::fromLatin1(tab)] = settledTexts();
        }
        return pages;
    }

    // No text names a key the Mac way; "Command palette" names a feature.
    static void expectLinuxKeyNames(const std::map<QString, QStringList>& pages)
    {
        static const QRegularExpression macKeyName(
            QStringLiteral("[\u2318\u2325\u21e7\u2303]|\\bOption\\b|\\bCommand\\b(?! palette)"));
        for (const auto& [page, texts] : pages) {
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(macKeyName)) << page.toStdString() << ": " << text.toStdString();
        }
    }
    static bool shows(const QStringList& texts, const QString& wanted)
    {
        return std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(wanted); });
    }

    ScreenDriver screen_{QStringLiteral("Wendle")};
};

TEST_F(KeyCapsOnADesktop, ShortcutsShowTheLayoutsKeyCapsOnEveryPageAndFollowALayoutChange)
{
    // The main window comes up with the app.
    open(QStringLiteral("push button"), QStringLiteral("Home"));
    auto pages = textsOfEveryPage();
    expectLinuxKeyNames(pages);
    for (const char* page : {"Home", "Settings Speech"}) {
        EXPECT_TRUE(shows(pages[page], "Alt+Shift")) << page << ": " << pages[page].join(" | ").toStdString();
        EXPECT_TRUE(shows(pages[page], "Ctrl+Alt+Y")) << page << ": " << pages[page].join(" | ").toStdString();
    }

    // The user picks the French layout while the app runs: the page on
    // screen follows without being opened again (the history page's hint
    // names the push-to-talk shortcut and has no clock of its own).
    open(QStringLiteral("push button"), QStringLiteral("History"));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return shows(settledTexts(), "Ctrl+Alt+Y"); }));
    setxkbmap("fr");
    EXPECT_TRUE(wendle::test::waitUntil([&] { return shows(settledTexts(), "Ctrl+Alt+W"); }))
        << settledTexts().join(" | ").toStdString();
    pages = textsOfEveryPage();
    expectLinuxKeyNames(pages);
    for (const char* page : {"Home", "Settings Speech"}) {
        EXPECT_TRUE(shows(pages[page], "Alt+Shift")) << page << ": " << pages[page].join(" | ").toStdString();
        EXPECT_TRUE(shows(pages[page], "Ctrl+Alt+W")) << page << ": " << pages[page].join(" | ").toStdString();
    }
    for (const auto& [page, texts] : pages)
        EXPECT_FALSE(shows(texts, "Ctrl+Alt+Y")) << page.toStdString() << " still shows the German cap";
}

// A cloud model whose provider refuses the request: the capsule shows the
// provider's own reason, not "Transcription failed".
struct CloudFailure {
    const char* what;
    int status;
    QByteArray body;
    const char* shown;  // a pattern of the text the capsule shows
};

class CloudDictation : public ::testing::TestWithParam<CloudFailure> {
protected:
    void SetUp() override
    {
        const QString data =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        const QString modelFolder = QDir(data).filePath("Models/Whisper/tiny.en");
        QDir().mkpath(modelFolder);
        ww::test::writeTestModel(ww::test::TestModelRecipe{}, modelFolder.toStdString(), "ggml-tiny.en.bin");
        {
            DefaultsStore store(DefaultsStore::standardPath());
            store.setDictionary("downloadedModelPaths", {{"whisper-tiny.en", modelFolder}});
            store.setString(QStringLiteral("selectedModelId"), QStringLiteral("openai-gpt-transcribe"));
            store.setBool(QStringLiteral("hasCompletedOnboarding"), true);
            store.setString(QStringLiteral("lastSeenWhatsNewVersion"), QStringLiteral(WENDLE_VERSION));
            storeHotkeys(store, kAltShiftPushToTalk);
        }
        ASSERT_TRUE(LiveUnifiedKeyStore().save(QStringLiteral("sk-test-key"), CanonicalProvider::openai));
        FakeResponse refusal;
        refusal.status = GetParam().status;
        refusal.body = GetParam().body;
        // A refusal that passes by itself is asked again: it answers the same each time.
        provider.route("POST", QStringLiteral("/v1/audio/transcriptions"), {refusal, refusal, refusal, refusal});

        QProcessEnvironment env = wendle::test::appEnvironment();
        env.insert("WENDLE_CLOUD_BASE_URL", provider.baseUrl().toString());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(WENDLE_BINARY, {});
        ASSERT_TRUE(app.waitForStarted());
        ASSERT_TRUE(wendle::test::waitUntil([&] {
            return log().contains("ensureModelReady: cloud model openai-gpt-transcribe ready");
        }, std::chrono::seconds(60))) << log().toStdString();
        ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("DictationController ready"); }));
    }
    void TearDown() override
    {
        app.terminate();
        if (!app.waitForFinished(5000))
            app.kill();
    }
    QByteArray log()
    {
        output_ += app.readAll();
        return output_;
    }

    FakeHttpServer provider;
    QProcess app;
    QByteArray output_;
    AtspiTree tree;
};

// The refused recording is not thrown away: with clips kept (as they are by
// default) it stays in the history as a failed entry, without a made-up
// text, and its clip is on disk to be transcribed again.
TEST_P(CloudDictation, TheCapsuleShowsTheProvidersOwnReasonAndTheRecordingStaysInHistory)
{
    MicFeed mic;
    xdotool(kHoldAltShift);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording started"); }, std::chrono::seconds(30)))
        << log().toStdString();
    ASSERT_TRUE(mic.play(wendle::test::testdataPath("audio/jfk.wav")));
    xdotool(kReleaseAltShift);
    const QRegularExpression shown(QString::fromUtf8(GetParam().shown));
    QString label;
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !(label = capsuleLabelIn(tree, shown)).isEmpty(); },
                                        std::chrono::seconds(60)))
        << log().toStdString();
    EXPECT_FALSE(log().contains("Transcription failed")) << "not the generic text";
    EXPECT_FALSE(provider.requests().isEmpty());

    QJsonObject kept;
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        DefaultsStore store(DefaultsStore::standardPath());
        const auto data = store.data(QStringLiteral("transcriptionHistory"));
        const QJsonArray entries = data ? QJsonDocument::fromJson(*data).array() : QJsonArray();
        kept = entries.isEmpty() ? QJsonObject() : entries.last().toObject();
        return !kept.isEmpty();
    }, std::chrono::seconds(30))) << log().toStdString();
    EXPECT_EQ(kept.value("failure").toString(), label) << "marked failed, with what the user was told";
    EXPECT_EQ(kept.value("text").toString(), QString()) << "no made-up transcript";
    EXPECT_EQ(kept.value("modelId").toString(), "openai-gpt-transcribe");
    EXPECT_GT(kept.value("durationSeconds").toDouble(), 5.0);
    const QDir clips(QFileInfo(DefaultsStore::standardPath()).absolutePath() + QStringLiteral("/DictationAudio"));
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        return QFileInfo(clips.filePath(kept.value("id").toString() + QStringLiteral(".wav"))).size() > 16000;
    })) << "the clip of " << kept.value("id").toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CloudDictation,
    ::testing::Values(
        CloudFailure{"BadKey", 401,
                     R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})",
                     "^OpenAI API key is invalid or expired\\.$"},
        CloudFailure{"RateLimit", 429,
                     R"({"error":{"message":"Rate limit reached for requests","type":"requests","code":"rate_limit_exceeded"}})",
                     "^OpenAI is rate limiting transcription requests\\."}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
