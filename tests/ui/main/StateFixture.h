#pragma once

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

// A central state over a real SQLite store in the test's private folder.
class StateFixture : public ::testing::Test {
public:
    StateFixture()
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        state = std::make_unique<AppState>(std::move(options));
    }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
};
