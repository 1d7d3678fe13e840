#pragma once
// The blocks of one assistant answer as a list model for the native Markdown view. Setting
// `text` parses it again from the start and tells the view only about the blocks whose
// content changed, appeared or went away, so a streamed answer redraws its last block
// alone. Main thread.
//
// Roles: `kind` ("lines", "table", "code" or "math": a run or table holding mathematics),
// `lines` (for "lines": one map per line with `kind`, `level`, `marker` and `html`),
// `language` (lower case) and `content` (for "code"), `header`, `rows` (inline HTML of the
// cells), `alignments` (Qt alignment flags) and `plainHeader`, `plainRows` (for "table"),
// `mathText` (for "math": the run's text or the table's source).
#include "common/MarkdownBlock.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace zorvy {

class MarkdownBlocksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        LinesRole,
        LanguageRole,
        ContentRole,
        HeaderRole,
        RowsRole,
        AlignmentsRole,
        PlainHeaderRole,
        PlainRowsRole,
        MathTextRole,
    };

    explicit MarkdownBlocksModel(QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The widths of the table at `row` sharing `availableWidth`, cells padded by `padding`
    // on either side; all zeros before the width is known (0) and for a row that is no table.
    Q_INVOKABLE QVariantList columnWidths(int row, qreal availableWidth, qreal padding) const;

    // The inline HTML of one line or cell as the view shows it: white space kept.
    static QString lineHTML(const std::string& markdown);

signals:
    void textChanged();

private:
    struct Row {
        MarkdownBlock block;
        QString kind;
        QVariantList lines;
        QVariantList header, rows, alignments;
        QVariantList plainHeader, plainRows;
        QString mathText;
    };
    static Row makeRow(MarkdownBlock block);

    QString text_;
    std::vector<Row> rows_;
};

}  // namespace zorvy
