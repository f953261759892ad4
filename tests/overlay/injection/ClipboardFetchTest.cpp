// The clipboard on a real X server, read by another client (xclip): only a
// fetch of the content counts, and a paste whose target is slow to fetch
// still receives the dictation rather than the clipboard put back after it.
#include "overlay/LiveInjectionPorts.h"
#include "overlay/TextInjector.h"

#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Another X client reading the clipboard. This process must keep turning
// meanwhile: it is the one that answers.
class ClipboardReader {
public:
    explicit ClipboardReader(const QStringList& extra = {}, double delaySeconds = 0)
    {
        const QString command = QStringLiteral("sleep %1; exec xclip -o -selection clipboard %2")
                                    .arg(delaySeconds)
                                    .arg(extra.join(QLatin1Char(' ')));
        process_.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    }
    // What it read, once it has ended.
    QString output()
    {
        EXPECT_TRUE(wendle::test::waitUntil([&] { return process_.state() == QProcess::NotRunning; },
                                            std::chrono::seconds(60)));
        return QString::fromUtf8(process_.readAllStandardOutput());
    }

private:
    QProcess process_;
};

// A text field in front whose application fetches the clipboard when the
// paste chord arrives, as slowly as a loaded machine makes it.
class SlowTarget final : public InjectionDesktop {
public:
    bool canPostKeys() const override { return true; }
    unsigned heldModifiers() const override { return 0; }
    bool postPasteChord(bool) override
    {
        reader = std::make_unique<ClipboardReader>(QStringList{}, 1.0);
        return true;
    }
    std::optional<x11::ActiveWindow> activeWindow() const override
    {
        x11::ActiveWindow window;
        window.id = 11;
        window.wmClass = QStringLiteral("Editor");
        window.pid = 4242;
        return window;
    }
    AccessibleFocus focusedElement(std::int64_t) const override
    {
        AccessibleFocus focus;
        focus.query = AccessibleFocus::Query::found;
        focus.role = QStringLiteral("text");
        return focus;
    }

    std::unique_ptr<ClipboardReader> reader;
};

TEST(ClipboardFetches, OnlyAFetchOfTheContentCounts)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QtInjectionClipboard clipboard;
    clipboard.setText(QStringLiteral("dictated"));
    ASSERT_TRUE(clipboard.fetchCount().has_value());
    const quint64 before = *clipboard.fetchCount();

    ClipboardReader formats({QStringLiteral("-t"), QStringLiteral("TARGETS")});
    EXPECT_TRUE(formats.output().contains(QStringLiteral("UTF8_STRING")));
    EXPECT_EQ(*clipboard.fetchCount(), before) << "listing the formats fetches nothing";

    ClipboardReader text;
    EXPECT_EQ(text.output(), QStringLiteral("dictated"));
    EXPECT_EQ(*clipboard.fetchCount(), before + 1);
}

TEST(ClipboardFetches, ASlowTargetPastesTheDictationAndTheUsersClipboardComesBackAfter)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
    QtInjectionClipboard clipboard;
    SlowTarget target;
    TextInjectorTimings timings;
    timings.restoreDelay = std::chrono::milliseconds(300);
    // Long enough that only the fetch, never the deadline, ends the wait.
    timings.fetchDeadline = std::chrono::seconds(60);
    TextInjector injector(clipboard, target, timings);

    QCoro::connect(injector.inject(QStringLiteral("dictated"), std::nullopt), &injector, [](TextDelivery::Result) {});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.reader != nullptr; }));
    EXPECT_EQ(target.reader->output(), QStringLiteral("dictated"));
    QString now;
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        ClipboardReader again;
        return (now = again.output()) == QStringLiteral("what the user copied");
    })) << "the restore follows the fetch; the clipboard holds " << now.toStdString();
}

}  // namespace
