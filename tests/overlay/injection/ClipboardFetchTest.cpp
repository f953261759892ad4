// The clipboard on a real X server, read by another client (xclip) or by this
// app itself: only a fetch of the content counts, and a paste whose target is
// slow to fetch still receives the dictation rather than the clipboard put
// back after it.
#include "overlay/LiveInjectionPorts.h"
#include "overlay/TextInjector.h"

#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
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

// A text field in front: its window belongs to the process `pid`, and the
// paste chord makes it fetch the clipboard the way `paste` says.
class TextFieldInFront final : public InjectionDesktop {
public:
    TextFieldInFront(qint64 pid, std::function<void()> paste) : pid_(pid), paste_(std::move(paste)) {}
    bool canPostKeys() const override { return true; }
    unsigned heldModifiers() const override { return 0; }
    bool postPasteChord(bool) override
    {
        paste_();
        return true;
    }
    // Targets that fetch the paste in time are never typed into.
    bool typeText(const QString& text) override
    {
        if (!onType) {
            ADD_FAILURE() << "typed although the paste was fetched";
            return false;
        }
        return onType(text);
    }
    std::function<bool(const QString&)> onType;
    std::optional<x11::ActiveWindow> activeWindow() const override
    {
        x11::ActiveWindow window;
        window.id = 11;
        window.wmClass = QStringLiteral("Editor");
        window.pid = pid_;
        return window;
    }
    AccessibleFocus focusedElement(std::int64_t) const override
    {
        AccessibleFocus focus;
        focus.query = AccessibleFocus::Query::found;
        focus.role = QStringLiteral("text");
        return focus;
    }

private:
    qint64 pid_;
    std::function<void()> paste_;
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
    // Another application, fetching as slowly as a loaded machine makes it.
    std::unique_ptr<ClipboardReader> reader;
    TextFieldInFront target(4242, [&reader] { reader = std::make_unique<ClipboardReader>(QStringList{}, 1.0); });
    TextInjectorTimings timings;
    timings.restoreDelay = std::chrono::milliseconds(300);
    // Long enough that only the fetch, never the deadline, ends the wait.
    timings.fetchDeadline = std::chrono::seconds(60);
    TextInjector injector(clipboard, target, timings);

    QCoro::connect(injector.inject(QStringLiteral("dictated"), std::nullopt), &injector, [](TextDelivery::Result) {});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return reader != nullptr; }));
    EXPECT_EQ(reader->output(), QStringLiteral("dictated"));
    QString now;
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        ClipboardReader again;
        return (now = again.output()) == QStringLiteral("what the user copied");
    })) << "the restore follows the fetch; the clipboard holds " << now.toStdString();
}

// A target that fetches the paste only after the deadline, when the text has
// already been typed into it: the fetch finds nothing to paste, whether or
// not the user had something on the clipboard.
TEST(ClipboardFetches, APasteFetchedAfterTheTextWasTypedGetsNothing)
{
    for (const QString& usersClipboard : {QString(), QStringLiteral("what the user copied")}) {
        SCOPED_TRACE(usersClipboard.toStdString());
        if (usersClipboard.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(usersClipboard);
        QtInjectionClipboard clipboard;
        std::unique_ptr<ClipboardReader> reader;
        TextFieldInFront target(4242, [&reader] { reader = std::make_unique<ClipboardReader>(QStringList{}, 2.0); });
        QStringList typed;
        target.onType = [&typed](const QString& text) {
            typed.append(text);
            return true;
        };
        TextInjectorTimings timings;
        timings.restoreDelay = std::chrono::milliseconds(100);
        timings.fetchDeadline = std::chrono::milliseconds(300);
        // Longer than the late fetch can take: the clipboard is not yet the user's again.
        timings.lateFetchWindow = std::chrono::seconds(60);
        TextInjector injector(clipboard, target, timings);

        QCoro::connect(injector.inject(QStringLiteral("dictated"), std::nullopt), &injector,
                       [](TextDelivery::Result) {});
        ASSERT_TRUE(wendle::test::waitUntil([&] { return reader != nullptr; }));
        const QString late = reader->output();
        EXPECT_EQ(typed, QStringList{QStringLiteral("dictated")});
        EXPECT_EQ(late, QString()) << "the late fetch pasted it a second time";
    }
}

// Wendle's own window in front (dictating into a note): its text field reads
// the clipboard from within this process, which the X server never hears of,
// so no fetch is seen; the clipboard still comes back after the usual delay,
// and the log does not claim the paste went unfetched.
TEST(ClipboardFetches, APasteIntoThisAppsOwnWindowIsNotTakenForAnUnfetchedOne)
{
    WendleLog::setPath(wendle::test::scratchDir() + QStringLiteral("/wendle.log"));
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
    QtInjectionClipboard clipboard;
    QString pasted;
    TextFieldInFront ownWindow(QCoreApplication::applicationPid(), [&pasted] {
        QTimer::singleShot(50, [&pasted] { pasted = QGuiApplication::clipboard()->text(); });
    });
    TextInjectorTimings timings;
    timings.restoreDelay = std::chrono::milliseconds(300);
    // Short enough that a wait for a fetch would end, and be logged, while the test looks.
    timings.fetchDeadline = std::chrono::seconds(2);
    TextInjector injector(clipboard, ownWindow, timings);

    QCoro::connect(injector.inject(QStringLiteral("dictated"), std::nullopt), &injector, [](TextDelivery::Result) {});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !pasted.isEmpty(); }));
    EXPECT_EQ(pasted, QStringLiteral("dictated"));
    EXPECT_TRUE(wendle::test::waitUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("what the user copied"); }))
        << "the user's clipboard comes back";
    QFile log(WendleLog::path());
    const QByteArray logged = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    EXPECT_FALSE(logged.contains("not fetched")) << "the paste arrived:\n" << logged.toStdString();
}

}  // namespace
