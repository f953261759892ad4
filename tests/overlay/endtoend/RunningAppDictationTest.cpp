// The real app dictating into another application: Xvfb, PulseAudio with the
// virtual microphone, AT-SPI on a private bus, and the model hub at a fake on
// 127.0.0.1 serving a generated tiny.en model that the first launch fetches.
// xdotool holds the shortcut while the microphone plays a recording; the
// words must land in the target's focused field and the clipboard must come
// back to what it held.
#include "RunningApp.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using namespace running_app;

TEST_F(RunningAppDictation, HoldingTheShortcutTypesTheDictationIntoTheFocusedFieldAndRestoresTheClipboard)
{
    dictateIntoField(QProcessEnvironment::systemEnvironment(), kHoldOption, kReleaseOption);
}

TEST_F(RunningAppDictation, HandsFreeShortcutStartsAndStopsTheSameDictation)
{
    dictateIntoField(QProcessEnvironment::systemEnvironment(), kTapOptionShift, kTapOptionShift);
}

TEST_F(RunningAppDictation, AnApplicationWithoutAccessibilityStillReceivesThePaste)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    env.remove("QT_ACCESSIBILITY");
    env.insert("QT_ACCESSIBILITY", "0");
    dictateIntoField(env, kHoldOption, kReleaseOption);
}

TEST_F(RunningAppDictation, ATerminalGetsItsOwnPasteChordAndNoLineFeed)
{
    // A terminal that pastes the clipboard on Ctrl+Shift+V, as most do: xterm
    // given that key and the window class of LXTerminal, as plain xterm and
    // uxterm are typed into without a chord.
    const QString typed = dictateIntoTerminal(
        "Dictation Terminal",
        {"-name", "lxterminal", "-class", "Lxterminal", "-xrm",
         "*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)"},
        kHoldOption, kReleaseOption);
    EXPECT_EQ(typed.trimmed(), lastHistoryText()) << "pasted, nothing else";
    EXPECT_FALSE(log().contains("typed the text instead"));
    EXPECT_FALSE(log().contains("takes no paste chord"));
}

TEST_F(RunningAppDictation, ADragCapturesTheRegionAndAClickPassesThroughWithItsButton)
{
    Target target(DICTATION_TARGET);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    focusWindowNamed("^Dictation Target$");
    const QRect field = windowGeometry("^Dictation Target$");
    ASSERT_GT(field.width(), 200);
    setClipboardText(QStringLiteral("what the user copied"));

    MicFeed mic;
    xdotool(kHoldOption);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("ScreenshotCaptureService activated"); }))
        << log().toStdString();
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        return !wendle::test::visibleWindows("^Wendle Screenshot$").isEmpty();
    }));
    const QPoint from = field.topLeft() + QPoint(60, 60);
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    xdotool({"mousemove", QString::number(from.x() + 60), QString::number(from.y() + 30)});
    xdotool({"mousemove", QString::number(from.x() + 120), QString::number(from.y() + 70), "mouseup", "1"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Screenshot captured: "); })) << log().toStdString();
    // A right click during the recording reaches the target with its button.
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        return !wendle::test::visibleWindows("^Wendle Screenshot$").isEmpty();
    }));
    xdotool({"mousemove", QString::number(from.x() + 10), QString::number(from.y() + 10), "click", "3"});
    EXPECT_TRUE(wendle::test::waitUntil([&] { return target.printed("press:2"); })) << "Qt::RightButton";
    ASSERT_TRUE(mic.play(wendle::test::testdataPath("audio/jfk.wav")));
    xdotool(kReleaseOption);

    waitForTheDelivery();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !target.fieldText().isEmpty(); }, std::chrono::seconds(30)))
        << log().toStdString();
    const QString history = newHistoryText();
    EXPECT_EQ(target.fieldText().trimmed(), history);
    EXPECT_TRUE(log().contains("smart paste: tier=plainText")) << log().toStdString();
    // This tier leaves the screenshot on the clipboard: the target's own colour, 120 by 70.
    QImage image;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        image = QGuiApplication::clipboard()->image();
        return !image.isNull();
    }, std::chrono::seconds(60)));
    EXPECT_EQ(image.size(), QSize(120, 70));
    EXPECT_EQ(image.pixelColor(60, 35), QColor(0x33, 0x66, 0xcc));
}

}  // namespace
