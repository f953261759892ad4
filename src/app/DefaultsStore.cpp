#include "app/DefaultsStore.h"

#include "base/Paths.h"
#include "base/WendleLog.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

QByteArray serialise(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

QVariant deserialise(const QByteArray& bytes)
{
    QDataStream in(bytes);
    QVariant value;
    in >> value;
    return value;
}

}  // namespace

DefaultsStore::DefaultsStore(const QString& filePath, QObject* parent)
    : QObject(parent),
      m_filePath(filePath),
      m_connectionName(QStringLiteral("defaults-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    if (open() && loadAll())
        return;
    // Keep what was there for inspection rather than silently overwriting it.
    {
        QSqlDatabase::database(m_connectionName, false).close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    const QString aside = filePath + QStringLiteral(".corrupt");
    QFile::remove(aside);
    if (QFile::rename(filePath, aside))
        WendleLog::log(QStringLiteral("DefaultsStore: unreadable store kept as ") + aside);
    QFile::remove(filePath + QStringLiteral("-wal"));
    QFile::remove(filePath + QStringLiteral("-shm"));
    m_values.clear();
    if (!open() || !loadAll())
        WendleLog::log(QStringLiteral("DefaultsStore: cannot open ") + filePath + QStringLiteral("; settings will not be kept"));
}

DefaultsStore::~DefaultsStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString DefaultsStore::standardPath()
{
    return QDir(Paths::wendleDataDirectory()).filePath(QStringLiteral("defaults.sqlite3"));
}

DefaultsStore& DefaultsStore::standard()
{
    static DefaultsStore store(standardPath());
    return store;
}

bool DefaultsStore::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_filePath);
    if (!db.open())
        return false;
    QSqlQuery q(db);
    // WAL with NORMAL sync: a committed write survives the process being
    // killed at any point; the busy timeout covers a second instance briefly
    // holding the file.
    for (const char* pragma : {"PRAGMA busy_timeout=5000", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        if (!q.exec(QLatin1String(pragma)))
            return false;
    }
    return q.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS defaults (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)"));
}

bool DefaultsStore::loadAll()
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.exec(QStringLiteral("SELECT key, kind, value FROM defaults")))
        return false;
    while (q.next()) {
        const QString key = q.value(0).toString();
        const int kindValue = q.value(1).toInt();
        if (kindValue < 0 || kindValue > static_cast<int>(Kind::Dictionary))
            continue;
        const Kind kind = static_cast<Kind>(kindValue);
        QVariant value = q.value(2);
        switch (kind) {
        case Kind::Boolean: value = value.toLongLong() != 0; break;
        case Kind::Integer: value = value.toLongLong(); break;
        case Kind::Double: value = value.toDouble(); break;
        case Kind::String: value = value.toString(); break;
        case Kind::Data: value = value.toByteArray(); break;
        case Kind::Array:
        case Kind::Dictionary: value = deserialise(value.toByteArray()); break;
        }
        m_values.insert(key, Entry{kind, value});
    }
    return true;
}

bool DefaultsStore::write(const QString& key, Kind kind, const QVariant& value)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    bool ok = db.isOpen() && db.transaction();
    if (ok) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO defaults (key, kind, value) VALUES (?, ?, ?)"));
        q.addBindValue(key);
        q.addBindValue(static_cast<int>(kind));
        if (kind == Kind::Array || kind == Kind::Dictionary)
            q.addBindValue(serialise(value));
        else if (kind == Kind::Boolean)
            q.addBindValue(value.toBool() ? 1 : 0);
        else
            q.addBindValue(value);
        ok = q.exec();
        ok = ok ? db.commit() : (db.rollback(), false);
    }
    if (!ok) {
        WendleLog::log(QStringLiteral("DefaultsStore: failed to write ") + key + QStringLiteral(": ") +
                       (q.lastError().isValid() ? q.lastError().text() : db.lastError().text()));
        return false;
    }
    m_values.insert(key, Entry{kind, value});
    emit written(key);
    return true;
}

bool DefaultsStore::setBool(const QString& key, bool value)
{
    return write(key, Kind::Boolean, value);
}

bool DefaultsStore::setInteger(const QString& key, qint64 value)
{
    return write(key, Kind::Integer, value);
}

bool DefaultsStore::setDouble(const QString& key, double value)
{
    return write(key, Kind::Double, value);
}

bool DefaultsStore::setString(const QString& key, const QString& value)
{
    return write(key, Kind::String, value);
}

bool DefaultsStore::setData(const QString& key, const QByteArray& value)
{
    // A null QByteArray would be stored as SQL NULL; an empty value is still data.
    return write(key, Kind::Data, value.isNull() ? QByteArray("") : value);
}

bool DefaultsStore::setArray(const QString& key, const QVariantList& value)
{
    return write(key, Kind::Array, value);
}

bool DefaultsStore::setDictionary(const QString& key, const QVariantMap& value)
{
    return write(key, Kind::Dictionary, value);
}

bool DefaultsStore::remove(const QString& key)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM defaults WHERE key = ?"));
    q.addBindValue(key);
    if (!db.isOpen() || !q.exec()) {
        WendleLog::log(QStringLiteral("DefaultsStore: failed to remove ") + key + QStringLiteral(": ") + q.lastError().text());
        return false;
    }
    m_values.remove(key);
    emit written(key);
    return true;
}

std::optional<DefaultsStore::Kind> DefaultsStore::kind(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return it->kind;
}

bool DefaultsStore::boolReading(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return false;
    switch (it->kind) {
    case Kind::Boolean: return it->value.toBool();
    case Kind::Integer: return it->value.toLongLong() != 0;
    case Kind::Double: return it->value.toDouble() != 0;
    case Kind::String: {
        const QString text = it->value.toString().trimmed();
        return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
               text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
    }
    default: return false;
    }
}

std::optional<bool> DefaultsStore::storedBool(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->kind != Kind::Boolean)
        return std::nullopt;
    return it->value.toBool();
}

std::optional<QString> DefaultsStore::string(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    switch (it->kind) {
    case Kind::String: return it->value.toString();
    case Kind::Integer: return QString::number(it->value.toLongLong());
    case Kind::Double: return QString::number(it->value.toDouble());
    case Kind::Boolean: return it->value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default: return std::nullopt;
    }
}

std::optional<QByteArray> DefaultsStore::data(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->kind != Kind::Data)
        return std::nullopt;
    return it->value.toByteArray();
}

std::optional<double> DefaultsStore::number(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || (it->kind != Kind::Integer && it->kind != Kind::Double))
        return std::nullopt;
    return it->value.toDouble();
}

std::optional<QVariantList> DefaultsStore::array(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->kind != Kind::Array)
        return std::nullopt;
    return it->value.toList();
}

std::optional<QVariantMap> DefaultsStore::dictionary(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->kind != Kind::Dictionary)
        return std::nullopt;
    return it->value.toMap();
}
