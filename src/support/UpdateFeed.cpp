/*
 * Parses the JSON update feed and picks one release from it. select reads each entry of the
 * "items" array into an UpdateItem and drops entries that are malformed, built for another
 * architecture or not newer than the running version. It keeps the highest of the rest by
 * UpdateVersion::compare. Only a feed that is not a JSON object yields an error text; a feed with
 * no usable entry yields neither an item nor an error.
 */
#include "support/UpdateFeed.h"

#include "support/UpdateVersion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace UpdateFeed {

QString currentArch() { return QSysInfo::currentCpuArchitecture(); }

Result select(const QByteArray& feed, const QUrl& feedUrl, const QString& runningVersion, const QString& arch)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(feed, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {std::nullopt, QStringLiteral("The update feed could not be read.")};

    std::optional<UpdateItem> newest;
    for (const QJsonValue& value : document.object().value(QStringLiteral("items")).toArray()) {
        const QJsonObject object = value.toObject();
        UpdateItem item;
        item.version = object.value(QStringLiteral("version")).toString();
        item.url = feedUrl.resolved(QUrl(object.value(QStringLiteral("url")).toString()));
        // A missing or non-numeric length reads as -1, so the length > 0 check below rejects it.
        item.length = qint64(object.value(QStringLiteral("length")).toDouble(-1));
        // A missing ed25519 field decodes to an empty array and fails the 64-byte check.
        item.signature = QByteArray::fromBase64(object.value(QStringLiteral("ed25519")).toString().toLatin1());
        item.arch = object.value(QStringLiteral("arch")).toString();
        const bool wellFormed = UpdateVersion::isValid(item.version) && item.url.isValid()
                                && !item.url.scheme().isEmpty() && item.length > 0 && item.signature.size() == 64;
        if (!wellFormed || item.arch != arch)
            continue;
        if (UpdateVersion::compare(item.version, runningVersion) <= 0)
            continue;
        // Ties keep the earlier entry: a later item replaces newest only when its version is
        // strictly greater.
        if (!newest || UpdateVersion::compare(item.version, newest->version) > 0)
            newest = item;
    }
    return {newest, {}};
}

}  // namespace UpdateFeed
