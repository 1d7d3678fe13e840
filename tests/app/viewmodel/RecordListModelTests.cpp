// The list models of the view model: rows follow a new list by id without a reset, so a
// delegate survives a refresh and a streamed reply changes one row's roles in place.
#include "app/viewmodel/RecordListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace zorvy {
namespace {

QVariantMap row(const QString& id, const QString& text) { return {{"id", id}, {"text", text}}; }

QStringList ids(const RecordListModel& model) {
    QStringList out;
    for (int i = 0; i < model.count(); ++i) out.push_back(model.get(i).value("id").toString());
    return out;
}

}  // namespace

class RecordListModelTests : public QObject {
    Q_OBJECT

private slots:
    void followsANewListByIdWithoutAReset() {
        RecordListModel model({"id", "text"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);

        struct Step {
            QList<QVariantMap> rows;
            QStringList ids;
        };
        const Step steps[] = {
            {{row("a", "1"), row("b", "2"), row("c", "3")}, {"a", "b", "c"}},
            {{row("c", "3"), row("a", "1")}, {"c", "a"}},                  // b removed, c moved up
            {{row("c", "3"), row("d", "4"), row("a", "1")}, {"c", "d", "a"}},  // d inserted between
            {{}, {}},
        };
        for (const auto& step : steps) {
            model.sync(step.rows);
            QCOMPARE(ids(model), step.ids);
            for (int i = 0; i < step.rows.size(); ++i) QCOMPARE(model.get(i), step.rows.at(i));
        }
        // The first three rows arrive in one insertion and the last three go in one removal.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 2);
        QCOMPARE(removes.count(), 2);
        QCOMPARE(moves.count(), 1);
    }

    // One row put at its place: only that row is removed and inserted (never moved), or
    // changed in place when it is there already, or inserted when it is new.
    void placingARowChangesThatRowAlone_data() {
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("changes");  // rows reported changed
        QTest::newRow("to the top") << 0 << "c" << QStringList{"c", "a", "b", "d"} << 1 << 1 << 0;
        QTest::newRow("further down") << 2 << "a" << QStringList{"b", "c", "a", "d"} << 1 << 1 << 0;
        QTest::newRow("where it is") << 1 << "b" << QStringList{"a", "b", "c", "d"} << 0 << 0 << 1;
        QTest::newRow("a new row") << 0 << "n" << QStringList{"n", "a", "b", "c", "d"} << 1 << 0 << 0;
        QTest::newRow("a new row past the end") << 9 << "n" << QStringList{"a", "b", "c", "d", "n"} << 1 << 0 << 0;
    }

    void placingARowChangesThatRowAlone() {
        QFETCH(int, to);
        QFETCH(QString, id);
        QFETCH(QStringList, ids);
        QFETCH(int, inserts);
        QFETCH(int, removes);
        QFETCH(int, changes);
        RecordListModel model({"id", "text"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.sync({row("a", "1"), row("b", "2"), row("c", "3"), row("d", "4")});
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counted(&model, &RecordListModel::countChanged);
        model.place(to, row(id, "new"));
        QCOMPARE(::zorvy::ids(model), ids);
        QCOMPARE(model.get(int(ids.indexOf(id))), row(id, "new"));
        QCOMPARE(inserted.count(), inserts);
        QCOMPARE(removed.count(), removes);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(changed.count(), changes);
        QCOMPARE(counted.count(), inserts - removes);
        // Placed again unchanged: nothing happens.
        changed.clear();
        model.place(int(ids.indexOf(id)), row(id, "new"));
        QCOMPARE(::zorvy::ids(model), ids);
        QCOMPARE(changed.count(), 0);
    }

    // An opened chat of many messages arrives in one insertion, and leaves in one removal,
    // whatever the count; runs of rows that went are removed together.
    void manyRowsComeAndGoInOneChange() {
        RecordListModel model({"id", "text"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QList<QVariantMap> rows;
        for (int i = 0; i < 1000; ++i) rows.push_back(row(QString::number(i), "x"));
        model.sync(rows);
        QCOMPARE(model.count(), 1000);
        QCOMPARE(inserts.count(), 1);
        // Keep every tenth row: the nine between two kept ones go in one removal.
        QList<QVariantMap> kept;
        for (int i = 0; i < 1000; i += 10) kept.push_back(rows.at(i));
        model.sync(kept);
        QCOMPARE(ids(model).size(), 100);
        QCOMPARE(model.get(1).value("id").toString(), QStringLiteral("10"));
        QCOMPARE(removes.count(), 100);
        model.sync({});
        QCOMPARE(removes.count(), 101);
        model.append(row("new", "y"));
        QCOMPARE(ids(model), QStringList{"new"});
        QCOMPARE(inserts.count(), 2);
    }

    void changesOnlyTheChangedRolesOfARow() {
        RecordListModel model({"id", "text", "reasoning"});
        model.sync({row("a", "Hel"), row("b", "x")});
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        model.sync({row("a", "Hello"), row("b", "x")});
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 0);
        const auto roles = changes.at(0).at(2).value<QList<int>>();
        const auto names = model.roleNames();
        QVERIFY(roles.contains(names.key("text")));
        QVERIFY(!roles.contains(names.key("reasoning")));
        QCOMPARE(model.data(model.index(0), names.key("text")).toString(), QStringLiteral("Hello"));
        QCOMPARE(inserts.count(), 0);
        model.sync({row("a", "Hello"), row("b", "x")});
        QCOMPARE(changes.count(), 1);
    }

    void keepsRepeatedIdsApart() {
        RecordListModel model({"id", "text"});
        model.sync({row("/tmp/a.png", "1"), row("/tmp/a.png", "2")});
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.indexOf("/tmp/a.png"), 0);
        QCOMPARE(model.get(1).value("text").toString(), QStringLiteral("2"));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::RecordListModelTests)
#include "RecordListModelTests.moc"
