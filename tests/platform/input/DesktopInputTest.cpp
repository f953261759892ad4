// Synthetic keys, the active window and the focused accessible element, on a
// real X server with the accessibility bus, against a small Qt application
// with a focused multi-line field.
#include "platform/desktop/AccessibleFocus.h"
#include "platform/x11/GlobalShortcuts.h"
#include "platform/x11/XTestInput.h"

#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace {


// Starts the target process, keeps every byte it prints in output and stops it in TearDown,
// waiting up to 3 s.
class DesktopInput : public ::testing::Test {
protected:
    // Starts the target, with or without its accessibility bridge, and gives it the focus.
    void startTarget(bool accessible)
    {
        // With accessible false, the variable that forces the bridge on is removed and
        // QT_ACCESSIBILITY is set to 0 before start.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!accessible) {
            env.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
            env.insert("QT_ACCESSIBILITY", "0");
        }
        target.setProcessEnvironment(env);
        target.start(DICTATION_TARGET, {});
        ASSERT_TRUE(target.waitForStarted());
        // Output is appended rather than replaced, so "ready" still matches when it arrives split
        // across two reads.
        ASSERT_TRUE(wendle::test::waitUntil([&] {
            output += target.readAllStandardOutput();
            return output.contains("ready");
        }));
        QString window;
        ASSERT_TRUE(wendle::test::waitUntil([&] {
            // The anchored pattern matches only the exact title. value(0) gives an empty string
            // while no window is listed, so the wait goes on.
            window = wendle::test::visibleWindows("^Dictation Target$").value(0);
            return !window.isEmpty();
        }));
        // --sync makes xdotool wait until the focus has really moved, so keys sent afterwards
        // reach the target.
        ASSERT_EQ(QProcess::execute("xdotool", {"windowfocus", "--sync", window}), 0);
    }
    void TearDown() override
    {
        target.terminate();
        target.waitForFinished(3000);
    }
    QString fieldText()
    {
        output += target.readAllStandardOutput();
        // Takes the last "text:" report and decodes the Base64 payload that runs up to the next
        // newline. For "text:QUJD\n", mid starts 5 bytes after the match and takes 4 bytes. With
        // no such report it returns a null string.
        const qsizetype at = output.lastIndexOf("text:");
        return at < 0 ? QString()
                      : QString::fromUtf8(QByteArray::fromBase64(output.mid(at + 5, output.indexOf('\n', at) - at - 5)));
    }

    QProcess target;
    QByteArray output;
    x11::XTestInput input;
};

TEST_F(DesktopInput, FindsTheActiveWindowAndPastesIntoIt)
{
    ASSERT_TRUE(input.isAvailable());
    startTarget(true);
    // The active window must name the target's WM instance and process id.
    const auto window = input.activeWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->wmInstance, "dictation_target");
    EXPECT_EQ(window->pid, target.processId());

    // The clipboard is set first, so the paste chord inserts this text. The field is polled
    // because the target reports its text only later.
    QGuiApplication::clipboard()->setText("pasted by XTest");
    ASSERT_TRUE(input.postPasteChord(false));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return fieldText() == "pasted by XTest"; })) << fieldText().toStdString();
}

TEST_F(DesktopInput, ReadsHeldModifiersFromTheWholeKeymap)
{
    // Keys pressed by another client (xdotool here) show up, because the state is read from the
    // keymap.
    EXPECT_EQ(input.heldModifiers(), 0u);
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "shift", "keydown", "super"}), 0);
    EXPECT_EQ(input.heldModifiers(), unsigned(x11::shift | x11::super));
    ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "shift", "keyup", "super"}), 0);
    EXPECT_EQ(input.heldModifiers(), 0u);
}

TEST_F(DesktopInput, AReplayedClickLeavesAHeldKeyHeld)
{
    startTarget(true);
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "alt"}), 0);
    // Button 3 at (100, 100) is replayed with Alt and Control. Only Alt, which was held before,
    // must stay down.
    ASSERT_TRUE(input.postClick(3, 100, 100, x11::alt | x11::control));
    EXPECT_EQ(input.heldModifiers(), unsigned(x11::alt)) << "Ctrl came and went, Alt stays down";
    ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "alt"}), 0);
}

TEST_F(DesktopInput, TheFocusedFieldIsReadOverTheAccessibilityBus)
{
    startTarget(true);
    AccessibleFocus focus;
    // Polled because the focused element may not be on the bus yet right after start. On timeout
    // the last error is printed.
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        focus = focusedAccessible(target.processId());
        return focus.query == AccessibleFocus::Query::found;
    })) << focus.error.toStdString();
    EXPECT_EQ(focus.role, "text");
    EXPECT_TRUE(focus.hasCaret);
    // Either the editable-text interface or the editable state is enough.
    EXPECT_TRUE(focus.editableText || focus.editableState);

    // Our own process is never asked: it could not answer while it waits.
    EXPECT_EQ(focusedAccessible(QCoreApplication::applicationPid()).query, AccessibleFocus::Query::nothingFocused);
}

TEST_F(DesktopInput, AnApplicationWithoutAccessibilityShowsNothingFocused)
{
    // With the bridge off, the wait is expected to run its full 2 s and fail.
    startTarget(false);
    // Given as long as the accessible target needs to show up, it never does.
    EXPECT_FALSE(wendle::test::waitUntil([&] {
        return focusedAccessible(target.processId()).query != AccessibleFocus::Query::nothingFocused;
    }, std::chrono::seconds(2)));
}

}  // namespace
