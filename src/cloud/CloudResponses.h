#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The answers of the cloud speech services, reduced to the fields the client
// reads. Every decode is strict: a required key that is missing, null or of
// another type, an optional key of another type, or one bad list element
// throws CloudDecodingError; keys not listed are ignored.
namespace CloudResponses {

// OpenAI, Groq, ElevenLabs, xAI, Mistral and Cohere all answer {"text": ...}.
struct TextResponse {
    QString text;
};
TextResponse decodeTextResponse(const QByteArray& body);

struct DeepgramTranscriptionResponse {
    struct Alternative {
        QString transcript;
    };
    struct Channel {
        QList<Alternative> alternatives;
    };
    QList<Channel> channels;  // results.channels

    // The first alternative of the first channel, "" when either list is empty.
    QString transcript() const;
};
DeepgramTranscriptionResponse decodeDeepgram(const QByteArray& body);

// {"upload_url": ...} of AssemblyAI.
QString decodeAssemblyAIUploadURL(const QByteArray& body);
// {"id": ...}: AssemblyAI transcripts, Speechmatics jobs, Soniox files and
// transcriptions.
QString decodeId(const QByteArray& body);

struct AssemblyAITranscriptStatusResponse {
    QString status;
    std::optional<QString> text;
    std::optional<QString> error;
};
AssemblyAITranscriptStatusResponse decodeAssemblyAIStatus(const QByteArray& body);

struct SpeechmaticsJobStatusResponse {
    struct ErrorEntry {
        std::optional<QString> message;
    };
    QString status;                            // job.status
    std::optional<QList<ErrorEntry>> errors;   // job.errors
};
SpeechmaticsJobStatusResponse decodeSpeechmaticsStatus(const QByteArray& body);

struct QwenTranscriptionResponse {
    // The texts of the first choice's content blocks that have one, in order;
    // nothing when the answer has no choice, message or content.
    QList<QString> firstChoiceTexts;

    // Those texts joined with one space.
    QString transcribedText() const;
};
QwenTranscriptionResponse decodeQwen(const QByteArray& body);

struct SonioxTranscriptionStatusResponse {
    QString status;
    std::optional<QString> errorType;
    std::optional<QString> errorMessage;
};
SonioxTranscriptionStatusResponse decodeSonioxStatus(const QByteArray& body);

// {"text": ...} with the text optional.
std::optional<QString> decodeSonioxTranscript(const QByteArray& body);

}  // namespace CloudResponses
