#pragma once
// A list of records for QML: one row per record, each a map of named values with a unique
// text "id". `sync` brings the rows to a new list by id (rows that went are removed, new
// ones inserted, moved ones moved, changed ones reported with only their changed roles), so
// views keep their delegates and a streamed message is updated in place. Never reset.
// Interface thread.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zorvy {

class RecordListModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // `keys` are the row maps' names, each a role of the same name; "record" is the whole
    // row map and the display role the row's id.
    explicit RecordListModel(QStringList keys, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    // The row map at `row`, or an empty map.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The row of `id`, or -1.
    Q_INVOKABLE int indexOf(const QString& id) const;
    // Appends `piece` to the text under `key` of row `row` in place, without rebuilding or
    // comparing the row, and reports that role and the record as changed (a streamed reply
    // grows at the cost of its new piece).
    void appendText(int row, const QString& key, const QString& piece);
    // Replaces the value under `key` of row `row` and reports the same.
    void setValue(int row, const QString& key, const QVariant& value);

    // Brings the rows to `rows` (each with a unique "id"; a repeated id is made unique by
    // its occurrence) with the fewest row changes.
    void sync(QList<QVariantMap> rows);
    // The same for rows whose ids are already unique (makeIdsUnique ran on them, on any
    // thread): a long list is not looked through again on the interface thread.
    void syncUnique(QList<QVariantMap> rows);
    // Makes repeated ids unique as `sync` does: the second "x" becomes "x#2", and so on.
    static void makeIdsUnique(QList<QVariantMap>& rows);
    // Replaces the row with `row`'s id in place (changed roles only), or appends `row`.
    void upsert(const QVariantMap& row);
    // Appends `row`, whose id no row has (not checked: the cost does not grow with the rows).
    void append(const QVariantMap& row);
    // Puts `row` at `to` (counted without the row of its id): a row of that id elsewhere is
    // removed and `row` inserted there, one row of that id already at `to` is updated in place
    // (changed roles only). No other row is reported changed or moved, so a sorted or filtered
    // model above follows with one row's change, never a new layout of all its rows.
    void place(int to, const QVariantMap& row);

signals:
    void countChanged();

private:
    int recordRole() const { return Qt::UserRole + int(keys_.size()); }
    void update(int row, const QVariantMap& value);
    void reportChanged(int row, const QString& key);

    QStringList keys_;
    QList<QVariantMap> rows_;
};

}  // namespace zorvy
