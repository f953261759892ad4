#pragma once

#include <QString>
#include <QUrl>

// The public API hosts of the cloud speech services and the paths the client
// calls on them. The hosts are the one place to point the client elsewhere
// (tests point every host at a fake server on the loopback interface).
struct CloudEndpoints {
    QUrl openAI{QStringLiteral("https://api.openai.com")};
    QUrl groq{QStringLiteral("https://api.groq.com")};
    QUrl deepgram{QStringLiteral("https://api.deepgram.com")};
    QUrl assemblyAI{QStringLiteral("https://api.assemblyai.com")};
    QUrl elevenLabs{QStringLiteral("https://api.elevenlabs.io")};
    QUrl xai{QStringLiteral("https://api.x.ai")};
    QUrl mistral{QStringLiteral("https://api.mistral.ai")};
    QUrl cohere{QStringLiteral("https://api.cohere.com")};
    QUrl speechmatics{QStringLiteral("https://asr.api.speechmatics.com")};
    QUrl qwen{QStringLiteral("https://dashscope-intl.aliyuncs.com")};
    QUrl soniox{QStringLiteral("https://api.soniox.com")};

    // Every host replaced by one base address.
    static CloudEndpoints allAt(const QUrl& base);

    QUrl openAITranscriptionsURL() const;
    QUrl groqTranscriptionsURL() const;
    QUrl deepgramListenURL() const;
    QUrl assemblyAIUploadURL() const;
    QUrl assemblyAITranscriptURL() const;
    QUrl elevenLabsSpeechToTextURL() const;
    QUrl xaiTranscriptionsURL() const;
    QUrl mistralTranscriptionsURL() const;
    QUrl cohereTranscriptionsURL() const;
    QUrl speechmaticsJobsURL() const;
    QUrl qwenGenerationURL() const;
    QUrl sonioxFilesURL() const;
    QUrl sonioxTranscriptionsURL() const;
};

// The URL with one more path component, joined by exactly one slash.
QUrl appendingPathComponent(const QUrl& url, const QString& component);
// The host's own path prefix, if any, followed by the path.
QUrl endpointAt(const QUrl& host, const QString& path);
