#include "app/DefaultsStore.h"

#include "base/Paths.h"
#include "base/SetAsideName.h"
#include "base/WendleLog.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QUuid>

namespace {

// SQLite's primary result codes; extended codes carry one in their low byte.
constexpr int kSqlitePermission = 3;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteNoMemory = 7;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoError = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteProtocol = 15;
constexpr int kSqliteNoLargeFiles = 22;
constexpr int kSqliteAuth = 23;
constexpr int kSqliteNotADatabase = 26;

// Less free space than this where the store lives, and a failure to open
// it is put down to the full disk.
constexpr qint64 kRoomToOpen = 256 * 1024;

// SQLite's own words ("database or disk is full") rather than Qt's step name.
QString sqliteWords(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

int primaryCode(int code)
{
    return code & 0xff;
}

// Failures that come from where the file lives or who holds it, not from
// what it holds: the file must be left as it is.
bool isEnvironmental(int code)
{
    switch (code) {
    case kSqlitePermission:
    case kSqliteBusy:
    case kSqliteLocked:
    case kSqliteNoMemory:
    case kSqliteReadOnly:
    case kSqliteIoError:
    case kSqliteFull:
    case kSqliteCantOpen:
    case kSqliteProtocol:
    case kSqliteNoLargeFiles:
    case kSqliteAuth: return true;
    default: return false;
    }
}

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
    std::optional<SqliteFailure> failure = openAndLoad();
    if (!failure)
        return;
    m_values.clear();
    if (!isDamaged(*failure)) {
        closeConnection();
    } else {
        WendleLog::log(QStringLiteral("DefaultsStore: ") + filePath + QStringLiteral(" is damaged: ") + failure->text);
        // Moved while SQLite still holds the files: closing a file it cannot
        // read would drop its journal, which may hold committed writes.
        m_keptAsideAs = setAside();
        closeConnection();
        if (m_keptAsideAs) {
            WendleLog::log(QStringLiteral("DefaultsStore: the damaged store is kept as ") + *m_keptAsideAs);
            failure = openAndLoad();
            if (!failure)
                return;
            closeConnection();
            m_values.clear();
        }
    }
    // Space or permission, or a file SQLite does not call damaged: whatever
    // it holds stays as it is, for the next start to read.
    m_openFailure = OpenFailure{causeOf(*failure), failure->text};
    WendleLog::log(QStringLiteral("DefaultsStore: cannot open ") + filePath + QStringLiteral(" (") + failure->text +
                   QStringLiteral("); the file is left as it was"));
}

DefaultsStore::~DefaultsStore()
{
    closeConnection();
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

DefaultsStore::SqliteFailure DefaultsStore::failureOf(const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return SqliteFailure{numeric ? code : 0, sqliteWords(error)};
}

std::optional<DefaultsStore::SqliteFailure> DefaultsStore::openAndLoad()
{
    if (std::optional<SqliteFailure> failure = open())
        return failure;
    return loadAll();
}

std::optional<DefaultsStore::SqliteFailure> DefaultsStore::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_filePath);
    if (!db.open())
        return failureOf(db.lastError());
    QSqlQuery q(db);
    // WAL with NORMAL sync: a committed write survives the process being
    // killed at any point; the busy timeout covers a second instance briefly
    // holding the file.
    for (const char* pragma : {"PRAGMA busy_timeout=5000", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        if (!q.exec(QLatin1String(pragma)))
            return failureOf(q.lastError());
    }
    if (!q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS defaults (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)")))
        return failureOf(q.lastError());
    return std::nullopt;
}

std::optional<DefaultsStore::SqliteFailure> DefaultsStore::loadAll()
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.exec(QStringLiteral("SELECT key, kind, value FROM defaults")))
        return failureOf(q.lastError());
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
    // A row that cannot be read stops the walk with SQLite's error.
    if (q.lastError().isValid())
        return failureOf(q.lastError());
    return std::nullopt;
}

