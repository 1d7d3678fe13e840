#pragma once
// Reads HEIC and HEIF pictures (the primary image, with its rotation and mirroring applied)
// through libheif, as a Qt image format: QImageReader, Qt Quick's Image and the interface's
// image provider draw them like any other picture. Linked statically into the application
// library, which imports it; libheif itself is opened with the first picture read, so the
// program does not load it (and its codecs) at start. Reading is thread-safe (each handler
// has its own context).
#include <QImageIOHandler>
#include <QImageIOPlugin>

class ZorvyHeifImageHandler final : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    // True when `device`'s next bytes start an ISO base media file of a HEIF brand; the
    // device's position is unchanged.
    static bool canRead(QIODevice* device);
};

class ZorvyHeifImagePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "HeifImagePlugin.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
