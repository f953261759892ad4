/*
 * Builds the bytes that cloud speech requests send: a 16-bit mono PCM WAV made from float samples,
 * and a multipart/form-data body that holds text fields and one file part. buildForm draws
 * boundaries until it finds one that occurs in no field and not in the file bytes, then
 * multipartBody writes the parts around that boundary.
 */
#include "cloud/AudioPayload.h"

#include <QUuid>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace AudioPayload {
namespace {

void putLE32(char* at, quint32 value)
{
    qToLittleEndian<quint32>(value, at);
}

void putLE16(char* at, quint16 value)
{
    qToLittleEndian<quint16>(value, at);
}

qint16 toPcm16(float x)
{
    // Values below -1 are clamped to -1, so the lowest output is -32767 and -32768 never appears.
    // The cast truncates toward zero: 0.5 gives 16383.5, which becomes 16383.
    if (std::isnan(x) || x >= 1.0f)
        return 32767;
    return static_cast<qint16>(std::max(x, -1.0f) * 32767.0f);
}

// Header parameters follow the browser form-encoding rule: a quote or line
// break inside a name becomes its percent form, so the header line stays one
// line with one quoted value.
QByteArray escapedHeaderValue(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

bool formContains(const QByteArray& needle, const FormFields& fields, const QByteArray& fileData)
{
    // Field names and values are searched in their UTF-8 form, which is the form they take in the
    // body.
    if (fileData.contains(needle))
        return true;
    for (const auto& field : fields) {
        if (field.first.toUtf8().contains(needle) || field.second.toUtf8().contains(needle))
            return true;
    }
    return false;
}

}  // namespace

QByteArray wavData(std::span<const float> samples, int sampleRate)
{
    constexpr int headerSize = 44;
    // Two bytes per sample: 16000 samples give 32000 data bytes and a RIFF size of 32036.
    const quint32 dataSize = static_cast<quint32>(samples.size() * 2);
    QByteArray wav(headerSize + static_cast<qsizetype>(dataSize), Qt::Uninitialized);
    char* h = wav.data();
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after the first 8 bytes, which is the 36 remaining header
    // bytes plus the data.
    putLE32(h + 4, 36 + dataSize);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    // The fmt chunk is 16 bytes long, format 1 is integer PCM, and there is one channel.
    putLE32(h + 16, 16);
    putLE16(h + 20, 1);
    putLE16(h + 22, 1);
    putLE32(h + 24, static_cast<quint32>(sampleRate));
    // Byte rate is the sample rate times 2 bytes per mono frame; the block align is 2 and each
    // sample has 16 bits.
    putLE32(h + 28, static_cast<quint32>(sampleRate) * 2);
    putLE16(h + 32, 2);
    putLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLE32(h + 40, dataSize);
    char* out = h + headerSize;
    for (const float sample : samples) {
        qToLittleEndian<qint16>(toPcm16(sample), out);
        out += 2;
    }
    return wav;
}

QByteArray multipartBody(const QByteArray& boundary, const FormFields& fields, const QString& fileField,
                         const QString& fileName, const QString& mimeType, const QByteArray& fileData)
{
    const QByteArray crlf = "\r\n";
    const QByteArray delimiter = "--" + boundary + crlf;
    QByteArray body;
    // This only reserves an estimate; a body that grows past it still works.
    body.reserve(fileData.size() + 256 + fields.size() * 128);
    for (const auto& [name, value] : fields) {
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"" + escapedHeaderValue(name) + "\"" + crlf + crlf;
        body += value.toUtf8() + crlf;
    }
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"" + escapedHeaderValue(fileField) + "\"; filename=\""
            + escapedHeaderValue(fileName) + "\"" + crlf;
    QByteArray type = mimeType.toUtf8();
    // Line breaks in the MIME type are removed rather than escaped, so the Content-Type header
    // stays one line.
    type.replace('\r', "").replace('\n', "");
    body += "Content-Type: " + type + crlf + crlf;
    body += fileData;
    // The CRLF before the closing delimiter belongs to the delimiter, not to the file bytes.
    body += crlf + "--" + boundary + "--" + crlf;
    return body;
}

QByteArray newBoundary()
{
    return "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

QByteArray MultipartForm::contentType() const
{
    return "multipart/form-data; boundary=" + boundary;
}

MultipartForm buildForm(const FormFields& fields, const QString& fileField, const QString& fileName,
                        const QString& mimeType, const QByteArray& fileData,
                        const std::function<QByteArray()>& drawBoundary)
{
    QByteArray boundary = drawBoundary();
    // The check uses the "--" prefix because that is how the boundary appears in the body. The
    // loop ends only once the generator returns a value that occurs in no field and not in the
    // file.
    while (formContains("--" + boundary, fields, fileData))
        boundary = drawBoundary();
    return {boundary, multipartBody(boundary, fields, fileField, fileName, mimeType, fileData)};
}

MultipartForm buildWavForm(const FormFields& fields, const QString& fileField, const QByteArray& wav)
{
    return buildForm(fields, fileField, QStringLiteral("wendle.wav"), QStringLiteral("audio/wav"), wav);
}

}  // namespace AudioPayload
