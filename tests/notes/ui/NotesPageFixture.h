/*
 * Builds a notes page over a real AppState rooted in a scratch folder, so notes are written to
 * disk and can be read back. SetUp creates the Documents and data folders, then start() builds the
 * store, state and page in that order. A test can call start() again to rebuild everything over
 * the same folder, which acts as a restart and picks up changed keys, endpoints or timing. Drive
 * syncs, copied text and key lookups go through the fixture's own fields, so tests inspect
 * syncReasons and copied and edit keys directly.
 */
#pragma once

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "notes/ui/NotesPageModel.h"
#include "support/TestSupport.h"
#include "tts/ScriptedReadAloudPlayback.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

// A notes page over a real AppState on a private data and output folder;
// drive syncs are recorded, keys come from a table.
class NotesPageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = wendle::test::scratchDir();
        documents = QDir(root).filePath(QStringLiteral("Documents"));
        QDir().mkpath(documents);
        QDir().mkpath(QDir(root).filePath(QStringLiteral("data")));
        start();
    }

    void TearDown() override
    {
        // The page holds a reference to *state and the state holds store's raw pointer, so they
        // are destroyed page first, then state, then store.
        page.reset();
        state.reset();
        store.reset();
    }

    void start()
    {
        // The old page and state are dropped before the store is replaced, because the old state
        // still points at the old store.
        page.reset();
        state.reset();
        store = std::make_unique<DefaultsStore>(QDir(root).filePath(QStringLiteral("defaults.sqlite3")));
        AppState::Options options;
        options.store = store.get();
        options.personalDictionaryPath = QDir(root).filePath(QStringLiteral("data/dictionary.json"));
        options.documentsDirectory = documents;
        // Sync requests are only recorded; savesQueued() counts the ones whose reason is
        // "note_saved".
        options.services.queueDriveSync = [this](const QString& reason) { syncReasons.append(reason); };
        // The noteSave value is read here, so a test that changes it has to call start() again.
        options.timing.noteSave = noteSave;
        state = std::make_unique<AppState>(std::move(options));
        NotesPageServices services;
        // Both lambdas read keys on each call, so a key inserted after start() is seen on the next
        // lookup without a rebuild.
        services.keys = [this](LLMProvider p) { return keys.contains(p) ? std::optional(keys.value(p)) : std::nullopt; };
        services.hasKey = [this](LLMProvider p) { return keys.contains(p); };
        services.copyText = [this](const QString& text) { copied.append(text); };
        services.playback = &playback;
        // The page uses llm as it is at this moment, so tests that change llm.endpoints or
        // llm.requestTimeout call start() afterwards.
        services.llm = llm;
        page = std::make_unique<NotesPageModel>(*state, std::move(services));
    }

    QString noteFile(const QUuid& id) const
    {
        // For example, an id gives Documents/Wendle/Notes/default/<UUID in upper case, no
        // braces>.json.
        return QDir(documents).filePath(QStringLiteral("Wendle/Notes/default/")
                                        + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json"));
    }

    QJsonObject storedNote(const QUuid& id) const
    {
        QFile file(noteFile(id));
        // A missing or unreadable file gives an empty object, so tests can poll until a field
        // appears.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Gives a null QUuid when no note is active.
    QUuid activeId() const { return state->activeNoteId().value_or(QUuid()); }
    static QString text(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    // A new note through the page, with its text typed in.
    QUuid typedNote(const QString& body, const QString& title = {})
    {
        // Waiting for the clock to move first gives the new note a later stamp than anything made
        // before it.
        nextMillisecond();
        page->newNote();
        if (!title.isEmpty())
            page->setEditingTitle(title);
        page->setEditingText(body);
        return activeId();
    }

    // Notes are ordered by time stamps in milliseconds: edits made in one
    // millisecond would tie.
    static void nextMillisecond()
    {
        const QDateTime start = QDateTime::currentDateTime();
        // Polls until the wall clock reads later than start, which is at most about one
        // millisecond away.
        wendle::test::waitUntil([&] { return QDateTime::currentDateTime() > start; });
    }

    int savesQueued() const { return int(syncReasons.count(QStringLiteral("note_saved"))); }

    QString root, documents;
    std::chrono::milliseconds noteSave{40};
    QHash<LLMProvider, QString> keys;
    // Subclasses repoint llm.endpoints at a fake server and then call start().
    LLMContext llm = LLMContext::live();
    QStringList syncReasons;
    QStringList copied;
    // Declared before page, so it is destroyed after the page that holds its address.
    ScriptedReadAloudPlayback playback;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<NotesPageModel> page;
};
