#pragma once
// The palette QML draws with (`Theme.sidebar`, `Theme.textPrimary`, …, `Theme.accent`), in
// the scheme the user's appearance choice and the desktop give. Main thread.
//
// QML gets the instance installed with `Theme::setShared` (the application entry makes
// one over its DesktopColorScheme), or, when none is installed, one of its own that
// follows no desktop and starts light.
#include "interface/AppAppearance.h"
#include "interface/ThemePalette.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zorvy {

class DesktopColorScheme;

class Theme final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The user's choice as its raw value: "system", "light" or "dark" (others read as system).
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY changed)
    Q_PROPERTY(QColor chat READ chat NOTIFY changed)
    Q_PROPERTY(QColor input READ input NOTIFY changed)
    Q_PROPERTY(QColor elevated READ elevated NOTIFY changed)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed)
    Q_PROPERTY(QColor selection READ selection NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
    Q_PROPERTY(QColor userBubble READ userBubble NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
public:
    // Follows `desktop` (not owned; may be null, which reads as light) for `system`. Not
    // default-constructible, so QML always goes through `create`.
    explicit Theme(DesktopColorScheme* desktop, QObject* parent = nullptr);

    static Theme* create(QQmlEngine* engine, QJSEngine*);
    // Installs the instance QML uses (not owned; must outlive the engines). Before QML loads.
    static void setShared(Theme* theme);

    QString appearance() const { return QString::fromUtf8(appearance_.rawValue().data(), int(appearance_.rawValue().size())); }
    void setAppearance(const QString& raw);
    void setAppearance(AppAppearance appearance);
    ColorScheme scheme() const;
    bool dark() const { return scheme() == ColorScheme::dark; }

    QColor color(ThemeColor which) const;
    QColor sidebar() const { return color(ThemeColor::sidebar); }
    QColor chat() const { return color(ThemeColor::chat); }
    QColor input() const { return color(ThemeColor::input); }
    QColor elevated() const { return color(ThemeColor::elevated); }
    QColor hover() const { return color(ThemeColor::hover); }
    QColor selection() const { return color(ThemeColor::selection); }
    QColor border() const { return color(ThemeColor::border); }
    QColor textPrimary() const { return color(ThemeColor::textPrimary); }
    QColor textSecondary() const { return color(ThemeColor::textSecondary); }
    QColor textTertiary() const { return color(ThemeColor::textTertiary); }
    QColor userBubble() const { return color(ThemeColor::userBubble); }
    QColor accent() const { return color(ThemeColor::accent); }

signals:
    void changed();

private:
    QPointer<DesktopColorScheme> desktop_;
    AppAppearance appearance_ = AppAppearance::system;
};

}  // namespace zorvy
