// The tray menu's rows for each state of updates, dictation and model.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "StateFixture.h"
#include "support/TestSupport.h"
#include "ui/main/MenuBarRows.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using MenuBarRows::Kind;

class MenuBar : public StateFixture {
protected:
    QStringList texts() const
    {
        QStringList out;
        for (const auto& row : MenuBarRows::rows(*state))
            out << (row.kind == Kind::separator ? QStringLiteral("--") : row.text);
        return out;
    }
};

TEST_F(MenuBar, IdleWithAModelLoaded)
{
    state->setLoadedModelId(QString("whisper-tiny.en"));
    EXPECT_EQ(texts(), (QStringList{"Ready", "Whisper Tiny (English)", "--", "Open Wendle", "Settings...",
                                    "Check for Updates...", "Send Feedback...", "--", "Quit Wendle"}));
    const auto rows = MenuBarRows::rows(*state);
    EXPECT_EQ(rows.at(0).dot, QColor::fromRgbF(0.2f, 0.85f, 0.4f));
    EXPECT_FALSE(rows.at(0).enabled) << "status lines are not commands";
    EXPECT_FALSE(rows.at(1).warning);
    EXPECT_EQ(rows.at(4).shortcut, "Ctrl+,");
    EXPECT_EQ(rows.last().shortcut, "Ctrl+Q");
}

TEST_F(MenuBar, StatusFollowsTheDictation)
{
    struct Case {
        DictationState state;
        const char* text;
        QColor dot;
    } cases[] = {
        {DictationState::Recording, "Recording...", QColor::fromRgbF(1, 0.3f, 0.3f)},
        {DictationState::Transcribing, "Transcribing...", QColor::fromRgbF(1, 0.7f, 0.2f)},
        {DictationState::Injecting, "Pasting...", QColor(0, 122, 255)},
        {DictationState::Idle, "Ready", QColor::fromRgbF(0.2f, 0.85f, 0.4f)},
    };
    for (const Case& c : cases) {
        state->setDictationState(c.state);
        const auto status = MenuBarRows::rows(*state).first();
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.dot, c.dot) << c.text;
    }
}

TEST_F(MenuBar, NoModelOrAnUnknownOneWarns)
{
    for (const std::optional<QString>& loaded : {std::optional<QString>(), std::optional<QString>("gone-model")}) {
        state->setLoadedModelId(loaded);
        const auto model = MenuBarRows::rows(*state).at(1);
        EXPECT_EQ(model.text, "No model loaded");
        EXPECT_TRUE(model.warning);
    }
}

TEST_F(MenuBar, UpdateBanners)
{
    struct Case {
        const char* name;
        std::optional<QString> available;
        bool staged;
        std::optional<QString> stagedVersion;
        bool meeting;
        DictationState dictation;
        std::optional<QString> banner;
        Kind kind;
    } cases[] = {
        {"nothing pending", {}, false, {}, false, DictationState::Idle, {}, Kind::status},
        {"offered and staged: only the offer", QString("2.1"), true, QString("2.0"), false, DictationState::Idle,
         QString("Update Available \u2014 v2.1  (Install)"), Kind::installUpdate},
        {"staged with its version", {}, true, QString("2.0"), false, DictationState::Idle,
         QString("Update ready \u2014 v2.0  (Relaunch)"), Kind::relaunchUpdate},
        {"staged without a version", {}, true, {}, false, DictationState::Idle, QString("Update ready  (Relaunch)"),
         Kind::relaunchUpdate},
        {"held back while a meeting records", {}, true, {}, true, DictationState::Idle, {}, Kind::status},
        {"held back while dictating", {}, true, {}, false, DictationState::Transcribing, {}, Kind::status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->setUpdateAvailableVersion(c.available);
        state->setIsUpdateStagedForInstall(c.staged);
        state->setUpdateStagedVersion(c.stagedVersion);
        state->setActiveMeetingId(c.meeting ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt);
        state->setDictationState(c.dictation);
        const auto first = MenuBarRows::rows(*state).first();
        EXPECT_EQ(first.kind, c.kind);
        if (c.banner) {
            EXPECT_EQ(first.text, *c.banner);
            EXPECT_TRUE(first.enabled);
        }
    }
}

}  // namespace
