#include "app/chat/OfficePreviews.h"

#include "app/desktop/UiText.h"
#include "office/LibreOfficeBridge.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace zorvy {

namespace bridge = office::LibreOfficeBridge;

OfficePreviews::OfficePreviews(QObject* parent)
    : OfficePreviews([](const std::filesystem::path& source, const std::filesystem::path& destination) {
          bridge::exportFile(source, destination);
      }, parent) {}

OfficePreviews::OfficePreviews(Converter converter, QObject* parent)
    : QObject(parent), converter_(std::move(converter)) {
    pool_.setMaxThreadCount(1);  // one converter at a time: each one starts a whole office suite
}

OfficePreviews::~OfficePreviews() { pool_.waitForDone(); }

bool OfficePreviews::converts(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty() || suffix == QLatin1String("txt") || suffix == QLatin1String("csv") ||
        suffix == QLatin1String("tsv"))
        return false;
    return bridge::family(suffix.toStdString()).has_value();
}

QString OfficePreviews::keyOf(const QString& path) {
    const QFileInfo info(path);
    return QDir::cleanPath(info.absoluteFilePath()) + QLatin1Char('\n') + QString::number(info.size()) +
           QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch());
}

void OfficePreviews::request(const QString& path) {
    const QPointer<OfficePreviews> self(this);
    const auto post = [self](std::function<void(OfficePreviews&)> action) {
        QMetaObject::invokeMethod(self.data(), [self, action = std::move(action)] {
            if (self) action(*self);
        }, Qt::QueuedConnection);
    };
    if (!QFileInfo(path).isFile()) {
        post([path](OfficePreviews& p) { emit p.failed(path, uiText("That file is no longer available.")); });
        return;
    }
    const QString key = keyOf(path);
    if (const auto found = copies_.constFind(key); found != copies_.constEnd() && QFileInfo::exists(*found)) {
        const QUrl pdf = QUrl::fromLocalFile(*found);
        post([path, pdf](OfficePreviews& p) { emit p.ready(path, pdf); });
        return;
    }
    if (running_.contains(key)) return;  // its outcome answers this request too
    if (!folder_) {
        folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zorvy-previews-XXXXXX"));
        if (!folder_->isValid()) {
            folder_.reset();
            post([path](OfficePreviews& p) {
                emit p.failed(path, uiText("The file could not be converted."));
            });
            return;
        }
    }
    running_.insert(key);
    const QString pdf = folder_->filePath(QString::number(++made_) + QStringLiteral(".pdf"));
    pool_.start([self, converter = converter_, path, key, pdf] {
        QString error;
        try {
            converter(std::filesystem::path(path.toStdString()), std::filesystem::path(pdf.toStdString()));
            if (!QFileInfo(pdf).isFile()) error = uiText("The file could not be converted.");
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
            if (error.isEmpty()) error = uiText("The file could not be converted.");
        } catch (...) {
            error = uiText("The file could not be converted.");
        }
        QMetaObject::invokeMethod(self.data(), [self, path, key, pdf, error] {
            if (self) self->finished(path, key, pdf, error);
        }, Qt::QueuedConnection);
    });
}

void OfficePreviews::finished(const QString& path, const QString& key, const QString& pdf, const QString& error) {
    running_.remove(key);
    if (!error.isEmpty()) {
        emit failed(path, error);
        return;
    }
    copies_.insert(key, pdf);
    emit ready(path, QUrl::fromLocalFile(pdf));
}

}  // namespace zorvy
