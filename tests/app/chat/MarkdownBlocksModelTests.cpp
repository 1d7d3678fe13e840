// The block model of one answer: a growing text changes only its last block, new blocks
// are inserted and vanished ones removed, and the roles carry what the views draw.
#include "app/chat/MarkdownBlocksModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace zorvy {

class MarkdownBlocksModelTests : public QObject {
    Q_OBJECT
private slots:
    void streamingChangesOnlyTheBlocksThatChanged() {
        MarkdownBlocksModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 1);  // the empty text is one empty run

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.setText("```sh\nls\n```\nIntro");
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(changed.count(), 1);   // row 0 became the code block
        QCOMPARE(inserted.count(), 1);  // row 1 appeared
        changed.clear();
        inserted.clear();

        model.setText("```sh\nls\n```\nIntro grows");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(inserted.count(), 0);

        model.setText("```sh\nls\n```\nIntro grows");  // the same text changes nothing
        QCOMPARE(changed.count(), 1);

        model.setText("Short");
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(reset.count(), 0);
    }

    void rolesCarryWhatTheViewsDraw() {
        MarkdownBlocksModel model;
        model.setText("# Title\n3) third\n  - nested **bold**\n| a | b |\n|:-:|--:|\n| <x> | 2 |\n```JSON \n{}\n```\n"
                      "Costs $5 and $10\nArea $x^2$\n");
        QCOMPARE(model.rowCount(), 4);
        auto role = [&](int row, MarkdownBlocksModel::Role r) { return model.data(model.index(row), r); };

        QCOMPARE(role(0, MarkdownBlocksModel::KindRole).toString(), QStringLiteral("lines"));
        const QVariantList lines = role(0, MarkdownBlocksModel::LinesRole).toList();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].toMap()["kind"].toString(), QStringLiteral("heading"));
        QCOMPARE(lines[0].toMap()["level"].toInt(), 1);
        QCOMPARE(lines[1].toMap()["marker"].toString(), QStringLiteral("3."));
        QCOMPARE(lines[2].toMap()["level"].toInt(), 1);
        QVERIFY(lines[2].toMap()["html"].toString().contains(QStringLiteral("nested <b>bold</b>")));

        QCOMPARE(role(1, MarkdownBlocksModel::KindRole).toString(), QStringLiteral("table"));
        QCOMPARE(role(1, MarkdownBlocksModel::AlignmentsRole).toList(),
                 (QVariantList{int(Qt::AlignHCenter), int(Qt::AlignRight)}));
        QVERIFY(role(1, MarkdownBlocksModel::RowsRole).toList()[0].toList()[0].toString().contains("&lt;x&gt;"));
        QCOMPARE(model.columnWidths(1, 0, 12), (QVariantList{0.0, 0.0}));
        const auto widths = model.columnWidths(1, 400, 12);
        QCOMPARE(widths.size(), 2);
        QCOMPARE(widths[0].toDouble() + widths[1].toDouble(), 400.0);

        QCOMPARE(role(2, MarkdownBlocksModel::KindRole).toString(), QStringLiteral("code"));
        QCOMPARE(role(2, MarkdownBlocksModel::LanguageRole).toString(), QStringLiteral("json"));
        QCOMPARE(role(2, MarkdownBlocksModel::ContentRole).toString(), QStringLiteral("{}"));

        // The run after the code holds math, so the whole run goes to the math view.
        QCOMPARE(role(3, MarkdownBlocksModel::KindRole).toString(), QStringLiteral("math"));
        QCOMPARE(role(3, MarkdownBlocksModel::MathTextRole).toString(), QStringLiteral("Costs $5 and $10\nArea $x^2$\n"));
        QVERIFY(model.columnWidths(3, 400, 12).isEmpty());
    }
};

}  // namespace zorvy

QTEST_MAIN(zorvy::MarkdownBlocksModelTests)
#include "MarkdownBlocksModelTests.moc"