void DefaultsStore::closeConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool DefaultsStore::isDamaged(const SqliteFailure& failure)
{
    const int code = primaryCode(failure.code);
    if (code == kSqliteCorrupt || code == kSqliteNotADatabase)
        return true;
    if (isEnvironmental(code))
        return false;
    // Anything else (a table of another shape, a statement SQLite refuses)
    // counts as damage only when SQLite's own check of the file finds some.
    const QString checkName = m_connectionName + QStringLiteral("-check");
    bool damaged = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkName);
        db.setDatabaseName(m_filePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check"))) {
                damaged = q.next() && q.value(0).toString() != QLatin1String("ok");
            } else {
                const int checkCode = primaryCode(failureOf(q.lastError()).code);
                damaged = checkCode == kSqliteCorrupt || checkCode == kSqliteNotADatabase;
            }
            WendleLog::log(QStringLiteral("DefaultsStore: integrity check of ") + m_filePath +
                           (damaged ? QStringLiteral(" found damage") : QStringLiteral(" found none")));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(checkName);
    return damaged;
}

std::optional<QString> DefaultsStore::setAside()
{
    const QString journal = m_filePath + QStringLiteral("-wal");
    const QString aside = unusedSetAsideName(m_filePath, {QStringLiteral("-wal")});
    if (!QFile::rename(m_filePath, aside)) {
        WendleLog::log(QStringLiteral("DefaultsStore: could not move ") + m_filePath + QStringLiteral(" to ") + aside);
        return std::nullopt;
    }
    // Committed writes may still sit in the journal: they go with the file,
    // where SQLite finds them when the copy is opened. The shared memory
    // file only indexes the journal and is rebuilt from it.
    if (QFileInfo::exists(journal) && !QFile::rename(journal, aside + QStringLiteral("-wal")))
        WendleLog::log(QStringLiteral("DefaultsStore: could not move ") + journal + QStringLiteral(" beside ") + aside);
    QFile::remove(m_filePath + QStringLiteral("-shm"));
    return aside;
}

DefaultsStore::OpenFailure::Cause DefaultsStore::causeOf(const SqliteFailure& failure) const
{
    const int code = primaryCode(failure.code);
    if (code == kSqliteFull)
        return OpenFailure::Cause::noSpace;
    // A full disk often shows as an I/O error: the journal's shared memory
    // file cannot be made.
    const QStorageInfo volume(QFileInfo(m_filePath).absolutePath());
    if (volume.isValid() && volume.bytesAvailable() < kRoomToOpen)
        return OpenFailure::Cause::noSpace;
    if (code == kSqlitePermission || code == kSqliteReadOnly || code == kSqliteCantOpen || code == kSqliteAuth)
        return OpenFailure::Cause::notPermitted;
    return OpenFailure::Cause::other;
}

bool DefaultsStore::write(const QString& key, Kind kind, const QVariant& value)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        return failedWrite(key, QStringLiteral("the store is not open"));
    if (!db.transaction())
        return failedWrite(key, sqliteWords(db.lastError()));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO defaults (key, kind, value) VALUES (?, ?, ?)"));
    q.addBindValue(key);
    q.addBindValue(static_cast<int>(kind));
    if (kind == Kind::Array || kind == Kind::Dictionary)
        q.addBindValue(serialise(value));
    else if (kind == Kind::Boolean)
        q.addBindValue(value.toBool() ? 1 : 0);
    else
        q.addBindValue(value);
    std::optional<QString> failure;
    if (!q.exec())
        failure = sqliteWords(q.lastError());
    else if (!db.commit())
        failure = sqliteWords(db.lastError());
    if (failure) {
        // A commit that failed for want of space can leave the transaction
        // open, and then every later write would fail even with room again.
        db.rollback();
        return failedWrite(key, *failure);
    }
    m_values.insert(key, Entry{kind, value});
    emit written(key);
    return true;
}

bool DefaultsStore::failedWrite(const QString& key, const QString& reason)
{
    m_lastWriteError = reason;
    WendleLog::log(QStringLiteral("DefaultsStore: failed to write ") + key + QStringLiteral(": ") + reason);
    return false;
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
    if (!db.isOpen())
        return failedWrite(key, QStringLiteral("the store is not open"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM defaults WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec())
        return failedWrite(key, sqliteWords(q.lastError()));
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
