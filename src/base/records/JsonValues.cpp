/*
 * Converts dates, UUIDs and JSON values between their in-app and stored forms, and reads typed
 * fields out of stored objects. ObjectReader wraps one object. Each typed accessor goes through
 * require, then checks the value's type and reports any problem through fail, which keeps only the
 * first message. A decoder can therefore read every field in turn and check ok() once at the end.
 * The opt accessors test has() first, so a missing or null key yields nothing without a failure.
 */
#include "base/records/JsonValues.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <cmath>

namespace wendle::json {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr qint64 kReferenceEpoch = 978307200;

// A missing key comes back from QJsonObject::value as Undefined, which these messages call
// "nothing".
QString typeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

}  // namespace

double referenceSeconds(const QDateTime& date)
{
    // The conversion goes through milliseconds, so sub-millisecond precision of the QDateTime is
    // lost. The result is fractional seconds relative to the reference epoch.
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - static_cast<double>(kReferenceEpoch);
}

QDateTime fromReferenceSeconds(double seconds)
{
    // The result is rounded to the nearest millisecond and returned in UTC, whatever zone the
    // original value had.
    const double ms = std::round((seconds + static_cast<double>(kReferenceEpoch)) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Walks arrays and objects recursively. Strings, Booleans and null always count as finite, so only
// a Double holding NaN or infinity makes the result false.
bool isFinite(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        for (const QJsonValue& v : value.toArray()) {
            if (!isFinite(v))
                return false;
        }
        return true;
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!isFinite(it.value()))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

std::optional<QByteArray> encode(const QJsonValue& value, QString* error)
{
    // The finiteness check runs before the shape check, so a non-finite number is the reported
    // reason even inside an array or object.
    if (!isFinite(value)) {
        if (error)
            *error = QStringLiteral("Unable to encode a non-finite number as JSON");
        return std::nullopt;
    }
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // Bare scalars are refused because a JSON document here must be an array or an object.
    if (error)
        *error = QStringLiteral("Only arrays and objects are stored as JSON documents");
    return std::nullopt;
}

QJsonArray stringArray(const QStringList& list)
{
    QJsonArray out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

ObjectReader::ObjectReader(const QJsonValue& value)
{
    // A non-object leaves m_object empty. Every later read then finds no value, but fail keeps
    // this first message.
    if (!value.isObject())
        m_error = QStringLiteral("Expected an object but found %1").arg(typeName(value));
    else
        m_object = value.toObject();
}

void ObjectReader::fail(const QString& message)
{
    // Only the first message is kept, so error() names the earliest bad field in read order and
    // later calls change nothing.
    if (m_error.isEmpty())
        m_error = message;
}

bool ObjectReader::has(const char* key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    // A null counts as absent, so optional fields accept an explicit null as well as a missing
    // key.
    return !v.isUndefined() && !v.isNull();
}

QJsonValue ObjectReader::require(const char* key)
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    // The value is returned even after a failure. The caller's type check then fails too, but its
    // message is dropped because an earlier failure is kept.
    if (v.isUndefined() || v.isNull())
        fail(QStringLiteral("No value for key \"%1\"").arg(QLatin1String(key)));
    return v;
}

namespace {
QString mismatch(const char* key, const char* wanted, const QJsonValue& v)
{
    return QStringLiteral("Expected %1 for key \"%2\" but found %3").arg(QLatin1String(wanted), QLatin1String(key), typeName(v));
}
}  // namespace

QString ObjectReader::string(const char* key)
{
    const QJsonValue v = require(key);
    if (!v.isString()) {
        fail(mismatch(key, "a string", v));
        return {};
    }
    return v.toString();
}

double ObjectReader::number(const char* key)
{
    const QJsonValue v = require(key);
    if (!v.isDouble()) {
        fail(mismatch(key, "a number", v));
        return 0;
    }
    return v.toDouble();
}

qint64 ObjectReader::integer(const char* key)
{
    const double d = number(key);
    // ok() covers every read so far, not just this key. After any earlier failure this returns 0
    // without checking the value.
    if (!ok())
        return 0;
    // The value must be whole and within 2^53, the range in which a double holds every integer
    // exactly. So 3.0 is accepted, while 3.5 and 1e16 fail.
    if (d != std::trunc(d) || std::fabs(d) > 9.007199254740992e15) {
        fail(QStringLiteral("Expected an integer for key \"%1\"").arg(QLatin1String(key)));
        return 0;
    }
    return static_cast<qint64>(d);
}

bool ObjectReader::boolean(const char* key)
{
    const QJsonValue v = require(key);
    if (!v.isBool()) {
        fail(mismatch(key, "a Boolean", v));
        return false;
    }
    return v.toBool();
}

QDateTime ObjectReader::date(const char* key)
{
    const double s = number(key);
    return ok() ? fromReferenceSeconds(s) : QDateTime();
}

QUuid ObjectReader::uuid(const char* key)
{
    const QString text = string(key);
    if (!ok())
        return {};
    const QUuid id = QUuid::fromString(text);
    // The length check requires the bare 36-character form; the braced form has 38 characters and
    // fails here.
    if (id.isNull() || text.size() != 36)
        fail(QStringLiteral("Invalid UUID string for key \"%1\"").arg(QLatin1String(key)));
    return id;
}

QUrl ObjectReader::url(const char* key)
{
    const QString text = string(key);
    if (!ok())
        return {};
    const QUrl u(text, QUrl::StrictMode);
    // An empty string parses as a valid empty QUrl, so it is refused separately.
    if (!u.isValid() || text.isEmpty())
        fail(QStringLiteral("Invalid URL string for key \"%1\"").arg(QLatin1String(key)));
    return u;
}

QJsonArray ObjectReader::array(const char* key)
{
    const QJsonValue v = require(key);
    if (!v.isArray()) {
        fail(mismatch(key, "an array", v));
        return {};
    }
    return v.toArray();
}

QStringList ObjectReader::strings(const char* key)
{
    QStringList out;
    // A missing or non-array key has already failed in array() and gives an empty list to loop
    // over. One non-string element fails the whole list.
    for (const QJsonValue& v : array(key)) {
        if (!v.isString()) {
            fail(mismatch(key, "an array of strings", v));
            return {};
        }
        out.append(v.toString());
    }
    return out;
}

QJsonObject ObjectReader::nested(const char* key)
{
    const QJsonValue v = require(key);
    if (!v.isObject()) {
        fail(mismatch(key, "an object", v));
        return {};
    }
    return v.toObject();
}

std::optional<QString> ObjectReader::optString(const char* key)
{
    // Every opt accessor follows the same pattern: absent or null gives nullopt. A present value
    // of the wrong type fails the reader, and the optional then holds the accessor's default.
    if (!has(key))
        return std::nullopt;
    return string(key);
}

std::optional<double> ObjectReader::optNumber(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return number(key);
}

std::optional<qint64> ObjectReader::optInteger(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return integer(key);
}

std::optional<bool> ObjectReader::optBoolean(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return boolean(key);
}

std::optional<QDateTime> ObjectReader::optDate(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return date(key);
}

std::optional<QUrl> ObjectReader::optUrl(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return url(key);
}

std::optional<QStringList> ObjectReader::optStrings(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return strings(key);
}

}  // namespace wendle::json
