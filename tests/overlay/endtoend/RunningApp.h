#pragma once

// The real app on the test's X server, PulseAudio with the virtual
// microphone, AT-SPI on a private bus, and the model hub at a fake on
// 127.0.0.1 serving a generated tiny.en model that the first launch fetches;
// with the program of the tests that takes the dictation.
#include "FakeHttpServer.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"
#include "support/MicFeed.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;
using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::MicFeed;

namespace running_app {

using wendle::test::commandOutput;

inline void xdotool(const QStringList& args) { ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0); }

// A program of the test whose window takes the dictation; it prints its
// field's text on every change.
class Target {
public:
    explicit Target(const QString& program, const QStringList& arguments = {},
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        EXPECT_TRUE(process_.waitForStarted());
    }
    ~Target()
    {
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
    }
    QString fieldText()
    {
        output_ += process_.readAllStandardOutput();
        const qsizetype at = output_.lastIndexOf("text:");
        if (at < 0)
            return {};
        const qsizetype end = output_.indexOf('\n', at);
        return QString::fromUtf8(QByteArray::fromBase64(output_.mid(at + 5, end - at - 5)));
    }
    qint64 pid() const { return process_.processId(); }
    bool printed(const QByteArray& marker)
    {
        output_ += process_.readAllStandardOutput();
        return output_.contains(marker);
    }

private:
    QProcess process_;
    QByteArray output_;
};

