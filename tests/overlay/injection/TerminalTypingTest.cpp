// Dictations typed into real terminals on a real X server under openbox:
// xterm and uxterm, which take no paste chord, get the text typed at once
// through XTest; their program is `cat` on a raw tty, so every byte the
// terminal sends is written to a file as it is, a ^V or a Ctrl+C included.
#include "overlay/LiveInjectionPorts.h"
#include "overlay/TextInjector.h"

#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

// After gtest, whose names Xlib's macros (None, Bool) would take.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

const QString kUsersClipboard = QStringLiteral("what the user copied");

// The keyboard's layout group, read and set on a connection of the test's own.
class KeyboardGroup {
public:
    KeyboardGroup() : display_(XOpenDisplay(nullptr)) {}
    ~KeyboardGroup()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    KeyboardGroup(const KeyboardGroup&) = delete;
    KeyboardGroup& operator=(const KeyboardGroup&) = delete;

    int active() const
    {
        XkbStateRec state{};
        return display_ && XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? state.group : -1;
    }
    void lock(int group)
    {
        XkbLockGroup(display_, XkbUseCoreKbd, unsigned(group));
        XSync(display_, False);
    }

private:
    Display* display_;
};

class TerminalTyping : public ::testing::Test {
protected:
    void TearDown() override
    {
        terminal_.terminate();
        if (!terminal_.waitForFinished(3000))
            terminal_.kill();
    }

    // Starts the terminal (`command` and its options) with `cat` writing
    // what it receives to a file, and brings its window to the front.
    void openTerminal(const QStringList& command)
    {
        static int opened = 0;
        const QString title = QStringLiteral("Typing Target %1").arg(++opened);
        received_ = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("received-%1").arg(opened));
        terminal_.setProcessChannelMode(QProcess::ForwardedChannels);
        terminal_.start(command.first(),
                        command.mid(1)
                            + QStringList{"-title", title, "-e", "sh", "-c",
                                          "stty raw -echo; exec cat > '" + received_ + "'"});
        ASSERT_TRUE(terminal_.waitForStarted());
        QString window;
        ASSERT_TRUE(wendle::test::waitUntil([&] {
            window = wendle::test::visibleWindows('^' + QRegularExpression::escape(title) + '$').value(0);
            return !window.isEmpty();
        }, std::chrono::seconds(20)));
        // The file is there once the tty is raw and cat runs.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return QFile::exists(received_); }, std::chrono::seconds(20)));
        ASSERT_EQ(QProcess::execute("xdotool", {"windowactivate", "--sync", window}), 0);
        ASSERT_TRUE(wendle::test::waitUntil([&] {
            const auto front = desktop_.activeWindow();
            return front && QString::number(front->id) == window;
        }));
    }

    // Injects the text and waits for at least `expected`'s length of bytes
    // past what had arrived before; returns those bytes.
    QByteArray inject(const QString& text, const QByteArray& expected)
    {
        const qsizetype from = received().size();
        QCoro::connect(injector_.inject(text, std::nullopt), &injector_, [](TextDelivery::Result) {});
        QByteArray bytes;
        EXPECT_TRUE(wendle::test::waitUntil([&] {
            bytes = received().mid(from);
            return bytes.size() >= expected.size();
        }, std::chrono::seconds(30))) << bytes.toStdString();
        return bytes;
    }

    QByteArray received() const
    {
        QFile file(received_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QProcess terminal_;
    QString received_;
    QtInjectionClipboard clipboard_;
    LiveInjectionDesktop desktop_;
    TextInjector injector_{clipboard_, desktop_};
};

// No chord is sent, so no ^V reaches the program; the text is typed at once,
// without the control characters recognition let through, with its line
// breaks as spaces, and the user's clipboard is never touched.
TEST_F(TerminalTyping, XtermAndUxtermGetTheTextTypedWithoutAnyControlCharacter)
{
    struct Text {
        QString dictated;
        QByteArray arrives;
    };
    const QList<Text> ascii{
        {QStringLiteral("Stop\u0003 it\u0004 now\u001b[2J\u007f\u0085\u009b.\tDone\nnext line"),
         "Stop it now[2J.\tDone next line"},
        {QStringLiteral("ls -la\r\n  rm -rf build "), "ls -la rm -rf build "},
    };
    struct Terminal {
        const char* name;
        QStringList command;
        QList<Text> texts;
    };
    const Terminal terminals[] = {
        {"xterm", {"xterm"}, ascii},
        // uxterm runs xterm with the class UXTerm in a UTF-8 locale.
        {"uxterm", {"uxterm"},
         ascii + QList<Text>{{QStringLiteral("caf\u00e9 \u2014 na\u00efve\u0085"), "caf\xc3\xa9 \xe2\x80\x94 na\xc3\xafve"}}},
    };
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.name);
        QGuiApplication::clipboard()->setText(kUsersClipboard);
        const std::optional<quint64> fetchesBefore = clipboard_.fetchCount();
        const quint64 changesBefore = clipboard_.changeCount();
        openTerminal(t.command);
        const auto front = desktop_.activeWindow();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->wmClass, t.command.first() == "uxterm" ? "UXTerm" : "XTerm");
        for (const Text& text : t.texts)
            EXPECT_EQ(inject(text.dictated, text.arrives), text.arrives);
        EXPECT_FALSE(received().contains('\x16')) << "no ^V";
        EXPECT_EQ(clipboard_.fetchCount(), fetchesBefore) << "nothing was pasted";
        EXPECT_EQ(clipboard_.changeCount(), changesBefore) << "the clipboard was left alone";
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kUsersClipboard);
        TearDown();
    }
}

// With two layouts configured and the second one active, each key is read in
// the second layout: "." is found where that layout has it, and Latin
// letters, which only the first has, still arrive as themselves. The user's
// active layout is the same afterwards.
TEST_F(TerminalTyping, KeysAreReadInTheLayoutThatIsActive)
{
    const QString text = QStringLiteral("Hello, World. Yes/no? zyx-1+2=3 (a_b) \"q\";");
    for (const char* layouts : {"us,ru", "us,de"}) {
        SCOPED_TRACE(layouts);
        ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", QString::fromLatin1(layouts)}), 0);
        KeyboardGroup group;
        group.lock(1);
        ASSERT_TRUE(wendle::test::waitUntil([&] { return group.active() == 1; }));
        openTerminal({"xterm"});
        EXPECT_EQ(inject(text, text.toUtf8()), text.toUtf8());
        EXPECT_EQ(group.active(), 1) << "the second layout is still the active one";
        TearDown();
        ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", "us"}), 0);
    }
}

}  // namespace
