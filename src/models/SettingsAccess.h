#pragma once

#include <QString>
#include <QVariant>

#include <functional>

// Reads and writes of the user-defaults store, bound at start-up to the app's
// store so the services here do not depend on the core.
struct SettingsAccess {
    std::function<QVariant(const QString& key)> value;
    std::function<void(const QString& key, const QVariant& value)> setValue;
};
