#pragma once

// A central state over a real store whose model manager is a scripted one.
#include "AppStateFixture.h"
#include "ScriptedModelManager.h"

class ModelStateFixture : public AppStateFixture {
protected:
    AppState& startWithModels()
    {
        state.reset();
        AppState::Options options;
        options.store = store.get();
        options.personalDictionaryPath = dictionaryPath;
        options.documentsDirectory = documents;
        options.services = services();
        options.services.modelManager = &models;
        options.timing = timing;
        state = std::make_unique<AppState>(std::move(options));
        // Start-up may have queued a model switch of its own; let it run first.
        QCoreApplication::processEvents();
        models.loadCalls.clear();
        return *state;
    }

    wendle::test::ScriptedModelManager models;
};
