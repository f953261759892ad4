#pragma once

#include "base/records/Decoded.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// One dictation in the history.
struct TranscriptionEntry {
    QUuid id;
    QString text;
    QString modelId;
    QDateTime timestamp;
    double durationSeconds = 0;
    QString language = QStringLiteral("en");

    QJsonObject toJson() const;
    // A missing "language" reads as "en"; unknown keys are ignored.
    static wendle::Decoded<TranscriptionEntry> fromJson(const QJsonValue& value);

    bool operator==(const TranscriptionEntry&) const = default;
};
