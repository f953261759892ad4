#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// What a playback belongs to. Two sources are the same item when kind and id
// match; the title is only shown.
struct TTSSource {
    enum class Kind { note, meetingSummary, meetingTranscript, fileTranscript, history, studio, selection };

    Kind kind = Kind::selection;
    QString id;
    QString title;

    bool operator==(const TTSSource& other) const { return kind == other.kind && id == other.id; }

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& rawValue);
};

inline size_t qHash(const TTSSource& source, size_t seed = 0)
{
    return qHashMulti(seed, int(source.kind), source.id);
}
