// The sidebar's chats over a chat list model: today's chats first, then the others, each in
// the list's order, with their sections; a search's matches; the list followed in place.
#include "app/viewmodel/ChatViewModelTypes.h"
#include "app/viewmodel/RecordListModel.h"
#include "app/viewmodel/SidebarChatList.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace zorvy {
namespace {

constexpr qint64 kDay = 24 * 3600 * 1000;
constexpr qint64 kToday = 1000 * kDay;  // the first millisecond of "today"

// A chat row active at `activeAt` (none: no readable time).
QVariantMap chat(const QString& id, const QString& title, std::optional<qint64> activeAt) {
    QVariantMap row{{"id", id}, {"title", title}, {"createdAt", ""}, {"updatedAt", ""}};
    if (activeAt) row.insert("activeAt", *activeAt);
    return row;
}

// "section:title" of every row.
QStringList rows(const QAbstractItemModel& model) {
    const auto names = model.roleNames();
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i, 0);
        out << at.data(names.key("section")).toString() + ":" + at.data(names.key("title")).toString();
    }
    return out;
}

}  // namespace

class SidebarChatListTests : public QObject {
    Q_OBJECT

private slots:
    void groupsSearchesAndFollowsTheListInPlace() {
        RecordListModel source(rowKeys::chats);
        SidebarChatList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setToday(kToday, kToday + kDay);
        list.setSourceModel(&source);
        // In the store's order (newest update first); one of today has no readable update
        // but was created today, one is dated tomorrow (a clock set wrong).
        source.sync({chat("f", "Future", kToday + kDay + 5), chat("a", "Q3 Report", kToday + 9),
                     chat("d", "Yesterday", kToday - 1), chat("b", "Plan  B", kToday),
                     chat("c", "Old notes", std::nullopt)});
        QCOMPARE(rows(list), (QStringList{"today:Q3 Report", "today:Plan  B", "recents:Future",
                                          "recents:Yesterday", "recents:Old notes"}));
        QCOMPARE(list.count(), 5);

        struct Search {
            const char* text;
            QStringList found;
        };
        for (const auto& s : {Search{"report", {"results:Q3 Report"}}, Search{"  ", {"results:Plan  B"}},
                              Search{"O", {"results:Q3 Report", "results:Old notes"}},
                              Search{"zzz", {}}}) {
            list.setSearch(QString::fromUtf8(s.text));
            QCOMPARE(rows(list), s.found);
        }
        list.setSearch(QString());
        QCOMPARE(rows(list).size(), 5);

        // A saved chat moves to the top of the list, a new one arrives: rows follow, no reset.
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&list, &QAbstractItemModel::rowsInserted);
        source.sync({chat("n", "New", kToday + 20), chat("d", "Yesterday", kToday + 10), chat("f", "Future", kToday + kDay + 5),
                     chat("a", "Q3 Report", kToday + 9), chat("b", "Plan  B", kToday), chat("c", "Old notes", std::nullopt)});
        QCOMPARE(rows(list), (QStringList{"today:New", "today:Yesterday", "today:Q3 Report", "today:Plan  B",
                                          "recents:Future", "recents:Old notes"}));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 1);

        // The next day: yesterday's chats are no longer today's.
        list.setToday(kToday + kDay, kToday + 2 * kDay);
        QCOMPARE(rows(list), (QStringList{"today:Future", "recents:New", "recents:Yesterday", "recents:Q3 Report",
                                          "recents:Plan  B", "recents:Old notes"}));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::SidebarChatListTests)
#include "SidebarChatListTests.moc"
