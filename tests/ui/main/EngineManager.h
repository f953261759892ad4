#pragma once

#include "models/ModelManaging.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// The real model manager over our Whisper engine, fetching from a hub at
// `hubUrl` into the test's private folder; its records live in `stored`.
// Kept apart because the engine's headers and the central state's cannot
// share one translation unit.
std::unique_ptr<ModelManaging> makeEngineManager(const QString& hubUrl, QVariantMap& stored);
