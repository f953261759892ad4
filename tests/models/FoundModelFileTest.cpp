// A model file found where a download would put it, checked against what the
// catalogue says of the model: real files in the test's folder.
#include "models/FoundModelFile.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A file of `size` bytes, all of them `fill`, and its SHA-1.
QString sha1OfFile(const QString& path, qint64 size, char fill)
{
    // The helper also writes the file: it creates or truncates it, and each part is hashed as it
    // is written.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray block(1 << 20, fill);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Writes whole 1 MiB blocks and then a shorter last part: 10,000,000 bytes is 9 blocks of
    // 1,048,576 plus 562,816.
    for (qint64 written = 0; written < size; written += block.size()) {
        const QByteArray part = block.left(int(std::min<qint64>(block.size(), size - written)));
        file.write(part);
        hash.addData(part);
    }
    return QString::fromLatin1(hash.result().toHex());
}

TEST(FoundModelFile, PassesOnlyAFileOfTheModelsSizeAndChecksum)
{
    const QString path = QDir(wendle::test::scratchDir()).filePath("ggml-test.bin");
    // A 10,000,000-byte file, shown in the description as "10 MB".
    const QString checksum = sha1OfFile(path, 10'000'000, 'w');
    // Changes the first hex digit to '0', or to '1' if it already is '0', so the result is a
    // checksum of the same length that differs.
    const QString other = QString(checksum).replace(0, 1, checksum.startsWith('0') ? "1" : "0");
    // By size, the 10 MB file passes against 11.5 MB with its checksum and against 9 MB with none,
    // but not against 13 MB or 7 MB. At the right size, a different checksum refuses it.
    const struct {
        qint64 catalogueBytes;
        QString sha1;
        bool matches;
        const char* says;
    } cases[] = {
        {10'000'000, checksum, true, ": Tiny, its checksum matches; nothing was downloaded."},
        {11'500'000, checksum, true, ": Tiny, its checksum matches; nothing was downloaded."},
        {9'000'000, QString(), true, ", the size of Tiny (no checksum is published for it); nothing was downloaded."},
        {10'000'000, other, false, ", the size of Tiny, but its checksum is not that model's"},
        {13'000'000, checksum, false, ", but Tiny is about 13 MB: it is not that model."},
        {7'000'000, QString(), false, ", but Tiny is about 7 MB: it is not that model."},
    };
    for (const auto& c : cases) {
        const FoundModelCheck check = checkFoundModelFile(path, {QStringLiteral("Tiny"), c.catalogueBytes, c.sha1});
        EXPECT_EQ(check.matches, c.matches) << c.catalogueBytes << " " << c.says;
        // The prefix is cut just past the path plus 8 characters, which is " (10 MB)".
        EXPECT_EQ(check.description.left(check.description.indexOf(path) + path.size() + 8),
                  "A file is already at " + path + " (10 MB)");
        EXPECT_TRUE(check.description.contains(QString::fromUtf8(c.says))) << check.description.toStdString();
        // The remove-or-replace advice ends only the descriptions of refused files.
        EXPECT_EQ(check.description.endsWith("Wendle did not use it: remove or replace " + path + ", then retry."),
                  !c.matches);
    }
}

}  // namespace
