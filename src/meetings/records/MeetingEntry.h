/*
 * Declares the meeting record types saved as JSON: MeetingEntry and the status, step, summary,
 * transcript chunk and diarized transcript types it uses. Status and processing step are
 * std::variant tagged unions of small structs. Every type has defaulted equality and a
 * toJson/fromJson pair, and fromJson returns wendle::Decoded. MeetingStage records the resume
 * checkpoint separately from the status that is shown.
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

// The processing checkpoint a meeting resumes from.
enum class MeetingStage { Recording, Transcribing, Transcribed, Diarizing, Diarized, Summarizing, Completed };
// Gives the lowercase stored name, for example Diarized gives "diarized".
QString rawValue(MeetingStage stage);
// Any unknown text reads as recording.
MeetingStage meetingStageFromRaw(const QString& raw);

enum class SummaryRating { ThumbsUp, ThumbsDown };

// The step a processing meeting is in. Only Transcribing carries numbers: chunk out of total.
struct ProcessingStep {
    struct Transcribing {
        qint64 chunk = 0;
        qint64 total = 0;
        bool operator==(const Transcribing&) const = default;
    };
    struct Diarizing {
        bool operator==(const Diarizing&) const = default;
    };
    struct Summarizing {
        bool operator==(const Summarizing&) const = default;
    };
    // A default step is Transcribing with chunk 0 of total 0, the variant's first alternative.
    std::variant<Transcribing, Diarizing, Summarizing> value;

    bool operator==(const ProcessingStep&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<ProcessingStep> fromJson(const QJsonValue& value);
};

struct MeetingStatus {
    struct Recording {
        bool operator==(const Recording&) const = default;
    };
    struct Processing {
        ProcessingStep step;
        bool operator==(const Processing&) const = default;
    };
    struct Completed {
        bool operator==(const Completed&) const = default;
    };
    struct Failed {
        QString error;
        bool operator==(const Failed&) const = default;
    };
    // A default status is Recording, the first alternative. Failed carries the error text that
    // MeetingDetail::failedText shows.
    std::variant<Recording, Processing, Completed, Failed> value;

    bool isRecording() const { return std::holds_alternative<Recording>(value); }
    bool isProcessing() const { return std::holds_alternative<Processing>(value); }
    bool isCompleted() const { return std::holds_alternative<Completed>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }

    bool operator==(const MeetingStatus&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<MeetingStatus> fromJson(const QJsonValue& value);
};

struct MeetingSummary {
    QString oneLiner;
    QStringList keyDecisions;
    QStringList actionItems;
    QStringList discussionTopics;
    QStringList followUps;

    // The text of summary.md: "# title", a blank line, "> one-liner", then
    // each non-empty section as "## heading" with "- item" lines.
    QString toMarkdown(const QString& title) const;

    bool operator==(const MeetingSummary&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<MeetingSummary> fromJson(const QJsonValue& value);
};

struct TimestampedChunk {
    double startTime = 0;
    double endTime = 0;
    QString text;

    bool operator==(const TimestampedChunk&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<TimestampedChunk> fromJson(const QJsonValue& value);
};

struct DiarizedSegment {
    QString speakerId;
    double startTime = 0;
    double endTime = 0;
    QString text;

    bool operator==(const DiarizedSegment&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<DiarizedSegment> fromJson(const QJsonValue& value);
};

struct DiarizedTranscript {
    QList<DiarizedSegment> segments;
    // Written and read as its own key, apart from the segments list.
    qint64 speakerCount = 0;

    bool operator==(const DiarizedTranscript&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<DiarizedTranscript> fromJson(const QJsonValue& value);
};

// One recorded meeting.
struct MeetingEntry {
    QUuid id;
    QString title;
    QDateTime date;
    double duration = 0;
    MeetingStatus status;
    double processingProgress = 0;
    // MeetingDetail reads this path through QUrl::toLocalFile, so it holds a local file URL.
    std::optional<QUrl> transcriptFilePath;
    std::optional<QUrl> diarizedTranscriptFilePath;
    std::optional<qint64> speakerCount;
    std::optional<MeetingSummary> summary;
    // A plain string path. MeetingDetail joins it with the summary directory through
    // MeetingTexts::safeJoin, and exportFolder derives the folder from it.
    std::optional<QString> summaryFilePath;
    // When present, this takes precedence over summaryFilePath in exportFolder, even if it fails
    // validation.
    std::optional<QString> exportFolderName;
    std::optional<QString> oneLiner;
    std::optional<SummaryRating> summaryRating;
    // MeetingDetail treats an absent value as false.
    std::optional<bool> showFeedbackPrompt;
    // Plain error text. MeetingDetail shows it only when summaryUserError is absent.
    std::optional<QString> summaryError;
    // User-facing errors in their stored JSON form (see StoredUserError).
    std::optional<QJsonObject> summaryUserError;
    std::optional<QJsonObject> failureUserError;
    std::optional<QJsonObject> diarizationUserError;
    QUrl audioFilePath;
    QString language;
    QDateTime consentAcknowledgedAt;
    // Stays Recording when the stored JSON has no "stage" key.
    MeetingStage stage = MeetingStage::Recording;

    // The validated name of the meeting's folder under the output folder's
    // Meetings folder.
    std::optional<QString> exportFolder() const;

    // Defaulted equality compares every field, including the stored error objects.
    bool operator==(const MeetingEntry&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<MeetingEntry> fromJson(const QJsonValue& value);
};
