#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>

// A list model that follows its source row by row, never with a reset: a
// reset rebuilds every delegate, which scrolls a list back to its top and
// closes an open row menu. Rows keep their identity (persistent indexes,
// delegates) through inserts, removals and moves around them.
class RowSyncListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Brings `rows` to `target` with removals, inserts, moves and changes.
    // `sameRow(a, b)` says whether two rows stand for the same thing (their
    // keys match); rows that are the same but not equal (`==`) are reported
    // changed. Keys are unique within each list.
    template <typename Row, typename SameRow>
    void syncRows(QList<Row>& rows, const QList<Row>& target, SameRow sameRow)
    {
        const auto inTarget = [&](const Row& row) {
            return std::any_of(target.begin(), target.end(), [&](const Row& wanted) { return sameRow(row, wanted); });
        };
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (inTarget(rows[i]))
                continue;
            beginRemoveRows({}, int(i), int(i));
            rows.removeAt(i);
            endRemoveRows();
        }
        for (qsizetype i = 0; i < target.size(); ++i) {
            qsizetype at = i;
            while (at < rows.size() && !sameRow(rows[at], target[i]))
                ++at;
            if (at == rows.size()) {
                beginInsertRows({}, int(i), int(i));
                rows.insert(i, target[i]);
                endInsertRows();
                continue;
            }
            if (at != i) {
                beginMoveRows({}, int(at), int(at), {}, int(i));
                rows.move(at, i);
                endMoveRows();
            }
            if (!(rows[i] == target[i])) {
                rows[i] = target[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
    }
};