class RunningAppDictation : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string folder = ww::test::freshFolder("hub-model");
        QFile model(QString::fromStdString(ww::test::writeTestModel(ww::test::TestModelRecipe{}, folder,
                                                                     "ggml-tiny.en.bin")));
        ASSERT_TRUE(model.open(QIODevice::ReadOnly));
        FakeResponse response;
        response.contentType = "application/octet-stream";
        response.body = model.readAll();
        // A first launch fetches the default model whatever is selected: the
        // hub serves the small generated model under both names.
        if (serveModel) {
            hub.route("GET", QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin"), {response});
            hub.route("GET", QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin"), {response});
        }

        {
            DefaultsStore store(DefaultsStore::standardPath());
            store.setString(QStringLiteral("selectedModelId"), QStringLiteral("whisper-tiny.en"));
            store.setBool(QStringLiteral("hasCompletedOnboarding"), true);
            store.setString(QStringLiteral("lastSeenWhatsNewVersion"), QStringLiteral(WENDLE_VERSION));
        }
        const QString runtime = QDir(wendle::test::scratchDir()).filePath("app-runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QT_QPA_PLATFORM", qtPlatform);
        env.insert("WENDLE_MODEL_HUB_URL", hub.baseUrl().toString() + '/');
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(WENDLE_BINARY, {});
        ASSERT_TRUE(app.waitForStarted());
        // The controller is made once the main window shows, which on a
        // loaded machine takes the app well over half a minute; the bound only
        // catches an app that never gets there.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("DictationController ready"); },
                                            std::chrono::seconds(120)))
            << log().toStdString();
        if (!serveModel)
            return;
        ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("ensureModelReady: whisper-small.en ready"); },
                                            std::chrono::seconds(120)))
            << log().toStdString();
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

    // Focuses the target's window the way a click would.
    void focusWindowNamed(const QString& name)
    {
        QString window;
        ASSERT_TRUE(wendle::test::waitUntil([&] {
            window = wendle::test::visibleWindows(name).value(0);
            return !window.isEmpty();
        }, std::chrono::seconds(20)));
        xdotool({"windowfocus", "--sync", window});
    }

    // This process owns the clipboard it sets, and serves it while it waits.
    static void setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    static QJsonArray historyEntries()
    {
        DefaultsStore store(DefaultsStore::standardPath());
        const auto data = store.data(QStringLiteral("transcriptionHistory"));
        return data ? QJsonDocument::fromJson(*data).array() : QJsonArray();
    }
    QString lastHistoryText()
    {
        const QJsonArray entries = historyEntries();
        return entries.isEmpty() ? QString() : entries.last().toObject().value("text").toString();
    }

    static bool overlayShown() { return !wendle::test::visibleWindows("^Wendle Recording$").isEmpty(); }

    // The platform the app runs on; a Wayland test sets "wayland".
    QString qtPlatform = QStringLiteral("xcb");
    // Without it the hub has no model, and dictation has none to start with.
    bool serveModel = true;
    FakeHttpServer hub;
    QProcess app;
    QByteArray output_;
    // Where the log and the history stood when the last dictation began, so
    // a second dictation in the same test waits for its own lines and entry.
    qsizetype dictationLogMark_ = 0;
    qsizetype historyBeforeDictation_ = 0;

    bool logSaysSinceDictation(const QByteArray& text) { return log().indexOf(text, dictationLogMark_) >= 0; }

    // Speaks the recording into the microphone between the two key sequences.
    void dictate(const QStringList& start, const QStringList& stop)
    {
        dictationLogMark_ = log().size();
        historyBeforeDictation_ = historyEntries().size();
        MicFeed mic;
        // A loaded machine may take the app many seconds to answer each key.
        constexpr std::chrono::seconds keyAnswer(60);
        xdotool(start);
        ASSERT_TRUE(wendle::test::waitUntil([&] { return overlayShown(); }, keyAnswer)) << log().toStdString();
        ASSERT_TRUE(wendle::test::waitUntil([&] { return logSaysSinceDictation("Recording started"); }, keyAnswer));
        ASSERT_TRUE(mic.play(wendle::test::testdataPath("audio/jfk.wav")));
        xdotool(stop);
        ASSERT_TRUE(wendle::test::waitUntil([&] { return logSaysSinceDictation("Recording stopped"); }, keyAnswer));
        EXPECT_TRUE(overlayShown()) << "the overlay stays while the recording is transcribed";
    }

    // Waits until the app says it has pasted the dictation. Transcribing
    // takes seconds on an idle machine and can take minutes on a loaded one,
    // so the bound is near the test's own time-out rather than a guess at
    // how long it should take.
    void waitForTheDelivery()
    {
        ASSERT_TRUE(wendle::test::waitUntil([&] { return logSaysSinceDictation("Text injected"); },
                                            std::chrono::seconds(180)))
            << log().toStdString();
    }

    // The new history entry, once saved.
    QString newHistoryText()
    {
        QString history;
        EXPECT_TRUE(wendle::test::waitUntil([&] {
            return historyEntries().size() > historyBeforeDictation_ && !(history = lastHistoryText()).isEmpty();
        }, std::chrono::seconds(60)))
            << log().toStdString();
        return history;
    }

    // Dictates into an xterm (titled `title`, with `options` of its own)
    // whose program writes every byte it receives to a file, so a line feed
    // or a ^V (no literal-next on the tty) would show; returns what arrived
    // once it holds the new history text.
    QString dictateIntoTerminal(const QString& title, const QStringList& options, const QStringList& start,
                                const QStringList& stop)
    {
        const QString received = QDir(wendle::test::scratchDir()).filePath("terminal-input");
        Target terminal("xterm", options + QStringList{"-title", title, "-e", "sh", "-c",
                                                       "stty -icanon -iexten -echo; exec cat > '" + received + "'"});
        focusWindowNamed('^' + QRegularExpression::escape(title) + '$');
        setClipboardText(QStringLiteral("what the user copied"));
        dictate(start, stop);
        waitForTheDelivery();
        const QString history = newHistoryText();
        EXPECT_FALSE(history.isEmpty());
        QString typed;
        EXPECT_TRUE(wendle::test::waitUntil([&] {
            QFile file(received);
            typed = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return !history.isEmpty() && typed.contains(history);
        }, std::chrono::seconds(60))) << typed.toStdString() << " vs " << history.toStdString() << log().toStdString();
        EXPECT_FALSE(typed.contains('\n'));
        EXPECT_TRUE(wendle::test::waitUntil([&] { return clipboardText() == "what the user copied"; }))
            << clipboardText().toStdString();
        return typed;
    }

    // Dictates into a Qt field and checks the text and the clipboard after.
    void dictateIntoField(const QProcessEnvironment& targetEnv, const QStringList& start, const QStringList& stop)
    {
        Target target(DICTATION_TARGET, {}, targetEnv);
        ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
        focusWindowNamed("^Dictation Target$");
        setClipboardText(QStringLiteral("what the user copied"));
        dictate(start, stop);
        waitForTheDelivery();
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !target.fieldText().isEmpty(); }, std::chrono::seconds(30)))
            << log().toStdString();
        const QString history = newHistoryText();
        ASSERT_FALSE(history.isEmpty());
        EXPECT_EQ(target.fieldText().trimmed().toStdString(), history.toStdString());
        EXPECT_TRUE(wendle::test::waitUntil([&] { return clipboardText() == "what the user copied"; }))
            << clipboardText().toStdString();
        EXPECT_TRUE(wendle::test::waitUntil([&] { return !overlayShown(); }));
    }
};

// The window's position and size on the screen.
inline QRect windowGeometry(const QString& name)
{
    const QString window = wendle::test::visibleWindows(name).value(0);
    const QString shell = commandOutput("xdotool", {"getwindowgeometry", "--shell", window});
    QRect rect;
    for (const QString& line : shell.split('\n')) {
        const QString key = line.section('=', 0, 0);
        const int value = line.section('=', 1).toInt();
        if (key == "X")
            rect.moveLeft(value);
        else if (key == "Y")
            rect.moveTop(value);
        else if (key == "WIDTH")
            rect.setWidth(value);
        else if (key == "HEIGHT")
            rect.setHeight(value);
    }
    return rect;
}

inline const QStringList kHoldOption{"keydown", "alt"};
inline const QStringList kReleaseOption{"keyup", "alt"};
// The hands-free shortcut Alt+Shift, pressed and released.
inline const QStringList kTapOptionShift{"keydown", "alt", "keydown", "shift", "keyup", "shift", "keyup", "alt"};

}  // namespace running_app
