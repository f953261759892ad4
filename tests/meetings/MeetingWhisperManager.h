/*
 * Groups a fake HTTP hub, a test cloud, a stored variant map and an owned ModelManaging instance,
 * plus a static reader that returns float samples for a relative path.
 */
#pragma once

#include "CloudTestSupport.h"

#include "models/ModelManaging.h"

#include <QVariantMap>

#include <memory>
#include <vector>

namespace wendle::test {

struct WhisperManager {
    WhisperManager();
    ~WhisperManager();
    static std::vector<float> samples(const char* relative);

    FakeHttpServer hub;
    TestCloud cloud;
    QVariantMap stored;
    std::unique_ptr<ModelManaging> manager;
};

}  // namespace wendle::test
