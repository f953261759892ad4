/*
 * Decides whether a file already at a download's target is the expected model. It checks the size
 * first, then the SHA-1 when one is published. Each outcome carries a description for the log and
 * the user, and every rejection ends with advice to remove or replace the file. The off-thread
 * wrapper runs the same check on Qt's global thread pool, because hashing reads the whole file.
 */
#include "models/FoundModelFile.h"

#include "models/records/ByteCountText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

QString sha1Of(QFile& file)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // If the read fails, the result is an empty string, which never equals a published checksum,
    // so the file counts as a mismatch.
    return hash.addData(&file) ? QString::fromLatin1(hash.result().toHex()) : QString();
}

QString notUsed(const QString& path)
{
    return QStringLiteral(" Wendle did not use it: remove or replace ") + path + QStringLiteral(", then retry.");
}

}  // namespace

FoundModelCheck checkFoundModelFile(const QString& path, const ModelFileExpectation& expected)
{
    const QFileInfo info(path);
    const qint64 size = info.size();
    const QString found = QStringLiteral("A file is already at ") + path + QStringLiteral(" (") + fileSizeText(size)
                          + QStringLiteral(")");
    // Example: with 1,000,000,000 expected, 850,000,000 deviates by 0.15 and passes, while
    // 750,000,000 deviates by 0.25 and is refused. With no stated size the deviation is 0, so size
    // never refuses.
    const double deviation = expected.approximateBytes > 0
                                 ? std::abs(double(size) - double(expected.approximateBytes)) / double(expected.approximateBytes)
                                 : 0.0;
    if (deviation > kFoundModelSizeTolerance) {
        return {false, found + QStringLiteral(", but ") + expected.modelName + QStringLiteral(" is about ")
                           + fileSizeText(expected.approximateBytes) + QStringLiteral(": it is not that model.")
                           + notUsed(path)};
    }
    // With no checksum, a file whose size passes is accepted on size alone.
    if (expected.sha1.isEmpty()) {
        return {true, found + QStringLiteral(", the size of ") + expected.modelName
                          + QStringLiteral(" (no checksum is published for it); nothing was downloaded.")};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, found + QStringLiteral(", but it cannot be read: ") + file.errorString() + u'.' + notUsed(path)};
    // toHex gives lower-case hex, so this compares correctly with the lower-case form
    // ModelFileExpectation asks for.
    if (sha1Of(file) != expected.sha1) {
        return {false, found + QStringLiteral(", the size of ") + expected.modelName
                           + QStringLiteral(", but its checksum is not that model's: the file is damaged or another "
                                            "model.")
                           + notUsed(path)};
    }
    return {true, found + QStringLiteral(": ") + expected.modelName
                      + QStringLiteral(", its checksum matches; nothing was downloaded.")};
}

// Rethrows the stored exception only to test its type; every other exception type gives an empty
// path.
QString refusedFoundFilePath(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FoundModelFileRefused& refused) {
        return refused.path();
    } catch (...) {
        return {};
    }
}

QFuture<FoundModelCheck> checkFoundModelFileOffThread(QString path, ModelFileExpectation expected)
{
    // Path and expectation are moved into the lambda, so the worker uses its own copies.
    return QtConcurrent::run([path = std::move(path), expected = std::move(expected)] {
        return checkFoundModelFile(path, expected);
    });
}
