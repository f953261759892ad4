#pragma once

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

// A central state over a real SQLite store in the test's private folder; a
// test may hand in services before calling makeState().
class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() : store(std::make_unique<DefaultsStore>(storePath())) {}

    static QString storePath() { return QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"); }

    AppState& makeState(AppStateServices services = {})
    {
        AppState::Options options;
        options.store = store.get();
        options.services = std::move(services);
        state = std::make_unique<AppState>(std::move(options));
        return *state;
    }

    // What a new process reads from the same file.
    std::unique_ptr<DefaultsStore> reopenedStore() const { return std::make_unique<DefaultsStore>(storePath()); }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
};
