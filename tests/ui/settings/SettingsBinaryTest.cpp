// The real wendle binary on Xvfb with the accessibility bus and the keyring,
// driven as a user would: every setting of the settings page that a user
// changes survives SIGTERM and a restart, shown by the page and stored under
// its key, and a provider key typed into the page lives in the keyring alone.
// A generated multilingual model is recorded so languages are ready.
#include "../main/BinaryApp.h"
#include "../main/ScreenLayout.h"
#include "app/DefaultsStore.h"
#include "app/ProviderCredentialStore.h"
#include "base/WendleLog.h"
#include "engines/whisper/TestModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUuid>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace ww = wendle::whisper;

namespace {

using wendle::test::waitUntil;

QString dataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
}

class SettingsBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        // A control cut off by the window's bottom edge can show while a
        // click at its centre misses it.
        screen.setClickMargin(40);
        QDir().mkpath(dataFolder());
        DefaultsStore store(QDir(dataFolder()).filePath("defaults.sqlite3"));
        const QString modelFolder = QDir(dataFolder()).filePath("Models/Whisper/large-v3-turbo");
        QDir().mkpath(modelFolder);
        ww::test::TestModelRecipe recipe;
        recipe.vocabFile = "whisper/vocab-ggml-tiny.bin";
        const std::string model = ww::test::writeTestModel(recipe, modelFolder.toStdString(), "ggml-large-v3-turbo.bin");
        store.setDictionary("downloadedModelPaths", {{"whisper-large-v3-turbo", QString::fromStdString(model)}});
        store.setString("selectedModelId", "whisper-large-v3-turbo");
        store.setBool("hasCompletedOnboarding", true);
        store.setString("lastSeenWhatsNewVersion", WENDLE_VERSION);
    }
    void TearDown() override { stop(); }

    // Starts the binary and opens its Settings page.
    void start()
    {
        ASSERT_TRUE(launch("push button", "Settings")) << output().toStdString();
        ASSERT_TRUE(clickUntil("push button", "Settings", [&] { return find("heading", "Settings").has_value(); }))
            << dump().toStdString();
    }

    bool openTab(const QString& tab)
    {
        return clickUntil("page tab", tab, [&] {
            const auto node = find("page tab", tab);
            return node && node->checked;
        });
    }

    std::optional<bool> checked(const QString& role, const QString& name) const
    {
        const auto node = reveal(role, name);
        return node ? std::optional<bool>(node->checked) : std::nullopt;
    }

    bool setSwitch(const QString& name, bool on)
    {
        return clickUntil("check box", name, [&] { return checked("check box", name) == on; });
    }

    std::optional<QString> comboText(const QString& name) const
    {
        const auto node = reveal("combo box", name);
        return node ? std::optional<QString>(node->description) : std::nullopt;
    }

    // Chooses an item of a pop-up picker from the keyboard: the picker takes
    // the focus, its list closes again, and the arrow keys walk its items.
    bool choose(const QString& combo, const QString& item)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!clickUntil("combo box", combo, [&] {
                    const auto node = find("combo box", combo);
                    return node && node->focused;
                }))
                continue;
            run("xdotool", {"key", "Escape"});
            for (const char* direction : {"Down", "Up"}) {
                for (int step = 0; step < 40; ++step) {
                    const std::optional<QString> shown = comboText(combo);
                    if (shown == item)
                        return true;
                    run("xdotool", {"key", direction});
                    // The end of the list is where a key changes nothing.
                    if (!waitUntil([&] { return comboText(combo) != shown; }, std::chrono::milliseconds(1500)))
                        break;
                }
            }
            if (comboText(combo) == item)
                return true;
        }
        return false;
    }

    std::optional<QString> fieldText(const QString& name) const
    {
        const auto node = reveal("text", name);
        return node ? std::optional<QString>(node->text) : std::nullopt;
    }

    bool isFocused(const QString& role, const QString& name) const
    {
        const auto nodes = all(role, name, false);
        return std::any_of(nodes.begin(), nodes.end(), [](const auto& node) { return node.focused; });
    }

    // Replaces a field's text by typing, as a user would. The field is reached
    // with Tab from the control that has the focus (Qt 6.4 reports no place on
    // screen for a field that was hidden when the page was built), and keys
    // are typed only once it has the focus: typed into a picker they would
    // choose its items instead.
    bool type(const QString& field, const QString& text)
    {
        for (int step = 0; step < 8 && !isFocused("text", field); ++step) {
            run("xdotool", {"key", "Tab"});
            waitUntil([&] { return isFocused("text", field); }, std::chrono::milliseconds(1500));
        }
        if (!isFocused("text", field))
            return false;
        run("xdotool", {"key", "ctrl+a", "BackSpace"});
        run("xdotool", {"type", "--delay", "30", text});
        return waitUntil([&] { return fieldText(field) == text; });
    }

    // Whether the cloud card shows its chosen model as the one in use:
    // "Active" where the "Use Cloud Model" button would be. Qt reports a
    // control scrolled out of view as hidden, so the rows below the model
    // picker are brought on screen first.
    bool cloudModelActive() const
    {
        screen.reveal("combo box", "Cloud model", 120);
        return find("label", "Active").has_value() && !find("push button", "Use Cloud Model").has_value();
    }

    // Replaces the text of the cloud card's key field, the one password field
    // of the Speech tab (Qt 6.4 leaves a password field unnamed). Its text
    // cannot be read back, so typing counts as done once `done` holds.
    bool typeCloudKey(const QString& text, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!clickUntil("password text", {}, [&] { return isFocused("password text", {}); }))
                continue;
            run("xdotool", {"key", "ctrl+a", "BackSpace"});
            if (!text.isEmpty())
                run("xdotool", {"type", "--delay", "30", text});
            if (waitUntil(done, std::chrono::seconds(20)))
                return true;
        }
        return false;
    }

    // The key a provider has in the Secret Service, read by this process and
    // not by the binary that stored it.
    static std::optional<QString> keyringKey(CanonicalProvider provider) { return LiveUnifiedKeyStore().load(provider); }

    // Every file the app keeps (its databases with their journals among
    // them) and everything it logged, that holds `text`.
    QStringList placesHolding(const QString& text)
    {
        QStringList places;
        const QByteArray bytes = text.toUtf8();
        QDirIterator files(dataFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
                places << file.fileName();
        }
        if (output().contains(text))
            places << QStringLiteral("the app's output");
        // Where the app writes its log: in this test's own HOME.
        QFile log(WendleLog::defaultPath());
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains(bytes))
            places << log.fileName();
        return places;
    }
};

