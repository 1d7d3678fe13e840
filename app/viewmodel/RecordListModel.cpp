#include "app/viewmodel/RecordListModel.h"

#include <QSet>

#include <algorithm>

namespace zorvy {

namespace {

const QString idKey = QStringLiteral("id");

}  // namespace

void RecordListModel::makeIdsUnique(QList<QVariantMap>& rows) {
    QHash<QString, int> seen;
    for (auto& row : rows) {
        const QString id = row.value(idKey).toString();
        const int n = ++seen[id];
        if (n > 1) row.insert(idKey, id + QLatin1Char('#') + QString::number(n));
    }
}

RecordListModel::RecordListModel(QStringList keys, QObject* parent) : QAbstractListModel(parent), keys_(std::move(keys)) {}

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
    const auto& row = rows_.at(index.row());
    if (role == recordRole()) return row;
    if (role == Qt::DisplayRole) return row.value(idKey);
    const int key = role - Qt::UserRole;
    if (key < 0 || key >= keys_.size()) return {};
    return row.value(keys_.at(key));
}

QHash<int, QByteArray> RecordListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < keys_.size(); ++i) names.insert(Qt::UserRole + i, keys_.at(i).toUtf8());
    names.insert(recordRole(), "record");
    return names;
}

QVariantMap RecordListModel::get(int row) const { return row >= 0 && row < rows_.size() ? rows_.at(row) : QVariantMap{}; }

int RecordListModel::indexOf(const QString& id) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).value(idKey).toString() == id) return i;
    return -1;
}

void RecordListModel::update(int row, const QVariantMap& value) {
    QList<int> changed;
    for (int i = 0; i < keys_.size(); ++i)
        if (rows_.at(row).value(keys_.at(i)) != value.value(keys_.at(i))) changed.push_back(Qt::UserRole + i);
    if (changed.isEmpty() && rows_.at(row) == value) return;
    rows_[row] = value;
    changed.push_back(recordRole());
    const auto at = index(row);
    emit dataChanged(at, at, changed);
}

void RecordListModel::upsert(const QVariantMap& row) {
    const int at = indexOf(row.value(idKey).toString());
    if (at >= 0) {
        update(at, row);
        return;
    }
    const int end = int(rows_.size());
    beginInsertRows({}, end, end);
    rows_.push_back(row);
    endInsertRows();
    emit countChanged();
}

void RecordListModel::append(const QVariantMap& row) {
    const int end = int(rows_.size());
    beginInsertRows({}, end, end);
    rows_.push_back(row);
    endInsertRows();
    emit countChanged();
}

void RecordListModel::place(int to, const QVariantMap& row) {
    const int from = indexOf(row.value(idKey).toString());
    if (from >= 0 && from == to) {
        update(from, row);
        return;
    }
    if (from >= 0) {
        beginRemoveRows({}, from, from);
        rows_.removeAt(from);
        endRemoveRows();
    }
    to = std::clamp(to, 0, int(rows_.size()));
    beginInsertRows({}, to, to);
    rows_.insert(to, row);
    endInsertRows();
    if (from < 0) emit countChanged();
}

void RecordListModel::sync(QList<QVariantMap> rows) {
    makeIdsUnique(rows);
    syncUnique(std::move(rows));
}

void RecordListModel::syncUnique(QList<QVariantMap> rows) {
    const int before = int(rows_.size());
    if (before == 0) {
        if (rows.isEmpty()) return;
        beginInsertRows({}, 0, int(rows.size()) - 1);
        rows_ = std::move(rows);
        endInsertRows();
        emit countChanged();
        return;
    }
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (const auto& row : rows) wanted.insert(row.value(idKey).toString());
    // Rows that went, each run of neighbours in one removal.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (wanted.contains(rows_.at(i).value(idKey).toString())) continue;
        int first = i;
        while (first > 0 && !wanted.contains(rows_.at(first - 1).value(idKey).toString())) --first;
        beginRemoveRows({}, first, i);
        rows_.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (i == rows_.size()) {
            // Every row from here on is new: one insertion.
            beginInsertRows({}, i, int(rows.size()) - 1);
            for (int j = i; j < rows.size(); ++j) rows_.push_back(rows.at(j));
            endInsertRows();
            break;
        }
        const QString id = rows.at(i).value(idKey).toString();
        if (rows_.at(i).value(idKey).toString() == id) {
            update(i, rows.at(i));
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < rows_.size(); ++j)
            if (rows_.at(j).value(idKey).toString() == id) {
                from = j;
                break;
            }
        if (from >= 0) {
            beginMoveRows({}, from, from, {}, i);
            rows_.move(from, i);
            endMoveRows();
            update(i, rows.at(i));
        } else {
            beginInsertRows({}, i, i);
            rows_.insert(i, rows.at(i));
            endInsertRows();
        }
    }
    if (rows_.size() != before) emit countChanged();
}

void RecordListModel::appendText(int row, const QString& key, const QString& piece) {
    if (row < 0 || row >= rows_.size() || piece.isEmpty()) return;
    QVariant& slot = rows_[row][key];
    QString text = slot.toString();
    slot = QVariant();  // the text is no longer shared, so the append below does not copy it
    text.append(piece);
    slot = QVariant(std::move(text));
    reportChanged(row, key);
}

void RecordListModel::setValue(int row, const QString& key, const QVariant& value) {
    if (row < 0 || row >= rows_.size()) return;
    rows_[row][key] = value;
    reportChanged(row, key);
}

void RecordListModel::reportChanged(int row, const QString& key) {
    QList<int> changed;
    if (const int at = int(keys_.indexOf(key)); at >= 0) changed.push_back(Qt::UserRole + at);
    changed.push_back(recordRole());
    const auto at = index(row);
    emit dataChanged(at, at, changed);
}

}  // namespace zorvy
