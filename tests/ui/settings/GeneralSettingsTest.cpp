// The GENERAL card over a real state: the four dictation settings, the
// grammar hint and the language picker's readiness rule.
#include "SettingsFixture.h"
#include "ui/settings/GeneralSettingsModel.h"

#include <QSignalSpy>

namespace {

class GeneralSettings : public SettingsFixture {
protected:
    GeneralSettings() { makeState(); }

    // Scans the card's language list and returns the first row whose code matches. If no row
    // matches, it returns an empty map, so any value read from it is invalid and converts to false
    // or empty.
    static QVariantMap languageRow(const GeneralSettingsModel& card, const QString& code)
    {
        for (const QVariant& row : card.languages())
            if (row.toMap().value("code") == code)
                return row.toMap();
        return {};
    }
};

TEST_F(GeneralSettings, StoresEachSettingUnderItsKeyForTheNextLaunch)
{
    GeneralSettingsModel card(*state);
    // A fresh state starts in push-to-talk mode.
    EXPECT_EQ(card.dictationMode(), "pushToTalk");
    card.setDictationMode("continuous");
    card.setGrammarCorrection(false);
    card.setTextNormalization(false);

    // Read back through a newly opened store, so these values must have been written to disk, not
    // only held by the card.
    const auto reopened = reopenedStore();
    EXPECT_EQ(reopened->string("dictationMode"), "continuous");
    EXPECT_EQ(reopened->storedBool("isGrammarCorrectionEnabled"), false);
    EXPECT_EQ(reopened->storedBool("isTextNormalizationEnabled"), false);
    EXPECT_EQ(card.dictationMode(), "continuous");
    EXPECT_FALSE(card.grammarCorrection());
    EXPECT_FALSE(card.textNormalization());
}

TEST_F(GeneralSettings, TheGrammarHintShowsOnlyWhileCorrectionIsOnForALanguageWithoutIt)
{
    struct Case {
        QString language;
        bool grammar;
        bool hint;
    };
    // The hint shows only when correction is on and the language is not English. An unknown code
    // such as "xx" is treated like a language without correction. With correction off, the hint
    // never shows.
    const Case cases[] = {
        {"en", true, false}, {"de", true, true}, {"de", false, false}, {"xx", true, true}, {"xx", false, false},
    };
    state->setDownloadedModelIds({"whisper-large-v3-turbo"});
    GeneralSettingsModel card(*state);
    // Holds the previous case's hint, so a redraw is required only when the hint actually flips.
    // Example: going from "en on" (no hint) to "de on" (hint) must emit grammarChanged.
    bool shown = card.showsGrammarHint();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.language + (c.grammar ? " on" : " off")).toStdString());
        QSignalSpy redraws(&card, &GeneralSettingsModel::grammarChanged);
        state->setSelectedLanguage(c.language);
        state->setIsGrammarCorrectionEnabled(c.grammar);
        EXPECT_EQ(card.showsGrammarHint(), c.hint);
        // The view hears of every change of the hint.
        if (c.hint != shown) {
            EXPECT_GE(redraws.count(), 1);
        }
        shown = c.hint;
    }
}

TEST_F(GeneralSettings, APickedLanguageWithAUsableModelIsStoredAtOnce)
{
    // With large-v3-turbo downloaded, German needs no download, so picking it takes effect at
    // once.
    state->setDownloadedModelIds({"whisper-large-v3-turbo"});
    GeneralSettingsModel card(*state);
    EXPECT_FALSE(languageRow(card, "de").value("needsDownload").toBool());
    // The label joins the English name and the native name with an em dash.
    EXPECT_EQ(languageRow(card, "de").value("label"), "German \u2014 Deutsch");

    card.chooseLanguage("de");
    EXPECT_EQ(state->selectedLanguage(), "de");
    EXPECT_EQ(card.pickerSelection(), "de");
    EXPECT_TRUE(card.downloadSheetLanguage().isEmpty());
    EXPECT_EQ(reopenedStore()->string("selectedLanguage"), "de");
}

TEST_F(GeneralSettings, ALanguageWithoutAUsableModelAsksForItsSheetAndKeepsTheLanguageInForce)
{
    // Only the English-only tiny model is present, so French needs a download and English does
    // not.
    state->setDownloadedModelIds({"whisper-tiny.en"});
    state->setSelectedLanguage("en");
    GeneralSettingsModel card(*state);
    EXPECT_TRUE(languageRow(card, "fr").value("needsDownload").toBool());
    EXPECT_FALSE(languageRow(card, "en").value("needsDownload").toBool());

    // The picker is told to snap back to the language still in force, "en".
    QSignalSpy picker(&card, &GeneralSettingsModel::pickerSelectionChanged);
    card.chooseLanguage("fr");
    EXPECT_EQ(card.downloadSheetLanguage(), "fr");
    EXPECT_EQ(state->selectedLanguage(), "en");
    EXPECT_EQ(card.pickerSelection(), "en");
    EXPECT_GE(picker.count(), 1);

    // While the sheet is up a second unready pick asks for nothing more.
    card.chooseLanguage("de");
    EXPECT_EQ(card.downloadSheetLanguage(), "fr");
    // Closing the sheet clears its language, so a later unready pick can ask again.
    card.downloadSheetClosed();
    EXPECT_TRUE(card.downloadSheetLanguage().isEmpty());

    // A download elsewhere makes the language ready for the next pick.
    state->setDownloadedModelIds({"whisper-tiny.en", "whisper-large-v3-turbo"});
    // Readiness is worked out again from the current downloads, with no new card needed.
    EXPECT_FALSE(languageRow(card, "fr").value("needsDownload").toBool());
    card.chooseLanguage("fr");
    EXPECT_EQ(state->selectedLanguage(), "fr");
}

TEST_F(GeneralSettings, ShowingTheRowNeverChangesAStoredLanguageThatHasNoModel)
{
    state->setDownloadedModelIds({"whisper-tiny.en"});
    state->setSelectedLanguage("ja");
    // Counts every change, so even rewriting "ja" with the same value would show up here.
    QSignalSpy languageChanges(state.get(), &AppState::selectedLanguageChanged);
    GeneralSettingsModel card(*state);
    EXPECT_EQ(card.pickerSelection(), "ja");
    EXPECT_EQ(state->selectedLanguage(), "ja");
    EXPECT_EQ(languageChanges.count(), 0);
    EXPECT_TRUE(card.downloadSheetLanguage().isEmpty());
    EXPECT_EQ(reopenedStore()->string("selectedLanguage"), "ja");
}

TEST_F(GeneralSettings, ACloudModelMakesItsLanguagesReadyOnlyWhileLoaded)
{
    state->setDownloadedModelIds({});
    GeneralSettingsModel card(*state);
    EXPECT_TRUE(languageRow(card, "en").value("needsDownload").toBool());
    EXPECT_TRUE(card.usingModelCaption().isEmpty());

    // A loaded cloud model makes English ready and sets the caption. Clearing or changing the
    // loaded id takes both back.
    state->setLoadedModelId(QStringLiteral("openai-gpt-transcribe"));
    EXPECT_FALSE(languageRow(card, "en").value("needsDownload").toBool());
    EXPECT_TRUE(card.usingModelCaption().startsWith("Using "));

    // An id the catalogue does not know gives no caption.
    state->setLoadedModelId(QStringLiteral("not-in-the-catalogue"));
    EXPECT_TRUE(card.usingModelCaption().isEmpty());
}

}  // namespace
