/*
 * Extends AppStateFixture so that each test gets a started central state and a
 * FileTranscriptionService over it, wired to the fixture's ScriptedRecogniser. The service's key
 * loader finds no key for any provider. TearDown destroys the service before the base tears down
 * the state it was set up on. Helpers build stored entries, find an entry by id, and format ids
 * the way the view model shows them.
 */
#pragma once

#include "app/AppStateFixture.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/support/MediaFiles.h"
#include "transcribe/support/ScriptedRecogniser.h"

#include <memory>

// A central state over a real SQLite store and the real queue with a
// scripted recogniser, for the transcriptions page's view models.
class TranscribeFixture : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // The state is started before the service is created and set up on it.
        start();
        FileTranscriptionDependencies deps;
        deps.models = &recogniser;
        deps.loadKey = [](CanonicalProvider) { return std::optional<QString>(); };
        service = std::make_unique<FileTranscriptionService>(std::move(deps));
        service->setup(state.get());
    }

    void TearDown() override
    {
        // Reset first, so the service is gone before the state it was given is torn down.
        service.reset();
        AppStateFixture::TearDown();
    }

    // `status` is any FileTranscriptionStatus alternative. dateAdded counts back minutesAgo
    // minutes from now, so 60 * 24 makes an entry one day old. The 65 s duration shows as 1:05.
    FileTranscriptionEntry stored(const QString& name, auto status, int minutesAgo) const
    {
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.fileName = name;
        e.status.value = status;
        e.dateAdded = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        e.source.value = MediaSource::LocalFile{QStringLiteral("/nowhere/") + name};
        e.duration = 65;
        return e;
    }

    const FileTranscriptionEntry* entry(const QUuid& id) const
    {
        // Null when no entry in the state's list has the id.
        for (const auto& e : state->fileTranscriptions())
            if (e.id == id)
                return &e;
        return nullptr;
    }

    // The uppercase id without braces, the form that selectedId returns and that select and remove
    // take.
    static QString text(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    wendle::test::ScriptedRecogniser recogniser;
    std::unique_ptr<FileTranscriptionService> service;
};
