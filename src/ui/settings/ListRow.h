#pragma once

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// One row of a list that QML draws: its fields, told to QML only when they
// change. A list of these lets a view redraw the one row a progress report
// touches instead of building every row again.
class ListRow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap fields READ fields NOTIFY fieldsChanged)
public:
    using QObject::QObject;

    QVariantMap fields() const { return m_fields; }
    void setFields(const QVariantMap& fields);

signals:
    void fieldsChanged();

private:
    QVariantMap m_fields;
};

// Gives each row the fields of the same position; the lists have one length.
void assignRows(const QList<ListRow*>& rows, const QVariantList& fields);
// A row for each entry, owned by `owner`.
QList<ListRow*> makeRows(const QVariantList& fields, QObject* owner);
