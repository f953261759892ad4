#pragma once

#include "app/DefaultsStore.h"
#include "base/WendleLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

// Reads a record list stored as a JSON array under one key. The whole array is
// decoded at once; when that fails each entry is decoded by itself, so one
// damaged record costs only that record. Writes nothing. `unreadable` is set
// when the stored value could not be read in full (another kind of value,
// data that is not an array of objects, or skipped entries), so the caller can
// keep the original before saving the reduced list over it.
template <class T>
QList<T> loadArrayFromDefaults(const DefaultsStore& defaults, const QString& key, const QString& label,
                               bool* unreadable = nullptr)
{
    if (unreadable)
        *unreadable = false;
    const std::optional<QByteArray> data = defaults.data(key);
    if (!data) {
        if (unreadable)
            *unreadable = defaults.contains(key);
        return {};
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isArray()) {
        QList<T> all;
        bool allDecoded = true;
        const QJsonArray array = document.array();
        all.reserve(array.size());
        for (const QJsonValue& v : array) {
            auto item = T::fromJson(v);
            if (!item) {
                allDecoded = false;
                break;
            }
            all.append(std::move(item).value());
        }
        if (allDecoded)
            return all;
    }
    if (unreadable)
        *unreadable = true;
    WendleLog::log(QStringLiteral("[AppState] Bulk decode of ") + label +
                   QStringLiteral(" failed — falling back to per-entry decode"));
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return {};
    const QJsonArray array = document.array();
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            return {};
    }
    QList<T> result;
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto item = T::fromJson(array.at(i));
        if (!item) {
            WendleLog::log(QStringLiteral("[AppState] Skipped corrupt ") + label + QStringLiteral(" entry at index ") +
                           QString::number(i) + QStringLiteral(": ") + item.error());
            continue;
        }
        result.append(std::move(item).value());
    }
    WendleLog::log(QStringLiteral("[AppState] Recovered ") + QString::number(result.size()) + QLatin1Char('/') +
                   QString::number(array.size()) + QLatin1Char(' ') + label + QStringLiteral(" entries"));
    return result;
}
