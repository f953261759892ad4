/*
 * Declares the records for one file or URL transcription job and the analysis attached to it. Each
 * record has defaulted equality and a toJson/fromJson pair, and fromJson reports its result
 * through wendle::Decoded. The job status and the media source can each take one of several
 * shapes, so they are std::variant members, and a default-constructed record holds the first
 * alternative. Optional members are std::optional, which the JSON side maps to an omitted key.
 */
#pragma once

#include "base/records/Decoded.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

// Stored in JSON through rawValue as "none", "general" or "podcast"; analysisProfileFromRaw reads
// it back and gives std::nullopt for any other text.
enum class AnalysisProfile { None, General, Podcast };
QString rawValue(AnalysisProfile profile);
std::optional<AnalysisProfile> analysisProfileFromRaw(const QString& raw);

// The stage a job is in; a default status is Queued, the first alternative. Only Downloading and
// Processing carry a progress value, and only Failed carries error text.
struct FileTranscriptionStatus {
    struct Queued {
        bool operator==(const Queued&) const = default;
    };
    struct Downloading {
        double progress = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Processing {
        double progress = 0;
        bool operator==(const Processing&) const = default;
    };
    struct Diarizing {
        bool operator==(const Diarizing&) const = default;
    };
    struct Analyzing {
        bool operator==(const Analyzing&) const = default;
    };
    struct Completed {
        bool operator==(const Completed&) const = default;
    };
    struct Failed {
        QString error;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Queued, Downloading, Processing, Diarizing, Analyzing, Completed, Failed> value;

    // Tests the stage without touching the variant directly, e.g.
    // status.is<FileTranscriptionStatus::Completed>().
    template <class Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const FileTranscriptionStatus&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<FileTranscriptionStatus> fromJson(const QJsonValue& value);
};

struct FileTranscriptionSegment {
    QUuid id;
    double startTime = 0;
    double endTime = 0;
    QString text;
    QString originalText;
    // Left out of the JSON when unset.
    std::optional<QString> speakerId;

    bool operator==(const FileTranscriptionSegment&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<FileTranscriptionSegment> fromJson(const QJsonValue& value);
};

struct MediaSource {
    struct LocalFile {
        QString path;
        bool operator==(const LocalFile&) const = default;
    };
    struct Url {
        QString originalURL;
        std::optional<QString> title;
        std::optional<QString> thumbnailURL;
        bool operator==(const Url&) const = default;
    };
    // A default MediaSource is a LocalFile with an empty path.
    std::variant<LocalFile, Url> value;

    bool operator==(const MediaSource&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<MediaSource> fromJson(const QJsonValue& value);
};

// All three mention types share one shape: a required first string and an optional second one,
// left out of the JSON when unset.
struct BookMention {
    QString title;
    std::optional<QString> author;
    bool operator==(const BookMention&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<BookMention> fromJson(const QJsonValue& value);
};

struct PersonMention {
    QString name;
    std::optional<QString> context;
    bool operator==(const PersonMention&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<PersonMention> fromJson(const QJsonValue& value);
};

struct LinkMention {
    QString title;
    std::optional<QString> url;
    bool operator==(const LinkMention&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<LinkMention> fromJson(const QJsonValue& value);
};

// Every field is optional. An absent field is left out of the JSON, while an empty list is written
// and read back as empty.
struct MediaAnalysis {
    std::optional<QString> oneLiner;
    std::optional<QStringList> keyPoints;
    std::optional<QStringList> actionItems;
    std::optional<QStringList> topics;
    std::optional<QList<BookMention>> books;
    std::optional<QList<PersonMention>> people;
    std::optional<QList<LinkMention>> links;
    std::optional<QStringList> otherMedia;
    std::optional<QStringList> keyQuotes;

    bool operator==(const MediaAnalysis&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<MediaAnalysis> fromJson(const QJsonValue& value);
};

// One file or URL transcription job.
struct FileTranscriptionEntry {
    QUuid id;
    QString fileName;
    std::optional<QUrl> filePath;
    qint64 fileSize = 0;
    double duration = 0;
    QDateTime dateAdded;
    FileTranscriptionStatus status;
    QString language;
    bool grammarCorrectionEnabled = false;
    QList<FileTranscriptionSegment> segments;
    // When set, replaces the joined segment texts in fullText() and therefore in wordCount().
    std::optional<QString> editedText;
    MediaSource source;
    // Stays None when the stored record has no "profile" key.
    AnalysisProfile profile = AnalysisProfile::None;
    std::optional<MediaAnalysis> analysis;
    std::optional<QString> analysisError;
    std::optional<QString> folderName;
    std::optional<qint64> speakerCount;
    std::optional<qint64> completedChunks;
    // The user-facing error in its stored JSON form (see StoredUserError).
    std::optional<QJsonObject> analysisUserError;

    QString fullText() const;
    QString displayName() const;
    qint64 wordCount() const;

    // Compares every member, segments and analysis included.
    bool operator==(const FileTranscriptionEntry&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<FileTranscriptionEntry> fromJson(const QJsonValue& value);
};
