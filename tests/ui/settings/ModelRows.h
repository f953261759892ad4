#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The model the settings tests download and pick.
inline const QString kTiny = QStringLiteral("whisper-tiny.en");

// The row of a model in a list of rows, each a map with the model's "id";
// an empty map when the list has none.
inline QVariantMap rowOf(const QVariantList& rows, const QString& id)
{
    for (const QVariant& row : rows) {
        if (row.toMap().value("id") == id)
            return row.toMap();
    }
    return {};
}
