#pragma once
// What a file card shows of a file a tool produced: its name, the symbol for its kind and
// the detail line ("PDF · 12 KB", or "File unavailable" when nothing is at the path). The
// file system is asked afresh on every call. Main thread (QML), or any thread for the
// static functions.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zorvy {

class FileArtifacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The system-symbol name for the path's extension (lower-cased; "doc.text" for any other
    // or none).
    static QString iconForPath(const QString& path);

    // `name`, `icon`, `exists` (an item is at the path) and `detail`.
    Q_INVOKABLE QVariantMap describe(const QString& path) const;

    // What the in-window preview shows of a file: `kind` "image", "pdf", "office" (shown
    // as the PDF copy OfficePreviews makes), "text" or "none" (nothing to show), `url` (the
    // file URL) and, for text, `text` (at most the first 256 KiB, decoded as UTF-8). Reads
    // the file on the calling thread.
    Q_INVOKABLE QVariantMap preview(const QString& path) const;
};

}  // namespace zorvy
