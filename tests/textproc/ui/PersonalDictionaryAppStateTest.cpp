// The editor over the real application state: its changes reach the stored
// file, and changes made elsewhere reach the list.
#include "textproc/ui/PersonalDictionaryEditor.h"

#include "app/AppState.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds an AppState whose dictionary file sits in the scratch folder, and records each dictionary
// passed to the vocabulary-biasing service.
class EditorOverAppState : public testing::Test {
protected:
    QString dictionaryPath = QDir(wendle::test::scratchDir()).filePath("personal-dictionary.json");
    QList<PersonalDictionary> biasingRequests;
    std::unique_ptr<AppState> state;
    PersonalDictionaryViewModel* model = nullptr;

    void SetUp() override
    {
        AppState::Options options;
        options.personalDictionaryPath = dictionaryPath;
        // Each call appends its dictionary, so size() counts reconfigurations and last() is the
        // newest.
        options.services.reconfigureVocabularyBiasing = [this](const PersonalDictionary& d) { biasingRequests << d; };
        state = std::make_unique<AppState>(std::move(options));
        model = createPersonalDictionaryViewModel(*state, state.get());
        // The start-up store of the dictionary saves once too.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return biasingRequests.size() == 1; }));
    }

    // Reads the file from disk on each call, so tests see what was saved and not the in-memory
    // state. A load failure fails the test and returns an empty dictionary.
    PersonalDictionary stored() const
    {
        auto loaded = PersonalDictionary::load(dictionaryPath);
        EXPECT_TRUE(std::holds_alternative<PersonalDictionary>(loaded));
        return std::holds_alternative<PersonalDictionary>(loaded) ? std::get<PersonalDictionary>(loaded)
                                                                  : PersonalDictionary{};
    }
};

TEST_F(EditorOverAppState, EditsAreSavedToTheStoredFile)
{
    model->openAddSheet();
    model->sheet()->setWord("Kubernetes");
    ASSERT_TRUE(model->sheet()->save());
    EXPECT_EQ(model->count(), 1);
    // The file is checked as soon as save() returns, with no waiting, while the biasing request
    // may arrive later and is waited for.
    ASSERT_EQ(stored().entries.size(), 1);
    EXPECT_EQ(stored().entries[0].word, "Kubernetes");
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !biasingRequests.isEmpty() && biasingRequests.last().entries.size() == 1; }));

    // The id is passed in braced form, which the model also accepts besides the braceless form.
    model->removeEntry(state->personalDictionary().entries[0].id.toString());
    EXPECT_EQ(model->count(), 0);
    EXPECT_TRUE(stored().entries.isEmpty());
}

TEST_F(EditorOverAppState, ChangesMadeElsewhereRedrawTheList)
{
    PersonalDictionary replaced;
    replaced.add(PersonalDictionaryEntry::create("Wendle"));
    replaced.add(PersonalDictionaryEntry::create("Zed"));
    // The dictionary is replaced through the state, not the model, and the model's rows must still
    // follow.
    state->setPersonalDictionary(replaced);
    EXPECT_EQ(model->count(), 2);
    EXPECT_EQ(model->data(model->index(1), PersonalDictionaryViewModel::WordRole), "Zed");
}

TEST_F(EditorOverAppState, ImportIsOneStoredChange)
{
    QTemporaryDir dir;
    PersonalDictionary file;
    file.add(PersonalDictionaryEntry::create("Alpha"));
    file.add(PersonalDictionaryEntry::create("Beta"));
    const QString path = dir.filePath("export.json");
    ASSERT_FALSE(file.save(path));
    const qsizetype requestsBefore = biasingRequests.size();
    ASSERT_TRUE(model->importFrom(QUrl::fromLocalFile(path)));
    EXPECT_EQ(stored().entries.size(), 2);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return biasingRequests.size() > requestsBefore; }));
    QCoreApplication::processEvents();
    // Once the first new request has arrived, pending events are processed, and the count must
    // have grown by exactly one: two imported words make a single change.
    ASSERT_EQ(biasingRequests.size(), requestsBefore + 1);
    EXPECT_EQ(biasingRequests.last().entries.size(), 2);
}

}  // namespace
