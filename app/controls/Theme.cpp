#include "app/controls/Theme.h"

#include "app/desktop/DesktopColorScheme.h"

#include <QQmlEngine>

namespace zorvy {
namespace {
QPointer<Theme> sharedTheme;
}

Theme::Theme(DesktopColorScheme* desktop, QObject* parent) : QObject(parent), desktop_(desktop) {
    if (desktop) connect(desktop, &DesktopColorScheme::schemeChanged, this, [this] {
            if (appearance_ == AppAppearance::system) emit changed();
        });
}

Theme* Theme::create(QQmlEngine* engine, QJSEngine*) {
    if (sharedTheme) {
        QQmlEngine::setObjectOwnership(sharedTheme, QQmlEngine::CppOwnership);
        return sharedTheme;
    }
    return new Theme(nullptr, engine);
}

void Theme::setShared(Theme* theme) { sharedTheme = theme; }

void Theme::setAppearance(const QString& raw) {
    setAppearance(AppAppearance::fromRawValue(raw.toStdString()).value_or(AppAppearance::system));
}

void Theme::setAppearance(AppAppearance appearance) {
    if (appearance == appearance_) return;
    appearance_ = appearance;
    emit changed();
}

ColorScheme Theme::scheme() const {
    return appearance_.effectiveScheme(desktop_ ? desktop_->scheme() : ColorScheme::light);
}

QColor Theme::color(ThemeColor which) const {
    const ThemeRGBA c = themeColor(which, scheme());
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

}  // namespace zorvy
