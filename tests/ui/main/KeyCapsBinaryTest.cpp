// Key names as a Linux user reads them, in the real binary on Xvfb with the
// accessibility bus: with the keyboard layout set through setxkbmap before the
// app starts, a shortcut's key shows the cap that layout prints on it, and no
// page of the main window names a key with a Mac glyph or as Option or
// Command.
#include "BinaryApp.h"
#include "app/DefaultsStore.h"
#include "dictation/records/HotkeyConfig.h"
#include "engines/whisper/TestModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;

namespace {

using wendle::test::waitUntil;

struct Layout {
    const char* name;         // for setxkbmap
    std::uint16_t ansiKey;    // the key's position, as stored
    const char* handsFreeCap; // what the layout prints on it, with the modifiers
};

class KeyCapsBinary : public ::testing::TestWithParam<Layout>, protected BinaryApp {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(GetParam().name)}), 0);
        const QString data =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        const QString modelFolder = QDir(data).filePath("Models/Whisper/tiny.en");
        QDir().mkpath(modelFolder);
        ww::test::writeTestModel(ww::test::TestModelRecipe{}, modelFolder.toStdString(), "ggml-tiny.en.bin");
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        store.setDictionary("downloadedModelPaths", {{"whisper-tiny.en", modelFolder}});
        store.setString("selectedModelId", "whisper-tiny.en");
        store.setBool("hasCompletedOnboarding", true);
        const HotkeyConfig config{
            HotkeyBinding{{HotkeyModifierKey::option, HotkeyModifierKey::shift}, std::nullopt},
            HotkeyBinding{{HotkeyModifierKey::control, HotkeyModifierKey::option}, HotkeyKey{GetParam().ansiKey}}};
        store.setData("hotkeyConfig", QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact));
    }
    void TearDown() override
    {
        stop();
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    }

    // Every name, description and text of the app's nodes, once the tree
    // stops changing after a page was opened.
    QStringList settledTexts() const
    {
        QStringList texts;
        qsizetype previous = -1;
        waitUntil([&] {
            texts.clear();
            for (const auto& node : tree_.snapshot(QStringLiteral("Wendle")))
                texts << node.name << node.description << node.text;
            const bool settled = texts.size() == previous;
            previous = texts.size();
            return settled && !texts.isEmpty();
        }, std::chrono::seconds(10));
        return texts;
    }

    AtspiTree tree_;
};

TEST_P(KeyCapsBinary, ShortcutsShowTheLayoutsKeyCapsAndLinuxKeyNamesOnEveryPage)
{
    ASSERT_TRUE(launch("push button", "Settings")) << output().toStdString();
    // Key names only: "Command palette" names a feature, not a key.
    const QRegularExpression macKeyName(QStringLiteral("[\u2318\u2325\u21e7\u2303]|\\bOption\\b|\\bCommand\\b(?! palette)"));
    QStringList seen;
    for (const char* page : {"Home", "History", "Notes", "Transcribe", "Meetings", "Audio Studio", "API", "Feedback",
                             "Settings"}) {
        const QString name = QString::fromLatin1(page);
        const auto button = find("push button", name);
        ASSERT_TRUE(button) << page << dump().toStdString();
        click(*button);
        for (const QString& text : settledTexts()) {
            EXPECT_FALSE(text.contains(macKeyName)) << page << ": " << text.toStdString();
            seen << text;
        }
    }
    const auto shows = [&](const QString& text) {
        return std::any_of(seen.begin(), seen.end(), [&](const QString& item) { return item.contains(text); });
    };
    EXPECT_TRUE(shows(QStringLiteral("Alt+Shift"))) << "push-to-talk";
    EXPECT_TRUE(shows(QString::fromLatin1(GetParam().handsFreeCap))) << "hands-free, on this layout";
}

// The key left of U on a US keyboard types Z on a German one; the key left of
// W types A on a French one.
INSTANTIATE_TEST_SUITE_P(Layouts, KeyCapsBinary,
                         ::testing::Values(Layout{"de", 16, "Ctrl+Alt+Z"}, Layout{"fr", 12, "Ctrl+Alt+A"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
