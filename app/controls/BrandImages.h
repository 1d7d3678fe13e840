#pragma once
// The brand artwork (logo, mark, window icon) from the resource folder, and the symbol
// artwork from the compiled-in tabler SVGs, as images whose alpha alone counts: callers
// tint them with the colour of the surrounding text.
//
// Thread-safe. Each brand image is loaded once per object, on first use; one that is
// missing or unreadable then stays missing for the object's life.
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <mutex>
#include <optional>

namespace zorvy {

class BrandImages {
public:
    enum class Style { full, mark };

    // Looks in `resourceFolder`/Resources, then `resourceFolder` itself.
    explicit BrandImages(QString resourceFolder);

    // `<program folder>/../share/zorvy-ai` (the build tree has the same layout).
    static QString defaultResourceFolder();

    // The full logo ("ZorvyLogo.png") or the compact mark ("ZorvyMark.png"); a null image
    // when missing or unreadable.
    QImage logo() const;
    QImage mark() const;

    // What `BrandLogo` shows: the style's image tinted with `color` at `size` (aspect ratio
    // kept, fitted inside), or the "sparkle" symbol when the image is missing.
    QImage brandLogo(Style style, QSize size, const QColor& color) const;

    // Sets the application's window icon from "AppIcon.png"; false (and nothing changed)
    // when there is none or it cannot be read.
    bool applyWindowIcon() const;

private:
    QImage load(const char* name, std::once_flag& once, QImage& slot) const;

    QString folder_;
    mutable std::once_flag logoOnce_, markOnce_;
    mutable QImage logo_, mark_;
};

// `source` with every pixel's colour replaced by `color`, keeping its alpha (times the
// colour's own alpha).
QImage tintedByAlpha(const QImage& source, const QColor& color);

// The symbol of a system-symbol name ("sparkle", "folder.badge.plus", …) drawn at `size`
// in `color`; a null image for a name outside the symbol table.
QImage symbolImage(const QString& systemSymbol, QSize size, const QColor& color);

}  // namespace zorvy
