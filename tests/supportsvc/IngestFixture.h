#pragma once

#include "FakeIngest.h"

#include <gtest/gtest.h>

// A test with a fake ingestion endpoint; the usage-data client is removed and
// the choice switched back on after it.
class IngestFixture : public ::testing::Test, public FakeIngest {
public:
    void TearDown() override
    {
        TelemetryService::installClient(nullptr);
        TelemetryService::applyChoice(true);
    }
};
