// The Settings page over a real state: its tabs, the request of other
// screens to open it on a tab, and the About tab's version and links.
#include "SettingsFixture.h"
#include "support/WhatsNew.h"
#include "textproc/ui/PersonalDictionaryViewModel.h"
#include "ui/settings/SettingsPageModel.h"
#include "ui/settings/SettingsViews.h"

#include <QTemporaryDir>

#include <QSignalSpy>

namespace {

// Each test in this group builds its state in the constructor with no injected services, so every
// page model reads the defaults of the fixture's store.
class SettingsPage : public SettingsFixture {
protected:
    SettingsPage() { makeState(); }
};

TEST_F(SettingsPage, ListsItsTabsInOrderAndStartsOnSpeech)
{
    // The tab list and the starting tab are checked with empty services, and the selection follows
    // the labels exactly as listed.
    SettingsPageModel page(*state, {});
    EXPECT_EQ(page.tabs(), (QStringList{"Speech", "Voice", "AI & Summaries", "Appearance", "About"}));
    EXPECT_EQ(page.selectedTab(), "Speech");
    page.setSelectedTab("Voice");
    EXPECT_EQ(page.selectedTab(), "Voice");

    // Only the five labels select a tab; choosing the shown tab again says nothing.
    QSignalSpy changes(&page, &SettingsPageModel::selectedTabChanged);
    // Matching is case-sensitive, so the lower-case label is ignored. Choosing the tab already
    // shown emits no selectedTabChanged, which keeps the spy at zero.
    page.setSelectedTab("voice");
    page.setSelectedTab("Voice");
    EXPECT_EQ(page.selectedTab(), "Voice");
    EXPECT_EQ(changes.count(), 0);

    // A page built again, as on every visit, starts on Speech.
    SettingsPageModel again(*state, {});
    EXPECT_EQ(again.selectedTab(), "Speech");
}

TEST_F(SettingsPage, OpensOnTheTabAnotherScreenAskedForAndClearsTheRequest)
{
    // The request is made before the page exists. The constructor consumes it, which is why the
    // pending focus reads empty right after.
    state->setPendingSettingsFocus(SettingsFocus::Ai);
    SettingsPageModel page(*state, {});
    EXPECT_EQ(page.selectedTab(), "AI & Summaries");
    EXPECT_FALSE(state->pendingSettingsFocus().has_value());

    // A request made while the page is shown switches at once.
    page.setSelectedTab("About");
    // Made while the page is alive, the request overrides the tab the user picked (About) and is
    // cleared again. The page therefore reacts to the state's change, not only to its
    // construction.
    state->setPendingSettingsFocus(SettingsFocus::Speech);
    EXPECT_EQ(page.selectedTab(), "Speech");
    EXPECT_FALSE(state->pendingSettingsFocus().has_value());
}

TEST_F(SettingsPage, AboutShowsTheVersionOrADashAndItsLinksLeadWhereTheyShould)
{
    // Collects every URL the page asks to open, so the test can see whether a link went anywhere.
    QList<QUrl> opened;
    SettingsServices services;
    services.version = "2.3.1";
    services.openUrl = [&](const QUrl& url) { opened << url; };
    // Only a version is given and no tutorials URL, so openTutorials has no target and must not
    // call openUrl.
    SettingsPageModel withoutHelp(*state, services);
    EXPECT_EQ(withoutHelp.versionText(), "Version 2.3.1");
    EXPECT_FALSE(withoutHelp.showsWhatsNew());
    withoutHelp.openTutorials();
    EXPECT_TRUE(opened.isEmpty()) << "no help anywhere: the link does nothing";

    // An empty version makes the page show an em dash in place of the number. The tutorials link
    // now has a target to open.
    services.version.clear();
    services.tutorialsUrl = QUrl("https://wendle.test/help");
    SettingsPageModel withHelp(*state, services);
    EXPECT_EQ(withHelp.versionText(), "Version \u2014");
    EXPECT_FALSE(withHelp.showsWhatsNew());
    withHelp.openTutorials();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://wendle.test/help")});

    // Neither action opens a URL. Both raise flags on the shared state, which are checked next.
    withHelp.openWhatsNew();
    withHelp.rate();
    EXPECT_TRUE(state->showWhatsNew());
    EXPECT_TRUE(state->showReviewPrompt());
}

// The link follows the one table of release notes the What's New sheet reads.
TEST_F(SettingsPage, WhatsNewShowsOnlyForAVersionWithReleaseNotes)
{
    // The first entry of the release-notes table supplies a version known to have notes, so the
    // test pins no number of its own.
    ASSERT_FALSE(WhatsNew::releases().isEmpty());
    const QString withNotes = WhatsNew::releases().first().version;
    const struct {
        QString version;
        bool shown;
    } cases[] = {{withNotes, true}, {withNotes + ".1", false}, {"0.0.1", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        SettingsServices services;
        services.version = c.version;
        SettingsPageModel page(*state, services);
        page.setSelectedTab("About");
        EXPECT_EQ(page.showsWhatsNew(), c.shown);
    }
}

TEST_F(SettingsPage, TheAccentFollowsTheColourTheme)
{
    SettingsPageModel page(*state, {});
    // The default theme's accent. Changing the theme on the state must emit accentColorChanged
    // once and give the sunset colour.
    EXPECT_EQ(page.accentColor(), QColor::fromRgbF(0, 0.48f, 1));
    QSignalSpy recoloured(&page, &SettingsPageModel::accentColorChanged);
    state->setColorTheme(ColorTheme::sunset);
    EXPECT_EQ(recoloured.count(), 1);
    EXPECT_EQ(page.accentColor(), QColor::fromRgbF(1, 0.45f, 0.2f));
}

TEST_F(SettingsPage, TheDictionaryListRedrawsAfterEveryKindOfChange)
{
    SettingsViews views(*state, {});
    QObject card;
    // The factory hands back a plain QObject, and the cast confirms that it is the dictionary list
    // model.
    auto* list = qobject_cast<PersonalDictionaryViewModel*>(views.createDictionary(&card));
    ASSERT_NE(list, nullptr);
    // Reads the word role row by row, so each step compares what the list would draw rather than
    // what the state holds.
    const auto words = [&] {
        QStringList shown;
        for (int row = 0; row < list->rowCount(); ++row)
            shown << list->data(list->index(row), PersonalDictionaryViewModel::WordRole).toString();
        return shown;
    };

    list->openAddSheet();
    list->sheet()->setWord("Kubernetes");
    ASSERT_TRUE(list->sheet()->save());
    EXPECT_EQ(words(), QStringList{"Kubernetes"});

    // Entries are addressed by their id as text. After the add there is exactly one entry, so
    // index 0 is the word just saved.
    list->openEditSheet(state->personalDictionary().entries[0].id.toString());
    list->sheet()->setWord("Kubectl");
    ASSERT_TRUE(list->sheet()->save());
    EXPECT_EQ(words(), QStringList{"Kubectl"});

    list->removeEntry(state->personalDictionary().entries[0].id.toString());
    EXPECT_TRUE(words().isEmpty());

    QTemporaryDir dir;
    PersonalDictionary file;
    file.add(PersonalDictionaryEntry::create("Alpha"));
    file.add(PersonalDictionaryEntry::create("Beta"));
    // The file lives in a temporary folder that goes away with the test. Importing it fills the
    // empty list with both words, and the footer counts them.
    ASSERT_FALSE(file.save(dir.filePath("import.json")));
    ASSERT_TRUE(list->importFrom(QUrl::fromLocalFile(dir.filePath("import.json"))));
    EXPECT_EQ(words(), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(list->footerText(), "2 words");
}

}  // namespace
