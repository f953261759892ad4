#pragma once

#include <QFuture>
#include <QString>

#include <exception>
#include <stdexcept>

// What a model file must be to count as the catalogue's model: the file the
// hub serves for it, whose size the catalogue states to about a tenth (the
// figure is rounded, and some are binary megabytes) and whose checksum is
// known for most.
struct ModelFileExpectation {
    QString modelName;
    qint64 approximateBytes = 0;
    QString sha1;  // lower-case hex; empty: none published
};

// What a file found where a download would put it turned out to be.
struct FoundModelCheck {
    bool matches = false;
    // For the log and the user: what was found, and for a mismatch what to do.
    QString description;
};

// Thrown instead of a download when the file found in place is not the
// model; what() is the check's description. Nothing was fetched.
class FoundModelFileRefused : public std::runtime_error {
public:
    FoundModelFileRefused(const QString& description, QString path)
        : std::runtime_error(description.toStdString()), m_path(std::move(path))
    {
    }
    // The file that was refused.
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// The refused file when `error` is a FoundModelFileRefused; empty otherwise.
QString refusedFoundFilePath(const std::exception_ptr& error);

// Sizes within this fraction of the catalogue's figure pass.
inline constexpr double kFoundModelSizeTolerance = 0.2;

// Reads the file's size and, when its size passes and a checksum is known,
// hashes the whole file: blocking, so called off the user interface thread.
FoundModelCheck checkFoundModelFile(const QString& path, const ModelFileExpectation& expected);

QFuture<FoundModelCheck> checkFoundModelFileOffThread(QString path, ModelFileExpectation expected);
