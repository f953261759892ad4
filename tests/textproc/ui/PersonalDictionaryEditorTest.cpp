// The editor's behaviour, through its view models, against a real file for
// export and import.
#include "EditorFixture.h"

#include "base/WendleLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The time is fixed at 07:00 UTC and only `day` varies, which keeps creation dates distinct.
PersonalDictionaryEntry entryAt(const QString& word, int day, std::optional<QStringList> aliases = std::nullopt)
{
    return PersonalDictionaryEntry::create(word, std::move(aliases), QDateTime(QDate(2025, 2, day), QTime(7, 0), Qt::UTC));
}

TEST(DictionaryEditor, ListShowsWordsAliasesAndCount)
{
    DictionaryHolder holder;
    auto& model = *holder.viewModel;
    EXPECT_EQ(model.count(), 0);

    // Entries are set on the holder directly, so the model shows them only after refresh().
    holder.dictionary.entries = {entryAt("Wendle", 1, QStringList{"wendel", "windle"}), entryAt("Zed", 2)};
    model.refresh();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0), PersonalDictionaryViewModel::WordRole), "Wendle");
    // Aliases are joined with a comma and a space after a fixed prefix, and an entry without
    // aliases gives an empty line.
    EXPECT_EQ(model.data(model.index(0), PersonalDictionaryViewModel::AliasesLineRole), "Also matches: wendel, windle");
    EXPECT_EQ(model.data(model.index(1), PersonalDictionaryViewModel::AliasesLineRole), "");
    EXPECT_EQ(model.footerText(), "2 words");

    holder.dictionary.entries.removeLast();
    model.refresh();
    EXPECT_EQ(model.footerText(), "1 words");
}

TEST(DictionaryEditor, AddSheetTrimsSavesAndRefusesDuplicatesSilently)
{
    DictionaryHolder holder;
    auto& model = *holder.viewModel;
    model.openAddSheet();
    ASSERT_NE(model.sheet(), nullptr);
    EXPECT_EQ(model.sheet()->title(), "Add Word");
    EXPECT_FALSE(model.sheet()->showAdvanced());
    EXPECT_FALSE(model.sheet()->canSave());
    // A blank word keeps the sheet unsavable, and save() returns false while the sheet stays open
    // for further input.
    model.sheet()->setWord(" \t ");
    EXPECT_FALSE(model.sheet()->canSave());
    EXPECT_FALSE(model.sheet()->save());

    model.sheet()->setWord(" Kubernetes ");
    // The alias text is split on commas, each part trimmed and empty parts dropped: "a, ,, b ,"
    // gives a and b. The word loses its surrounding spaces.
    model.sheet()->setAliasesText("a, ,, b ,");
    ASSERT_TRUE(model.sheet()->save());
    EXPECT_EQ(model.sheet(), nullptr) << "saving closes the sheet";
    ASSERT_EQ(holder.words(), QStringList{"Kubernetes"});
    EXPECT_EQ(holder.dictionary.entries[0].aliases, (QStringList{"a", "b"}));
    EXPECT_FALSE(holder.dictionary.entries[0].language.has_value());

    model.openAddSheet();
    model.sheet()->setWord("kubernetes");
    model.sheet()->setAliasesText(" , ,");
    // A case duplicate is not added, yet save() returns true and closes the sheet, so the user
    // sees no error.
    EXPECT_TRUE(model.sheet()->save());
    EXPECT_EQ(model.sheet(), nullptr);
    EXPECT_EQ(holder.words(), QStringList{"Kubernetes"});
    EXPECT_EQ(holder.changes, 2) << "a refused add is still one change";
}

TEST(DictionaryEditor, AliasesOfOnlyCommasAndSpacesAreAbsent)
{
    DictionaryEntrySheetModel sheet(std::nullopt, {});
    sheet.setWord("Word");
    sheet.setAliasesText(" , ,, ");
    // Alias text made only of separators builds an entry with no alias list, not an empty one.
    // parseAliases itself keeps duplicates.
    EXPECT_FALSE(sheet.buildEntry().aliases.has_value());
    EXPECT_EQ(DictionaryEntrySheetModel::parseAliases("x,x, y"), (QStringList{"x", "x", "y"}));
}

