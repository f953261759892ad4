#pragma once

#include "base/records/Decoded.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <optional>

// The stored JSON forms shared by every record: dates as seconds since
// 2001-01-01 00:00:00 UTC, identifiers as upper-case UUID text, URLs as their
// absolute text, absent optional fields left out.
namespace wendle::json {

double referenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);

QString uuidText(const QUuid& id);

// Encodes compactly; refuses a value holding a non-finite number anywhere,
// which the JSON form cannot carry.
std::optional<QByteArray> encode(const QJsonValue& value, QString* error = nullptr);
bool isFinite(const QJsonValue& value);

// Reads the fields of one object and remembers the first failure, so a
// record's decoder reads like its field table.
class ObjectReader {
public:
    explicit ObjectReader(const QJsonValue& value);

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    void fail(const QString& message);
    const QJsonObject& object() const { return m_object; }

    // Present and not null.
    bool has(const char* key) const;
    QJsonValue raw(const char* key) const { return m_object.value(QLatin1String(key)); }

    QString string(const char* key);
    double number(const char* key);
    qint64 integer(const char* key);
    bool boolean(const char* key);
    QDateTime date(const char* key);
    QUuid uuid(const char* key);
    QUrl url(const char* key);
    QStringList strings(const char* key);
    QJsonArray array(const char* key);
    QJsonObject nested(const char* key);

    std::optional<QString> optString(const char* key);
    std::optional<double> optNumber(const char* key);
    std::optional<qint64> optInteger(const char* key);
    std::optional<bool> optBoolean(const char* key);
    std::optional<QDateTime> optDate(const char* key);
    std::optional<QUrl> optUrl(const char* key);
    std::optional<QStringList> optStrings(const char* key);

private:
    QJsonValue require(const char* key);
    QJsonObject m_object;
    QString m_error;
};

QJsonArray stringArray(const QStringList& list);

// The decoded value, or the reader's first failure.
template <class T>
Decoded<T> finish(const ObjectReader& reader, T value)
{
    if (!reader.ok())
        return Decoded<T>::failure(reader.error());
    return value;
}

template <class T>
QJsonArray encodeList(const QList<T>& items)
{
    QJsonArray out;
    for (const T& item : items)
        out.append(item.toJson());
    return out;
}

// Decodes every element or fails on the first element that does not decode.
template <class T>
Decoded<QList<T>> decodeList(const QJsonValue& value)
{
    if (!value.isArray())
        return Decoded<QList<T>>::failure(QStringLiteral("Expected an array"));
    QList<T> out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        Decoded<T> item = T::fromJson(array.at(i));
        if (!item)
            return Decoded<QList<T>>::failure(QStringLiteral("Index %1: %2").arg(i).arg(item.error()));
        out.append(std::move(item).value());
    }
    return out;
}

}  // namespace wendle::json
