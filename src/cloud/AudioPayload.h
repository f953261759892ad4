#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <span>

// The bytes every cloud speech request carries: the clip as a 16-bit mono WAV
// file, optionally wrapped in a multipart/form-data body.
namespace AudioPayload {

// A 44-byte RIFF header followed by one signed 16-bit sample per input
// sample; full scale is +-32767 and NaN becomes 32767.
QByteArray wavData(std::span<const float> samples, int sampleRate);

using FormFields = QList<QPair<QString, QString>>;

// The multipart body for the given boundary: the text fields in order, then
// the one file part. Field names and the file name are escaped so that no
// quote or line break can leave their header line; values and file bytes are
// part contents and are kept byte for byte.
QByteArray multipartBody(const QByteArray& boundary, const FormFields& fields, const QString& fileField,
                         const QString& fileName, const QString& mimeType, const QByteArray& fileData);

// "Boundary-" followed by a fresh upper-case UUID.
QByteArray newBoundary();

struct MultipartForm {
    QByteArray boundary;
    QByteArray body;
    // "multipart/form-data; boundary=" + boundary, for the request header.
    QByteArray contentType() const;
};

// A complete form with a boundary that occurs in none of its contents, so no
// value or file can close a part early or smuggle in one of its own. The
// generator is replaceable for tests only.
MultipartForm buildForm(const FormFields& fields, const QString& fileField, const QString& fileName,
                        const QString& mimeType, const QByteArray& fileData,
                        const std::function<QByteArray()>& drawBoundary = newBoundary);

// The file part every speech request uses: "wendle.wav", "audio/wav".
MultipartForm buildWavForm(const FormFields& fields, const QString& fileField, const QByteArray& wav);

}  // namespace AudioPayload
