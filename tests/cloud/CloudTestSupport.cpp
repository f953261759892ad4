/*
 * Implements the test doubles and helpers that cloud tests share. `VirtualClock` records each wait
 * and advances its own time at once. `ScriptedKeySource` serves keys from a hash and counts reads.
 * `TestCloud` wires both, plus the fake HTTP server as every provider's host, into one
 * `CloudContext`. The log helpers read the application log file back. `parseMultipart` splits
 * uploaded form bodies so tests can inspect fields and files.
 */
#include "CloudTestSupport.h"

#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace wendle::test {

// The hook runs before time advances, so it sees the clock as it was when the wait began.
QCoro::Task<> VirtualClock::sleep(std::chrono::milliseconds duration, std::shared_ptr<CancellationToken>)
{
    m_waits.push_back(duration);
    if (onSleep)
        onSleep(duration);
    m_now += duration;
    co_return;
}

std::optional<QString> ScriptedKeySource::loadKey(CloudTranscriptionProvider provider) const
{
    // Counts every lookup, including misses, so tests can check how often keys are loaded.
    ++reads;
    const auto it = keys.find(provider);
    if (it == keys.end())
        return std::nullopt;
    return *it;
}

TestCloud::TestCloud()
{
    // Each provider gets "key-" plus its raw value, so a request's key identifies its provider.
    for (const CloudTranscriptionProvider provider : CloudTranscriptionProviders::allCases())
        keys->keys.insert(provider, QStringLiteral("key-") + toRawValue(provider));
    context.keys = keys;
    context.clock = clock;
    context.endpoints = CloudEndpoints::allAt(server.baseUrl());
    // Records the log size last, so `log()` skips any earlier messages.
    m_logStart = logMessages().size();
}

// Scans only messages after `m_logStart`. The default empty prefix matches every message.
QStringList TestCloud::log(const QString& prefix) const
{
    QStringList out;
    const QStringList all = logMessages();
    for (qsizetype i = m_logStart; i < all.size(); ++i) {
        if (all[i].startsWith(prefix))
            out.append(all[i]);
    }
    return out;
}

bool waitForOutcome(const std::function<bool()>& finished)
{
    // Sixty seconds bounds a task that never finishes. `EXPECT` rather than `ASSERT` lets the
    // caller go on and inspect the partial outcome.
    const bool done = waitUntil(finished, std::chrono::seconds(60));
    EXPECT_TRUE(done) << "the task did not finish";
    return done;
}

// Reads the whole log file on every call. An unopenable file gives an empty list. Only lines that
// open with '[' and contain "] " are kept, and each is cut after the first "] ", so "[time] Cloud
// STT error: x" becomes "Cloud STT error: x".
QStringList logMessages()
{
    QFile file(WendleLog::path());
    QStringList out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype end = line.indexOf(QStringLiteral("] "));
        if (line.startsWith(QLatin1Char('[')) && end > 0)
            out.append(line.mid(end + 2));
    }
    return out;
}

QStringList logMessagesStartingWith(const QString& prefix)
{
    QStringList out;
    for (const QString& message : logMessages()) {
        if (message.startsWith(prefix))
            out.append(message);
    }
    return out;
}

// The boundary is everything after "boundary=" to the end of the header. Each part starts with
// "--boundary\r\n". The closing "--boundary--" fails that comparison, which ends the loop.
QList<MultipartPart> parseMultipart(const QByteArray& body, const QByteArray& contentTypeHeader)
{
    QList<MultipartPart> parts;
    const QByteArray marker = "boundary=";
    const qsizetype at = contentTypeHeader.indexOf(marker);
    EXPECT_TRUE(contentTypeHeader.startsWith("multipart/form-data; ")) << contentTypeHeader.constData();
    if (at < 0) {
        ADD_FAILURE() << "no boundary in " << contentTypeHeader.constData();
        return parts;
    }
    const QByteArray boundary = contentTypeHeader.mid(at + marker.size());
    const QByteArray delimiter = "--" + boundary + "\r\n";
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    EXPECT_TRUE(body.endsWith(closing)) << "body does not end with the closing delimiter";
    qsizetype pos = 0;
    while (body.mid(pos, delimiter.size()) == delimiter) {
        pos += delimiter.size();
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        MultipartPart part;
        // Header lines are split on '\n' and trimmed, which drops each trailing '\r'.
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.startsWith("Content-Disposition: form-data; name=\"")) {
                // 38 is the length of `Content-Disposition: form-data; name="`, so `rest` starts
                // at the field name.
                const QByteArray rest = trimmed.mid(38);
                const qsizetype quote = rest.indexOf('"');
                part.name = QString::fromUtf8(rest.left(quote));
                const qsizetype fileAt = rest.indexOf("; filename=\"");
                if (fileAt >= 0) {
                    // 12 is the length of `; filename="`.
                    const QByteArray file = rest.mid(fileAt + 12);
                    part.fileName = QString::fromUtf8(file.left(file.indexOf('"')));
                }
            } else if (trimmed.startsWith("Content-Type: ")) {
                // 14 is the length of "Content-Type: ".
                part.contentType = trimmed.mid(14);
            }
        }
        // Adding 4 skips the blank line that ends the headers.
        const qsizetype contentStart = headerEnd + 4;
        // The content stops at the CRLF before the next boundary line, so that CRLF is not part of
        // the value.
        qsizetype next = body.indexOf("\r\n--" + boundary, contentStart);
        if (next < 0)
            break;
        part.content = body.mid(contentStart, next - contentStart);
        parts.append(part);
        // Skipping the CRLF leaves `pos` on the next boundary line, where the loop test runs
        // again.
        pos = next + 2;  // at the next "--boundary"
    }
    return parts;
}

// Parts carrying a filename are left out. A repeated field name keeps its last value, because
// `QHash::insert` replaces.
QHash<QString, QString> multipartFields(const QList<MultipartPart>& parts)
{
    QHash<QString, QString> fields;
    for (const MultipartPart& part : parts) {
        if (!part.fileName)
            fields.insert(part.name, QString::fromUtf8(part.content));
    }
    return fields;
}

// A sine wave of amplitude 0.5 that advances 0.05 radians per sample. A count of zero gives an
// empty clip.
std::vector<float> toneClip(int samples)
{
    std::vector<float> clip(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        clip[size_t(i)] = 0.5f * std::sin(float(i) * 0.05f);
    return clip;
}

}  // namespace wendle::test