TEST_F(SettingsBinary, EverySettingChangedThroughThePageSurvivesARestart)
{
    // A build with an analytics address offers the usage-data switch; nothing
    // listens there.
    env.insert("WENDLE_ANALYTICS_URL", "http://127.0.0.1:9/batch");
    start();

    // Speech
    ASSERT_TRUE(choose("Dictation Mode", "Continuous")) << dump().toStdString();
    ASSERT_TRUE(choose("Language", "Finnish \u2014 Suomi")) << dump().toStdString();
    ASSERT_TRUE(setSwitch("Grammar & Punctuation", false)) << dump().toStdString();
    ASSERT_TRUE(setSwitch("Numbers, Dates & Emails", false));
    ASSERT_TRUE(setSwitch("Keep recent audio", false));
    ASSERT_TRUE(choose("Cloud provider", "Groq")) << dump().toStdString();
    ASSERT_TRUE(choose("Cloud model", "Whisper Large v3")) << dump().toStdString();
    ASSERT_TRUE(typeCloudKey("gsk_roundtrip", [] { return keyringKey(CanonicalProvider::groq) == "gsk_roundtrip"; }))
        << dump().toStdString();
    ASSERT_TRUE(clickUntil("push button", "Use Cloud Model", [&] { return cloudModelActive(); }))
        << dump().toStdString() << output().toStdString();

    // AI & Summaries
    ASSERT_TRUE(openTab("AI & Summaries")) << dump().toStdString();
    ASSERT_TRUE(setSwitch("Auto-summarize Meetings", false));
    ASSERT_TRUE(choose("Provider", "Ollama (Local)")) << dump().toStdString();
    ASSERT_TRUE(type("Model name", "llama3:8b")) << dump().toStdString();
    ASSERT_TRUE(type("Ollama Host", "http://127.0.0.1:11500"));

    // Appearance
    ASSERT_TRUE(openTab("Appearance"));
    for (const char* option : {"Appearance Light", "Liquid Blob", "Neon", "Icon Dark"})
        ASSERT_TRUE(clickUntil("radio button", option, [&] { return checked("radio button", option) == true; }))
            << option << "\n" << dump().toStdString();

    // About
    ASSERT_TRUE(openTab("About"));
    ASSERT_TRUE(setSwitch("Send Usage Data", false));
    // This build's version has its release notes: the What's New link sits
    // right above the rate link.
    EXPECT_TRUE(reveal("link", "Rate Wendle").has_value()) << dump().toStdString();
    EXPECT_TRUE(find("link", "What's New").has_value());

    // SIGTERM; every setting was stored when it changed.
    stop();
    ASSERT_EQ(app.state(), QProcess::NotRunning);

    {
        const DefaultsStore store(QDir(dataFolder()).filePath("defaults.sqlite3"));
        struct Stored {
            const char* key;
            QString text;
        };
        const Stored texts[] = {
            {"dictationMode", "continuous"},  {"selectedLanguage", "fi"},     {"summarizationProvider", "ollama"},
            {"summarizationModel", "llama3:8b"}, {"ollamaHost", "http://127.0.0.1:11500"},
            {"appearanceMode", "light"},      {"waveformStyle", "liquidBlob"}, {"colorTheme", "neon"},
            {"appIconStyle", "dark"},         {"cloudSpeechSelectedProvider", "groq"},
            {"cloudSpeechSelectedModelId", "groq-whisper-large-v3"}, {"selectedModelId", "groq-whisper-large-v3"},
        };
        for (const Stored& s : texts)
            EXPECT_EQ(store.string(s.key), s.text) << s.key;
        for (const char* key : {"isGrammarCorrectionEnabled", "isTextNormalizationEnabled", "retainDictationAudio",
                                "isMeetingAutoSummarizeEnabled", "isTelemetryEnabled"})
            EXPECT_EQ(store.storedBool(key), false) << key;
    }

    start();
    EXPECT_EQ(comboText("Dictation Mode"), "Continuous");
    EXPECT_EQ(comboText("Language"), "Finnish \u2014 Suomi");
    EXPECT_EQ(checked("check box", "Grammar & Punctuation"), false);
    EXPECT_EQ(checked("check box", "Numbers, Dates & Emails"), false);
    EXPECT_EQ(checked("check box", "Keep recent audio"), false);
    EXPECT_EQ(comboText("Cloud provider"), "Groq");
    EXPECT_EQ(comboText("Cloud model"), "Whisper Large v3");
    // The cloud model is loaded again at start-up.
    EXPECT_TRUE(waitUntil([&] { return cloudModelActive(); }, std::chrono::seconds(30))) << dump().toStdString();
    ASSERT_TRUE(openTab("AI & Summaries"));
    EXPECT_EQ(checked("check box", "Auto-summarize Meetings"), false);
    EXPECT_EQ(comboText("Provider"), "Ollama (Local)");
    EXPECT_EQ(fieldText("Model name"), "llama3:8b");
    EXPECT_EQ(fieldText("Ollama Host"), "http://127.0.0.1:11500");
    ASSERT_TRUE(openTab("Appearance"));
    for (const char* option : {"Appearance Light", "Liquid Blob", "Neon", "Icon Dark"})
        EXPECT_EQ(checked("radio button", option), true) << option;
    ASSERT_TRUE(openTab("About"));
    EXPECT_EQ(checked("check box", "Send Usage Data"), false);
}

