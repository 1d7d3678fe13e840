#pragma once
// The sidebar's chats over the view model's one chat list model: without a search, the chats
// of today (by their "activeAt") and then the others, each group in the list's order, with
// the role "section" "today" or "recents"; with a search, the chats whose title contains it
// regardless of case, in the list's order, all of section "results". Follows the list in
// place (rows inserted, removed and moved, never a reset of the list behind it), so the
// sidebar's list view makes delegates only for the rows it shows. Interface thread.
#include <QSortFilterProxyModel>
#include <QString>

namespace zorvy {

class SidebarChatList final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit SidebarChatList(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;
    // The role names of the list below, and "section".
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int count() const { return rowCount(); }
    // Sets the search text ("" for none).
    void setSearch(const QString& search);
    // Sets today as the local day from `startMs` (inclusive) to `endMs` (exclusive), in
    // milliseconds since the epoch.
    void setToday(qint64 startMs, qint64 endMs);
    bool isToday(const QVariant& activeAt) const;

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString search_;
    qint64 todayStart_ = 0;
    qint64 todayEnd_ = 0;
    int titleRole_ = -1;
    int activeAtRole_ = -1;
};

}  // namespace zorvy
