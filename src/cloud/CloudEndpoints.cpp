/*
 * Builds provider URLs from host addresses. endpointAt keeps any path prefix of the host and adds
 * a fixed API path. appendingPathComponent adds one escaped segment, such as a job id. allAt
 * points every provider host at one base address, so each endpoint becomes that base plus its API
 * path.
 */
#include "cloud/CloudEndpoints.h"

QUrl endpointAt(const QUrl& host, const QString& path)
{
    QUrl url = host;
    QString prefix = url.path();
    // Trailing slashes are dropped so the join has exactly one slash. For example, a host path of
    // "/proxy/" with "/v2/upload" gives "/proxy/v2/upload", and an empty host path gives
    // "/v2/upload".
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}

QUrl appendingPathComponent(const QUrl& url, const QString& component)
{
    QUrl out = url;
    QString path = out.path();
    // For example, "/v2/transcript" with "ab/c" gives "/v2/transcript/ab%2Fc".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // A component is one segment: a slash inside an id must not walk the path.
    QString segment = component;
    segment.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    // Tolerant mode reads the existing percent escapes as already encoded, so "%2F" stays an
    // escape and does not become a path separator.
    out.setPath(path + segment, QUrl::TolerantMode);
    return out;
}

CloudEndpoints CloudEndpoints::allAt(const QUrl& base)
{
    CloudEndpoints e;
    // A host field left out of this list would keep its public address after allAt.
    for (QUrl* host : {&e.openAI, &e.groq, &e.deepgram, &e.assemblyAI, &e.elevenLabs, &e.xai, &e.mistral,
                       &e.cohere, &e.speechmatics, &e.qwen, &e.soniox})
        *host = base;
    return e;
}

QUrl CloudEndpoints::openAITranscriptionsURL() const
{
    return endpointAt(openAI, QStringLiteral("/v1/audio/transcriptions"));
}

QUrl CloudEndpoints::groqTranscriptionsURL() const
{
    return endpointAt(groq, QStringLiteral("/openai/v1/audio/transcriptions"));
}

QUrl CloudEndpoints::deepgramListenURL() const
{
    return endpointAt(deepgram, QStringLiteral("/v1/listen"));
}

QUrl CloudEndpoints::assemblyAIUploadURL() const
{
    return endpointAt(assemblyAI, QStringLiteral("/v2/upload"));
}

QUrl CloudEndpoints::assemblyAITranscriptURL() const
{
    return endpointAt(assemblyAI, QStringLiteral("/v2/transcript"));
}

QUrl CloudEndpoints::elevenLabsSpeechToTextURL() const
{
    return endpointAt(elevenLabs, QStringLiteral("/v1/speech-to-text"));
}

QUrl CloudEndpoints::xaiTranscriptionsURL() const
{
    return endpointAt(xai, QStringLiteral("/v1/stt"));
}

QUrl CloudEndpoints::mistralTranscriptionsURL() const
{
    return endpointAt(mistral, QStringLiteral("/v1/audio/transcriptions"));
}

QUrl CloudEndpoints::cohereTranscriptionsURL() const
{
    return endpointAt(cohere, QStringLiteral("/v2/audio/transcriptions"));
}

QUrl CloudEndpoints::speechmaticsJobsURL() const
{
    // This path ends in a slash, so appendingPathComponent adds no second slash before a job id.
    return endpointAt(speechmatics, QStringLiteral("/v2/jobs/"));
}

QUrl CloudEndpoints::qwenGenerationURL() const
{
    return endpointAt(qwen, QStringLiteral("/api/v1/services/aigc/multimodal-generation/generation"));
}

QUrl CloudEndpoints::sonioxFilesURL() const
{
    return endpointAt(soniox, QStringLiteral("/v1/files"));
}

QUrl CloudEndpoints::sonioxTranscriptionsURL() const
{
    return endpointAt(soniox, QStringLiteral("/v1/transcriptions"));
}
