#pragma once
// PDF copies of Office files (Word, Excel, PowerPoint and what else the office converter
// opens) for the in-window file preview: each file is converted once, off the interface
// thread, by the headless office converter, and the copy is kept for the rest of the run in
// a private temporary folder (removed when the object goes). A file that changed on disk
// (size or modification time) is converted again.
//
// Threads: a QObject of the interface thread; conversions run on its own pool and their
// outcomes are posted back to it. The destructor waits for running conversions.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace zorvy {

class OfficePreviews final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Converts `source` to the PDF `destination`, throwing on failure (std::exception's
    // what() is the user-facing reason). Runs on a pool thread.
    using Converter = std::function<void(const std::filesystem::path& source, const std::filesystem::path& destination)>;

    explicit OfficePreviews(QObject* parent = nullptr);
    // `converter` replaces the office converter (tests).
    explicit OfficePreviews(Converter converter, QObject* parent = nullptr);
    ~OfficePreviews() override;

    // True for the files previewed through a PDF copy: the office converter's word,
    // spreadsheet and presentation formats, except plain text, CSV and TSV (shown as text).
    static bool converts(const QString& path);

    // Asks for the PDF copy of `path`: `ready` or `failed` follows, always later on the
    // interface thread (at once for a copy already made). A request for a file whose
    // conversion is running joins it.
    Q_INVOKABLE void request(const QString& path);

signals:
    void ready(const QString& path, const QUrl& pdf);
    void failed(const QString& path, const QString& message);

private:
    void finished(const QString& path, const QString& key, const QString& pdf, const QString& error);
    static QString keyOf(const QString& path);

    Converter converter_;
    std::unique_ptr<QTemporaryDir> folder_;  // made with the first conversion
    QHash<QString, QString> copies_;         // key (path, size, modification time) -> PDF
    QSet<QString> running_;                  // keys being converted
    int made_ = 0;
    QThreadPool pool_;                       // last: its threads end before the state goes
};

}  // namespace zorvy
