#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// One release the update feed offers.
struct UpdateItem {
    QString version;
    QUrl url;            // the .tar.gz archive
    qint64 length = 0;   // its exact size in bytes
    QByteArray signature;  // Ed25519 over the archive, 64 bytes
    QString arch;

    bool operator==(const UpdateItem&) const = default;
};

// The feed: {"items": [{"version", "url", "length", "ed25519", "arch"}]}.
namespace UpdateFeed {

// The architecture names of this build ("x86_64", "arm64", ...).
QString currentArch();

// The newest well-formed item for `arch` newer than `runningVersion`; none
// when there is none. Relative URLs resolve against `feedUrl`. A feed that is
// not JSON gives an error text.
struct Result {
    std::optional<UpdateItem> newest;
    QString error;
};
Result select(const QByteArray& feed, const QUrl& feedUrl, const QString& runningVersion, const QString& arch);

}  // namespace UpdateFeed
