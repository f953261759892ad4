// A paste the focused Qt field never receives (its program ignores the
// chord), on a real X server with openbox and the accessibility bus: after
// the wait the text is typed through XTest, and a line break becomes Return
// only in a field the accessibility bus calls multi-line.
#include "overlay/LiveInjectionPorts.h"
#include "overlay/TextInjector.h"

#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The live desktop, but the paste chord goes nowhere, as in a program that
// has no such key.
class ChordGoesNowhere final : public InjectionDesktop {
public:
    bool canPostKeys() const override { return live_.canPostKeys(); }
    unsigned heldModifiers() const override { return live_.heldModifiers(); }
    bool postPasteChord(bool) override { return true; }
    bool typeText(const QString& text) override { return live_.typeText(text); }
    std::optional<x11::ActiveWindow> activeWindow() const override { return live_.activeWindow(); }
    AccessibleFocus focusedElement(std::int64_t pid) const override { return live_.focusedElement(pid); }

private:
    LiveInjectionDesktop live_;
};

TEST(FieldTyping, ALineBreakIsReturnOnlyInAMultiLineFieldAndNoControlCharacterIsTyped)
{
    struct Case {
        const char* name;
        QStringList arguments;
        QString field;  // what the field holds afterwards
    };
    const Case cases[] = {
        {"multi-line", {"Field Target"}, QStringLiteral("one\ntwo three")},
        {"single-line", {"Field Target", "--single-line"}, QStringLiteral("one two three")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess target;
        target.start(QStringLiteral(DICTATION_TARGET), c.arguments);
        ASSERT_TRUE(target.waitForStarted());
        QByteArray output;
        ASSERT_TRUE(wendle::test::waitUntil([&] { return (output += target.readAllStandardOutput()).contains("ready"); }));
        QString window;
        ASSERT_TRUE(wendle::test::waitUntil(
            [&] { return !(window = wendle::test::visibleWindows("^Field Target$").value(0)).isEmpty(); }));
        ASSERT_EQ(QProcess::execute("xdotool", {"windowactivate", "--sync", window}), 0);
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));

        QtInjectionClipboard clipboard;
        ChordGoesNowhere desktop;
        TextInjectorTimings timings;
        timings.fetchDeadline = std::chrono::seconds(1);
        timings.lateFetchWindow = std::chrono::milliseconds(200);
        TextInjector injector(clipboard, desktop, timings);
        QCoro::connect(injector.inject(QStringLiteral("one\r\ntwo\u0003 three\u001b"), std::nullopt), &injector,
                       [](TextDelivery::Result) {});
        QString field;
        EXPECT_TRUE(wendle::test::waitUntil([&] {
            output += target.readAllStandardOutput();
            const qsizetype at = output.lastIndexOf("text:");
            field = at < 0 ? QString()
                           : QString::fromUtf8(QByteArray::fromBase64(output.mid(at + 5, output.indexOf('\n', at) - at - 5)));
            return field.size() >= c.field.size();
        }, std::chrono::seconds(30))) << field.toStdString();
        EXPECT_EQ(field, c.field);
        EXPECT_TRUE(wendle::test::waitUntil(
            [] { return QGuiApplication::clipboard()->text() == QStringLiteral("what the user copied"); }))
            << "the user's clipboard comes back";
        target.terminate();
        target.waitForFinished(3000);
    }
}

}  // namespace
