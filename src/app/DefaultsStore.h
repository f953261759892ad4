#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QSqlError;

// The app's settings and stored record lists: a key-value store in one SQLite
// file (WAL, one transaction per write). Every value keeps its kind, because
// the readers below follow the kind: a Boolean reading of an absent key is
// false, a string is not a data value, a date is a stored number.
class DefaultsStore : public QObject {
    Q_OBJECT
public:
    enum class Kind { Boolean, Integer, Double, String, Data, Array, Dictionary };

    // Why the store could not be opened. The file and its journal are left
    // exactly as they were, and every write fails until the app starts again.
    struct OpenFailure {
        enum class Cause { noSpace, notPermitted, other };
        Cause cause = Cause::other;
        QString reason;  // SQLite's own words
    };

    // Opens (or creates) the store at `filePath`. Only a file that SQLite
    // finds damaged is set aside: it is kept beside the store with its
    // journal as "<name>.corrupt" (".corrupt.1", ".corrupt.2", ... once that
    // name is taken, so no earlier one is ever replaced) and a fresh store
    // starts in its place. A store that cannot be opened for want of space
    // or permission is left alone (openFailure()).
    explicit DefaultsStore(const QString& filePath, QObject* parent = nullptr);
    ~DefaultsStore() override;

    // The store of this user, in the app's data folder.
    static DefaultsStore& standard();
    static QString standardPath();

    QString filePath() const { return m_filePath; }
    const std::optional<OpenFailure>& openFailure() const { return m_openFailure; }
    // Where a damaged store was kept when this one started fresh.
    const std::optional<QString>& keptAsideAs() const { return m_keptAsideAs; }
    // SQLite's words for the last write that failed.
    const QString& lastWriteError() const { return m_lastWriteError; }

    // Each write is one committed transaction; a failure is logged and
    // reported, and the value held before stays.
    bool setBool(const QString& key, bool value);
    bool setInteger(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setString(const QString& key, const QString& value);
    bool setData(const QString& key, const QByteArray& value);
    bool setArray(const QString& key, const QVariantList& value);
    bool setDictionary(const QString& key, const QVariantMap& value);
    bool remove(const QString& key);

    bool contains(const QString& key) const { return m_values.contains(key); }
    std::optional<Kind> kind(const QString& key) const;

    // The lenient Boolean reading: a Boolean as stored, a number that is not
    // zero, or the text "YES"/"true"/"1" (any case) read as true; anything
    // else, absent included, is false.
    bool boolReading(const QString& key) const;
    // Only a stored Boolean.
    std::optional<bool> storedBool(const QString& key) const;
    // A stored text, or a stored number or Boolean in its text form.
    std::optional<QString> string(const QString& key) const;
    // Only stored data.
    std::optional<QByteArray> data(const QString& key) const;
    // A stored integer or double.
    std::optional<double> number(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

signals:
    // After a write of `key` has been committed (also a removal).
    void written(const QString& key);

private:
    struct Entry {
        Kind kind;
        QVariant value;
    };
    struct SqliteFailure {
        int code = 0;  // SQLite's result code
        QString text;
    };
    static SqliteFailure failureOf(const QSqlError& error);
    std::optional<SqliteFailure> openAndLoad();
    std::optional<SqliteFailure> open();
    std::optional<SqliteFailure> loadAll();
    void closeConnection();
    bool isDamaged(const SqliteFailure& failure);
    std::optional<QString> setAside();
    OpenFailure::Cause causeOf(const SqliteFailure& failure) const;
    bool write(const QString& key, Kind kind, const QVariant& value);
    bool failedWrite(const QString& key, const QString& reason);

    QString m_filePath;
    QString m_connectionName;
    QHash<QString, Entry> m_values;
    std::optional<OpenFailure> m_openFailure;
    std::optional<QString> m_keptAsideAs;
    QString m_lastWriteError;
};
