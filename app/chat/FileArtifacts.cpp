#include "app/chat/FileArtifacts.h"

#include "app/chat/OfficePreviews.h"
#include "app/desktop/UiText.h"
#include "interface/ShownNumbers.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

namespace zorvy {
namespace {

// The path's last component, as a file URL's last path component would give it.
QString lastComponent(const QString& path) {
    QString p = QDir::cleanPath(path);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString extensionOf(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

QString FileArtifacts::iconForPath(const QString& path) {
    struct Row {
        QStringList extensions;
        const char* symbol;
    };
    static const Row rows[] = {
        {{"doc", "docx", "rtf"}, "doc.richtext"},
        {{"xls", "xlsx", "xlsm", "csv", "tsv"}, "tablecells"},
        {{"ppt", "pptx", "key"}, "rectangle.on.rectangle.angled"},
        {{"pdf"}, "doc.fill"},
        {{"png", "jpg", "jpeg", "gif", "webp", "heic"}, "photo"},
        {{"zip"}, "archivebox"},
    };
    const QString extension = extensionOf(lastComponent(path)).toLower();
    for (const auto& row : rows) {
        if (row.extensions.contains(extension)) return QString::fromLatin1(row.symbol);
    }
    return QStringLiteral("doc.text");
}

QVariantMap FileArtifacts::describe(const QString& path) const {
    const QString name = lastComponent(path);
    struct stat info {};
    const QByteArray local = QFile::encodeName(QDir::cleanPath(path));
    const bool exists = !path.isEmpty() && ::stat(local.constData(), &info) == 0;
    QString detail;
    if (!exists) {
        detail = uiText("File unavailable");
    } else {
        QStringList parts;
        const QString extension = extensionOf(name).toUpper();
        if (!extension.isEmpty()) parts << extension;
        if (S_ISREG(info.st_mode)) parts << QString::fromStdString(shownByteCount(info.st_size, AppLanguage::current()));
        detail = parts.join(QStringLiteral(" \u00B7 "));
    }
    return {{QStringLiteral("name"), name},
            {QStringLiteral("icon"), iconForPath(path)},
            {QStringLiteral("exists"), exists},
            {QStringLiteral("detail"), detail}};
}

QVariantMap FileArtifacts::preview(const QString& path) const {
    QVariantMap out{{QStringLiteral("kind"), QStringLiteral("none")},
                    {QStringLiteral("url"), QUrl::fromLocalFile(path)},
                    {QStringLiteral("name"), lastComponent(path)}};
    const QFileInfo info(path);
    if (!info.isFile()) return out;
    const QString extension = extensionOf(lastComponent(path)).toLower();
    static const QStringList images{"png", "jpg", "jpeg", "gif", "webp", "heic", "svg", "bmp"};
    if (images.contains(extension)) {
        out[QStringLiteral("kind")] = QStringLiteral("image");
        return out;
    }
    if (extension == QLatin1String("pdf")) {
        out[QStringLiteral("kind")] = QStringLiteral("pdf");
        return out;
    }
    if (OfficePreviews::converts(path)) {
        out[QStringLiteral("kind")] = QStringLiteral("office");
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QByteArray head = file.read(256 * 1024);
    // Text is what holds no NUL byte; anything else has no preview here.
    if (head.contains('\0')) return out;
    out[QStringLiteral("kind")] = QStringLiteral("text");
    out[QStringLiteral("text")] = QString::fromUtf8(head);
    return out;
}

}  // namespace zorvy
