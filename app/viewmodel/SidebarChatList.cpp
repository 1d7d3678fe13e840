#include "app/viewmodel/SidebarChatList.h"

namespace zorvy {

namespace {

// After the roles of the list below.
constexpr int kSectionRole = Qt::UserRole + 1000;

}  // namespace

SidebarChatList::SidebarChatList(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
    connect(this, &QAbstractItemModel::rowsInserted, this, &SidebarChatList::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &SidebarChatList::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &SidebarChatList::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &SidebarChatList::countChanged);
    sort(0);
}

void SidebarChatList::setSourceModel(QAbstractItemModel* model) {
    // The roles first: the rows are filtered and ordered by them as soon as the model is set.
    const auto names = model ? model->roleNames() : QHash<int, QByteArray>{};
    titleRole_ = names.key(QByteArrayLiteral("title"), -1);
    activeAtRole_ = names.key(QByteArrayLiteral("activeAt"), -1);
    QSortFilterProxyModel::setSourceModel(model);
}

QHash<int, QByteArray> SidebarChatList::roleNames() const {
    QHash<int, QByteArray> names = sourceModel() ? sourceModel()->roleNames() : QHash<int, QByteArray>{};
    names.insert(kSectionRole, "section");
    return names;
}

QVariant SidebarChatList::data(const QModelIndex& index, int role) const {
    if (role != kSectionRole) return QSortFilterProxyModel::data(index, role);
    if (!search_.isEmpty()) return QStringLiteral("results");
    const QModelIndex source = mapToSource(index);
    return isToday(source.data(activeAtRole_)) ? QStringLiteral("today") : QStringLiteral("recents");
}

void SidebarChatList::setSearch(const QString& search) {
    if (search_ == search) return;
    const bool sectionsChange = search_.isEmpty() != search.isEmpty();
    search_ = search;
    if (sectionsChange) {
        // Filter, order and sections all change: the rows are laid out again.
        invalidate();
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {kSectionRole});
    } else {
        invalidateFilter();
    }
}

void SidebarChatList::setToday(qint64 startMs, qint64 endMs) {
    if (todayStart_ == startMs && todayEnd_ == endMs) return;
    todayStart_ = startMs;
    todayEnd_ = endMs;
    if (!search_.isEmpty()) return;
    invalidate();
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {kSectionRole});
}

bool SidebarChatList::isToday(const QVariant& activeAt) const {
    if (!activeAt.isValid()) return false;
    const qint64 ms = activeAt.toLongLong();
    return ms >= todayStart_ && ms < todayEnd_;
}

bool SidebarChatList::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (search_.isEmpty()) return true;
    const QModelIndex source = sourceModel()->index(sourceRow, 0, sourceParent);
    return source.data(titleRole_).toString().contains(search_, Qt::CaseInsensitive);
}

bool SidebarChatList::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (search_.isEmpty()) {
        const bool leftToday = isToday(left.data(activeAtRole_));
        const bool rightToday = isToday(right.data(activeAtRole_));
        if (leftToday != rightToday) return leftToday;
    }
    return left.row() < right.row();
}

}  // namespace zorvy