TEST(DictionaryEditor, FieldsAreCutTo100CharactersOnlyWhenChanged)
{
    // Long values in an existing entry are shown whole, because the limit applies only to text set
    // through the setters.
    PersonalDictionaryEntry imported = entryAt(QString(150, 'w'), 1, QStringList{QString(120, 'a')});
    DictionaryEntrySheetModel sheet(imported, {});
    EXPECT_EQ(sheet.word().size(), 150) << "an imported long word shows whole until edited";
    EXPECT_EQ(sheet.aliasesText().size(), 120);

    sheet.setWord(QString(150, 'x'));
    // Setting more than 100 characters keeps the first 100: 150 x's become 100, and 101 y's become
    // 100.
    EXPECT_EQ(sheet.word(), QString(100, 'x'));
    sheet.setAliasesText(QString(101, 'y'));
    EXPECT_EQ(sheet.aliasesText(), QString(100, 'y'));

    // User-perceived characters: an accented letter made of two code points
    // and a family emoji count once each.
    const QString accented = QString::fromUtf8("e\u0301").repeated(150);
    sheet.setWord(accented);
    // 150 letters of two code points each are cut to 100 letters, which is 200 code points.
    EXPECT_EQ(sheet.word(), QString::fromUtf8("e\u0301").repeated(100));
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The family emoji is several code points that form one character, so 101 of them are cut to
    // 100.
    sheet.setWord(family.repeated(101));
    EXPECT_EQ(sheet.word(), family.repeated(100));
}

TEST(DictionaryEditor, EditKeepsIdDateAndPlaceAndDropsLanguage)
{
    DictionaryHolder holder;
    holder.dictionary.entries = {entryAt("alpha", 1), entryAt("kubernetes", 2, QStringList{"cube"}), entryAt("gamma", 3)};
    holder.dictionary.entries[1].language = QStringLiteral("en");
    const PersonalDictionaryEntry before = holder.dictionary.entries[1];
    auto& model = *holder.viewModel;
    model.refresh();

    // The id is given without braces here, and later opens pass the braced form.
    model.openEditSheet(before.id.toString(QUuid::WithoutBraces));
    ASSERT_NE(model.sheet(), nullptr);
    EXPECT_EQ(model.sheet()->title(), "Edit Word");
    // An entry that has aliases opens with the advanced part shown and its aliases filled in.
    EXPECT_TRUE(model.sheet()->showAdvanced());
    EXPECT_EQ(model.sheet()->aliasesText(), "cube");
    model.sheet()->setWord("Kubernetes");
    ASSERT_TRUE(model.sheet()->save());

    EXPECT_EQ(holder.words(), (QStringList{"alpha", "Kubernetes", "gamma"}));
    const PersonalDictionaryEntry& after = holder.dictionary.entries[1];
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.createdAt, before.createdAt);
    // Saving through the sheet keeps the id, creation date and position, but drops the language
    // the entry had.
    EXPECT_FALSE(after.language.has_value());

    // Renaming to another entry's word in any case changes nothing.
    model.openEditSheet(after.id.toString());
    model.sheet()->setWord("GAMMA");
    model.sheet()->save();
    EXPECT_EQ(holder.words(), (QStringList{"alpha", "Kubernetes", "gamma"}));

    // An entry without aliases opens collapsed; cancel changes nothing.
    model.openEditSheet(holder.dictionary.entries[0].id.toString());
    EXPECT_FALSE(model.sheet()->showAdvanced());
    model.sheet()->setWord("changed");
    model.sheet()->cancel();
    EXPECT_EQ(model.sheet(), nullptr);
    EXPECT_EQ(holder.words()[0], "alpha");
}

