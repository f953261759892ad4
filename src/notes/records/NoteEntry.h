#pragma once

#include "base/records/Decoded.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QString>
#include <QUuid>

// One template result kept on a note.
struct NoteTransformation {
    QUuid id;
    QString templateId;
    QString generatedText;
    QDateTime generatedAt;
    QString model;

    bool operator==(const NoteTransformation&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<NoteTransformation> fromJson(const QJsonValue& value);
};

// One note; every key is required when reading.
struct NoteEntry {
    QUuid id;
    QString title;
    QString rawText;
    QDateTime createdAt;
    QDateTime updatedAt;
    double totalDurationSeconds = 0;
    QString language;
    QList<NoteTransformation> transformations;

    bool operator==(const NoteEntry&) const = default;

    // Words are the pieces of rawText between Unicode white space.
    int wordCount() const;
    // The title becomes the first six words joined by single spaces; a text
    // without words leaves it as it is.
    void autoTitle();

    QJsonObject toJson() const;
    static wendle::Decoded<NoteEntry> fromJson(const QJsonValue& value);
};
