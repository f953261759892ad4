/*
 * Converts source kinds to their snake_case stored names and back. The reverse lookup tries the
 * seven kinds in order through rawValue, so an unknown name gives nothing.
 */
#include "tts/records/TTSSource.h"

QString TTSSource::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::note: return QStringLiteral("note");
    case Kind::meetingSummary: return QStringLiteral("meeting_summary");
    case Kind::meetingTranscript: return QStringLiteral("meeting_transcript");
    case Kind::fileTranscript: return QStringLiteral("file_transcript");
    case Kind::history: return QStringLiteral("history");
    case Kind::studio: return QStringLiteral("studio");
    case Kind::selection: return QStringLiteral("selection");
    }
    return {};
}

std::optional<TTSSource::Kind> TTSSource::kindFromRawValue(const QString& text)
{
    // This list must name every kind, or that kind's stored name could never be read back.
    for (const Kind kind : {Kind::note, Kind::meetingSummary, Kind::meetingTranscript, Kind::fileTranscript,
                            Kind::history, Kind::studio, Kind::selection}) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}
