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
    // Why recognition failed, as the user was told; empty for a transcript.
    // A failed dictation is kept (empty text) only for its retained clip, so
    // that it can be transcribed again.
    QString failure{};

    bool isFailed() const { return !failure.isEmpty(); }

    QJsonObject toJson() const;
    // A missing "language" reads as "en", a missing "failure" as a
    // transcript; unknown keys are ignored.
    static wendle::Decoded<TranscriptionEntry> fromJson(const QJsonValue& value);

    bool operator==(const TranscriptionEntry&) const = default;
};
