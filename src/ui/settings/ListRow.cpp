/*
 * Keeps each row's field map and emits fieldsChanged only on a real change, so refilling a whole
 * list notifies only the rows whose maps differ.
 */
#include "ui/settings/ListRow.h"

void ListRow::setFields(const QVariantMap& fields)
{
    if (fields == m_fields)
        return;
    m_fields = fields;
    emit fieldsChanged();
}

void assignRows(const QList<ListRow*>& rows, const QVariantList& fields)
{
    // Pairs go only as far as the shorter list; extra rows or entries are left untouched.
    for (qsizetype i = 0; i < rows.size() && i < fields.size(); ++i)
        rows[i]->setFields(fields[i].toMap());
}

QList<ListRow*> makeRows(const QVariantList& fields, QObject* owner)
{
    QList<ListRow*> rows;
    for (const QVariant& entry : fields) {
        auto* row = new ListRow(owner);
        row->setFields(entry.toMap());
        rows.append(row);
    }
    return rows;
}