// A key typed into the cloud card is stored in the keyring half a second
// after the last keystroke and nowhere else; clearing the field removes it
// after the same wait; switching the provider stores the field's text under
// the provider it was typed for.
TEST_F(SettingsBinary, AKeyTypedIntoTheCloudCardLivesOnlyInTheKeyring)
{
    start();
    ASSERT_EQ(comboText("Cloud provider"), "OpenAI");
    const QString secret = QStringLiteral("sk-typed-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    ASSERT_TRUE(typeCloudKey(secret, [&] { return keyringKey(CanonicalProvider::openai) == secret; }))
        << dump().toStdString();
    EXPECT_EQ(placesHolding(secret), QStringList()) << "while the app runs, its databases' journals open";

    QElapsedTimer sinceClearing;
    sinceClearing.start();
    ASSERT_TRUE(typeCloudKey({}, [] { return !keyringKey(CanonicalProvider::openai).has_value(); }))
        << dump().toStdString();
    EXPECT_GE(sinceClearing.elapsed(), 500);

    // Text typed just before a switch is stored under the provider it was
    // typed for, and nothing under the new one.
    const QString switched = QStringLiteral("sk-switched-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    ASSERT_TRUE(typeCloudKey(switched, [] { return true; }));
    ASSERT_TRUE(choose("Cloud provider", "Deepgram")) << dump().toStdString();
    EXPECT_TRUE(waitUntil([&] { return keyringKey(CanonicalProvider::openai) == switched; }));
    EXPECT_EQ(keyringKey(CanonicalProvider::deepgram), std::nullopt);

    stop();
    EXPECT_EQ(keyringKey(CanonicalProvider::openai), switched);
    EXPECT_EQ(placesHolding(secret), QStringList());
    EXPECT_EQ(placesHolding(switched), QStringList());
}


// A self-contained install of this build with an update feed: the user's
// "Install Updates Automatically" survives a restart both ways.
TEST_F(SettingsBinary, TheAutomaticInstallChoiceSurvivesARestart)
{
    const QString root = QDir(wendle::test::scratchDir()).filePath("apps/wendle");
    ASSERT_TRUE(QDir().mkpath(root + "/bin"));
    binary = root + "/bin/wendle";
    // The updater takes an install for self-contained by where its program
    // lies: a hard link puts this build there without a copy.
    if (::link(QFile::encodeName(QStringLiteral(WENDLE_BINARY)).constData(), QFile::encodeName(binary).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(WENDLE_BINARY), binary));
    }
    QFile manifest(root + "/release-manifest.json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("{}");
    manifest.close();
    // Nothing listens there, and the first background check is far off.
    env.insert("WENDLE_UPDATE_FEED_URL", "http://127.0.0.1:9/feed.json");
    env.insert("WENDLE_UPDATE_PUBLIC_KEY", QString::fromLatin1(QByteArray(32, 'k').toBase64()));

    start();
    ASSERT_TRUE(openTab("About"));
    const std::optional<bool> first = checked("check box", "Install Updates Automatically");
    ASSERT_TRUE(first) << dump().toStdString();
    EXPECT_FALSE(dump().contains("package manager updates it")) << "this install can update itself";
    for (const bool on : {!*first, *first}) {
        SCOPED_TRACE(on);
        ASSERT_TRUE(setSwitch("Install Updates Automatically", on)) << dump().toStdString();
        stop();
        start();
        ASSERT_TRUE(openTab("About"));
        EXPECT_EQ(checked("check box", "Install Updates Automatically"), on) << dump().toStdString();
    }
}

// A build without an update feed or a Google sign-in client (the packaged
// one) says so once where the control would be, and offers nothing that can
// only end in an error: no update check, no automatic-install switch, no
// Drive connect button.
TEST_F(SettingsBinary, ABuildWithoutAFeedOrASignInClientSaysWhatItDoesNotOffer)
{
    start();
    ASSERT_TRUE(openTab("About"));
    const QString updates = QStringLiteral("This build of Wendle doesn't check for updates: your package manager updates it.");
    // Hidden controls stay in the accessibility tree, marked as not visible.
    const auto shown = [this](const QString& role, const QString& name) {
        const auto nodes = all(role, name, false);
        return std::any_of(nodes.begin(), nodes.end(), [](const AtspiTree::Node& node) { return node.visible; });
    };
    EXPECT_TRUE(reveal("label", updates).has_value()) << dump().toStdString();
    EXPECT_FALSE(shown("push button", "Check for Updates\u2026")) << dump().toStdString();
    EXPECT_FALSE(shown("check box", "Install Updates Automatically")) << dump().toStdString();
    EXPECT_TRUE(reveal("label", "This build of Wendle doesn't send usage data.").has_value()) << dump().toStdString();
    EXPECT_FALSE(shown("check box", "Send Usage Data")) << dump().toStdString();

    ASSERT_TRUE(openTab("AI & Summaries"));
    EXPECT_TRUE(reveal("label", "This build of Wendle doesn't offer Google Drive sync.").has_value()) << dump().toStdString();
    EXPECT_FALSE(shown("push button", "Connect Google Drive")) << dump().toStdString();
}

// Offline, with no yt-dlp installed, the About tab's link offers to install
// it; pressed, it says in a line of its own why that did not work, inside
// its card at the smallest window size, and can be pressed again.
TEST_F(SettingsBinary, TheYtDlpLinkOfflineSaysWhyItCouldNotInstall)
{
    // A loopback port nothing listens on stands for both release hosts.
    QString closed;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }
    env.insert("WENDLE_GITHUB_API_URL", closed);
    env.insert("WENDLE_GITHUB_URL", closed);
    start();
    const QString window = wendle::test::visibleWindows(QStringLiteral("^Wendle$")).value(0);
    run("xdotool", {"windowsize", "--sync", window, "800", "600"});
    ASSERT_TRUE(openTab("About"));
    ASSERT_TRUE(reveal("label", "yt-dlp not installed").has_value()) << dump().toStdString();
    ASSERT_TRUE(reveal("push button", "Install yt-dlp").has_value()) << dump().toStdString();

    const QString line = QStringLiteral(
        "Couldn't install yt-dlp: 127.0.0.1 could not be reached. Check the network connection, then try again.");
    ASSERT_TRUE(clickUntil("push button", "Install yt-dlp", [&] { return find("label", line).has_value(); }))
        << dump().toStdString();
    EXPECT_TRUE(reveal("push button", "Install yt-dlp").has_value()) << dump().toStdString();

    // Where the line lies once the card has made room for it.
    QStringList faults;
    const bool fits = waitUntil([&] {
        const std::vector<AtspiTree::Node> nodes = screen.snapshot();
        const auto named = [&](const QString& role, const QString& name) -> const AtspiTree::Node* {
            for (const AtspiTree::Node& node : nodes)
                if (node.visible && node.role == role && node.name == name)
                    return &node;
            return nullptr;
        };
        const AtspiTree::Node* said = named("label", line);
        const AtspiTree::Node* link = named("push button", "Install yt-dlp");
        const AtspiTree::Node* card = named("panel", "UPDATES & DATA");
        const AtspiTree::Node* frame = named("frame", "Wendle");
        faults.clear();
        if (!said || !link || !card || !frame) {
            faults << QStringLiteral("the line, the link, the card or the window is missing");
            return false;
        }
        if (said->rect.intersects(link->rect))
            faults << QStringLiteral("the line lies over the link");
        if (!card->rect.contains(said->rect))
            faults << QStringLiteral("the line leaves its card");
        if (!frame->rect.contains(said->rect))
            faults << QStringLiteral("the line runs past the window");
        if (frame->rect.width() > 800)
            faults << QStringLiteral("the window is wider than 800");
        faults << layoutFaults(nodes);
        return faults.isEmpty();
    }, std::chrono::seconds(10));
    EXPECT_TRUE(fits) << faults.join('\n').toStdString() << '\n' << dump().toStdString();
}

}  // namespace
