// The real wendle binary on Xvfb with the accessibility bus and the keyring,
// driven as a user would: every setting of the settings page that a user
// changes survives SIGTERM and a restart, shown by the page and stored under
// its key. A generated multilingual model is recorded so languages are ready.
#include "../main/BinaryApp.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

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

};

TEST_F(SettingsBinary, EverySettingChangedThroughThePageSurvivesARestart)
{
    start();

    // Speech
    ASSERT_TRUE(choose("Dictation Mode", "Continuous")) << dump().toStdString();
    ASSERT_TRUE(choose("Language", "Finnish \u2014 Suomi")) << dump().toStdString();
    ASSERT_TRUE(setSwitch("Grammar & Punctuation", false)) << dump().toStdString();
    ASSERT_TRUE(setSwitch("Numbers, Dates & Emails", false));
    ASSERT_TRUE(setSwitch("Keep recent audio", false));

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
            {"appIconStyle", "dark"},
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

}  // namespace
