// The tray's update rows follow the offered and the staged update.

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "support/TestSupport.h"
#include "support/ui/UpdateMenuRows.h"

#include <QAction>
#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

// The rows are rebuilt from the app state each time the menu emits aboutToShow, so every case
// below sets the state first and then emits that signal.
TEST(UpdateMenuRows, RowsTable)
{
    // AppState takes its defaults store through Options, so a throwaway store file in the scratch
    // directory is enough for this test.
    DefaultsStore store(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    QMenu menu;
    // Quit is added before the rows are built; the two asserts below show that the rows go in at
    // the top, ahead of existing actions, and leave Quit last.
    QAction* quit = menu.addAction("Quit Wendle");
    bool meeting = false;
    int installs = 0, relaunches = 0;
    // The callbacks are install, relaunch and the meeting check, in that order. The third lambda
    // reads `meeting` by reference, so setting `meeting` in the loop changes what the rows see on
    // the next aboutToShow.
    UpdateMenuRows rows(menu, state, {[&] { ++installs; }, [&] { ++relaunches; }, [&] { return meeting; }});
    ASSERT_EQ(menu.actions().first(), rows.availableAction());
    ASSERT_EQ(menu.actions().last(), quit);

    const struct {
        const char* name;
        std::optional<QString> offered;
        bool staged;
        std::optional<QString> stagedVersion;
        DictationState dictation;
        bool meetingActive;
        // An empty string means the row is expected to be hidden or absent; `ready` follows the
        // same rule.
        const char* available;  // "" hidden
        const char* ready;
    } cases[] = {
        {"nothing", {}, false, {}, DictationState::Idle, false, "", ""},
        {"offered", QString("2.1"), false, {}, DictationState::Idle, false, "Update Available \u2014 v2.1", ""},
        {"offered wins over staged", QString("2.2"), true, QString("2.1"), DictationState::Idle, false,
         "Update Available \u2014 v2.2", ""},
        {"staged", {}, true, QString("2.1"), DictationState::Idle, false, "", "Update ready \u2014 v2.1"},
        {"staged without version", {}, true, {}, DictationState::Idle, false, "", "Update ready"},
        {"staged while dictating", {}, true, QString("2.1"), DictationState::Recording, false, "", ""},
        {"staged during a meeting", {}, true, QString("2.1"), DictationState::Idle, true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The meeting flag and all four state setters must run before aboutToShow, because the
        // rows read them only at that moment.
        meeting = c.meetingActive;
        state.setUpdateAvailableVersion(c.offered);
        state.setIsUpdateStagedForInstall(c.staged);
        state.setUpdateStagedVersion(c.stagedVersion);
        state.setDictationState(c.dictation);
        emit menu.aboutToShow();
        // A missing row is compared as an empty QString, so "no row" and a hidden row both match
        // an empty expectation.
        EXPECT_EQ(rows.availableRow() ? rows.availableRow()->text : QString(), QString(c.available));
        EXPECT_EQ(rows.readyRow() ? rows.readyRow()->text : QString(), QString(c.ready));
        // Each action is visible exactly when the table gives it text; for example, "staged while
        // dictating" hides the ready row even though an update is staged.
        EXPECT_EQ(rows.availableAction()->isVisible(), QString(c.available).size() > 0);
        EXPECT_EQ(rows.readyAction()->isVisible(), QString(c.ready).size() > 0);
    }
    // Each trigger must reach only its own callback, so the counts show install is wired to the
    // available row and relaunch to the ready row.
    rows.availableAction()->trigger();
    rows.readyAction()->trigger();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(relaunches, 1);
}
