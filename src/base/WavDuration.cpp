/*
 * Walks a WAV file's chunks after the 12-byte RIFF header, taking the byte rate from the fmt chunk
 * until it reaches the data chunk.
 */
#include "base/WavDuration.h"

#include <QFile>
#include <QtEndian>

std::optional<double> wavDurationSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    quint32 byteRate = 0;
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return std::nullopt;
        const QByteArray id = header.left(4);
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (id == "data") {
            if (byteRate == 0)
                return std::nullopt;
            // A file cut off mid-write holds less than its header says.
            const qint64 present = std::min<qint64>(size, file.size() - file.pos());
            return double(present) / double(byteRate);
        }
        // Chunk bodies are padded to an even length, so a 17-byte chunk takes 18 bytes.
        const QByteArray body = file.read(size + (size & 1));
        if (id == "fmt " && body.size() >= 16)
            byteRate = qFromLittleEndian<quint32>(body.constData() + 8);
        if (body.size() < qsizetype(size))
            return std::nullopt;
    }
}