TEST(DictionaryEditor, DeleteRemovesAtOnce)
{
    DictionaryHolder holder;
    holder.dictionary.entries = {entryAt("a1", 1), entryAt("b2", 2)};
    holder.viewModel->refresh();
    // Removal happens on this call with no confirmation step, and it counts as one change.
    holder.viewModel->removeEntry(holder.dictionary.entries[0].id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(holder.words(), QStringList{"b2"});
    EXPECT_EQ(holder.viewModel->count(), 1);
    EXPECT_EQ(holder.changes, 1);
}

TEST(DictionaryEditor, ExportThenImportRoundTripsAndMergesNewWordsOnly)
{
    QTemporaryDir dir;
    const QUrl file = QUrl::fromLocalFile(dir.filePath("personal-dictionary.json"));
    DictionaryHolder holder;
    holder.dictionary.version = 5;
    holder.dictionary.entries = {entryAt("Wendle", 1, QStringList{"wendel"}), entryAt("Zed", 2)};
    holder.viewModel->refresh();
    ASSERT_TRUE(holder.viewModel->exportTo(file));
    QFile written(file.toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The export is compared byte for byte with encode(), so the version and key order match too.
    EXPECT_EQ(written.readAll(), holder.dictionary.encode()) << "the export has exactly the stored form";

    ASSERT_TRUE(holder.viewModel->importFrom(file));
    EXPECT_EQ(holder.words(), (QStringList{"Wendle", "Zed"})) << "importing its own export adds nothing";

    PersonalDictionary other;
    other.version = 9;
    // WENDLE matches an existing word, the second kubernetes repeats the first within the file,
    // and the blank is refused, so only Kubernetes is added, with its language.
    other.entries = {entryAt("WENDLE", 3), entryAt("Kubernetes", 4), entryAt("kubernetes", 5), entryAt("  ", 6)};
    other.entries[1].language = QStringLiteral("de");
    ASSERT_FALSE(other.save(file.toLocalFile()));
    const int changesBefore = holder.changes;
    ASSERT_TRUE(holder.viewModel->importFrom(file));
    EXPECT_EQ(holder.words(), (QStringList{"Wendle", "Zed", "Kubernetes"}));
    EXPECT_EQ(holder.dictionary.entries[0].aliases, QStringList{"wendel"}) << "existing entries stay untouched";
    EXPECT_EQ(holder.dictionary.entries[2].language, QStringLiteral("de"));
    EXPECT_EQ(holder.dictionary.version, 5);
    EXPECT_EQ(holder.changes, changesBefore + 1) << "one import, one change";
    EXPECT_FALSE(holder.viewModel->alertVisible());
}

TEST(DictionaryEditor, UnreadableImportShowsTheAlertAndChangesNothing)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray content;
    };
    // Each case fails to decode for a different reason, and each must produce the same alert text.
    const Case cases[] = {
        {"no version", R"({"entries": []})"},
        {"entry without id", R"({"version": 1, "entries": [{"word": "a", "createdAt": "2025-03-01T08:30:00Z"}]})"},
        {"not JSON", "hello"},
    };
    for (const Case& c : cases) {
        // Each case gets a new holder, so the change count and the alert state start fresh.
        DictionaryHolder holder;
        holder.dictionary.entries = {entryAt("Wendle", 1)};
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".json");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        EXPECT_FALSE(holder.viewModel->importFrom(QUrl::fromLocalFile(path))) << c.name;
        EXPECT_TRUE(holder.viewModel->alertVisible()) << c.name;
        EXPECT_EQ(holder.viewModel->alertTitle(), "Import Failed");
        EXPECT_EQ(holder.viewModel->alertMessage(), "The selected file is not a valid Wendle dictionary file.");
        EXPECT_EQ(holder.words(), QStringList{"Wendle"});
        EXPECT_EQ(holder.changes, 0);
        holder.viewModel->dismissAlert();
        EXPECT_FALSE(holder.viewModel->alertVisible());
    }
    DictionaryHolder holder;
    // A path with no file behind it fails with the same alert title.
    EXPECT_FALSE(holder.viewModel->importFrom(QUrl::fromLocalFile(dir.filePath("missing.json"))));
    EXPECT_EQ(holder.viewModel->alertTitle(), "Import Failed");
}

TEST(DictionaryEditor, FailedExportIsLoggedAndShown)
{
    QTemporaryDir dir;
    // A regular file named "file" blocks the export, because the target path needs it to be a
    // folder.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DictionaryHolder holder;
    holder.dictionary.entries = {entryAt("Wendle", 1)};
    const QString target = dir.filePath("file/personal-dictionary.json");
    EXPECT_FALSE(holder.viewModel->exportTo(QUrl::fromLocalFile(target)));
    EXPECT_EQ(holder.viewModel->alertTitle(), "Export Failed");
    EXPECT_TRUE(holder.viewModel->alertMessage().contains(target));
    // The error is read back from the log file, where the line carries the PersonalDictionary
    // prefix and the target path.
    QFile log(WendleLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("PersonalDictionary: ERROR: export to " + target));
}

}  // namespace
