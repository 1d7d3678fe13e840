#include "app/chat/MarkdownBlocksModel.h"

#include "common/MarkdownInline.h"
#include "common/MarkdownRenderingSupport.h"

#include <algorithm>

namespace zorvy {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString lineKindName(MarkdownLineKind::Case kind) {
    switch (kind) {
    case MarkdownLineKind::Case::heading: return QStringLiteral("heading");
    case MarkdownLineKind::Case::unorderedItem: return QStringLiteral("unorderedItem");
    case MarkdownLineKind::Case::orderedItem: return QStringLiteral("orderedItem");
    case MarkdownLineKind::Case::blockquote: return QStringLiteral("blockquote");
    case MarkdownLineKind::Case::paragraph: return QStringLiteral("paragraph");
    case MarkdownLineKind::Case::blank: return QStringLiteral("blank");
    case MarkdownLineKind::Case::horizontalRule: return QStringLiteral("horizontalRule");
    }
    return QStringLiteral("paragraph");
}

int alignmentFlag(MarkdownAlignment alignment) {
    switch (alignment) {
    case MarkdownAlignment::center: return Qt::AlignHCenter;
    case MarkdownAlignment::trailing: return Qt::AlignRight;
    case MarkdownAlignment::leading: break;
    }
    return Qt::AlignLeft;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

QVariantList htmlCells(const std::vector<std::string>& cells) {
    QVariantList out;
    for (const auto& cell : cells) out.push_back(MarkdownBlocksModel::lineHTML(cell));
    return out;
}

QVariantList plainCells(const std::vector<std::string>& cells) {
    QVariantList out;
    for (const auto& cell : cells) out.push_back(qs(cell));
    return out;
}

}  // namespace

MarkdownBlocksModel::MarkdownBlocksModel(QObject* parent) : QAbstractListModel(parent) { setText({}); }

QString MarkdownBlocksModel::lineHTML(const std::string& markdown) {
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + qs(MarkdownInline::richText(markdown)) +
           QStringLiteral("</span>");
}

MarkdownBlocksModel::Row MarkdownBlocksModel::makeRow(MarkdownBlock block) {
    Row row;
    switch (block.kind) {
    case MarkdownBlock::Kind::lines: {
        const std::string text = joined(block.lines);
        if (MarkdownBlock::hasMath(text)) {
            row.kind = QStringLiteral("math");
            row.mathText = qs(text);
            break;
        }
        row.kind = QStringLiteral("lines");
        for (const auto& line : block.lines) {
            const auto kind = MarkdownLineParser::parse(line);
            QVariantMap item;
            item.insert(QStringLiteral("kind"), lineKindName(kind.kind));
            item.insert(QStringLiteral("level"), kind.level);
            item.insert(QStringLiteral("marker"), kind.kind == MarkdownLineKind::Case::orderedItem
                                                      ? qs(kind.number) + QLatin1Char('.')
                                                      : QStringLiteral("\u2022"));
            item.insert(QStringLiteral("html"), lineHTML(kind.text));
            row.lines.push_back(item);
        }
        break;
    }
    case MarkdownBlock::Kind::table:
        if (block.table.hasMath()) {
            row.kind = QStringLiteral("math");
            row.mathText = qs(block.table.raw);
            break;
        }
        row.kind = QStringLiteral("table");
        row.header = htmlCells(block.table.header);
        row.plainHeader = plainCells(block.table.header);
        for (const auto& cells : block.table.rows) {
            row.rows.push_back(htmlCells(cells));
            row.plainRows.push_back(plainCells(cells));
        }
        for (auto alignment : block.table.alignments) row.alignments.push_back(alignmentFlag(alignment));
        break;
    case MarkdownBlock::Kind::code:
        row.kind = QStringLiteral("code");
        break;
    }
    row.block = std::move(block);
    return row;
}

void MarkdownBlocksModel::setText(const QString& text) {
    if (text == text_ && !rows_.empty()) return;
    text_ = text;
    auto blocks = MarkdownBlock::parse(text.toStdString());
    const int oldCount = static_cast<int>(rows_.size());
    const int newCount = static_cast<int>(blocks.size());
    const int common = std::min(oldCount, newCount);
    for (int i = 0; i < common; ++i) {
        if (rows_[std::size_t(i)].block == blocks[std::size_t(i)]) continue;
        rows_[std::size_t(i)] = makeRow(std::move(blocks[std::size_t(i)]));
        emit dataChanged(index(i), index(i));
    }
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        rows_.resize(std::size_t(newCount));
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i) rows_.push_back(makeRow(std::move(blocks[std::size_t(i)])));
        endInsertRows();
    }
    emit textChanged();
}

int MarkdownBlocksModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MarkdownBlocksModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case KindRole: return row.kind;
    case LinesRole: return row.lines;
    case LanguageRole: return qs(row.block.language).toLower();
    case ContentRole: return qs(row.block.content);
    case HeaderRole: return row.header;
    case RowsRole: return row.rows;
    case AlignmentsRole: return row.alignments;
    case PlainHeaderRole: return row.plainHeader;
    case PlainRowsRole: return row.plainRows;
    case MathTextRole: return row.mathText;
    default: return {};
    }
}

QHash<int, QByteArray> MarkdownBlocksModel::roleNames() const {
    return {{KindRole, "kind"},           {LinesRole, "lines"},         {LanguageRole, "language"},
            {ContentRole, "content"},     {HeaderRole, "header"},       {RowsRole, "rows"},
            {AlignmentsRole, "alignments"}, {PlainHeaderRole, "plainHeader"}, {PlainRowsRole, "plainRows"},
            {MathTextRole, "mathText"}};
}

QVariantList MarkdownBlocksModel::columnWidths(int row, qreal availableWidth, qreal padding) const {
    if (row < 0 || row >= rowCount() || rows_[std::size_t(row)].kind != QLatin1String("table")) return {};
    const auto& table = rows_[std::size_t(row)].block.table;
    QVariantList out;
    for (double w : MarkdownTableLayout::columnWidths(table.header, table.rows, availableWidth, padding)) out.push_back(w);
    return out;
}

}  // namespace zorvy
