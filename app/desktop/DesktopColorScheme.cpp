#include "app/desktop/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

namespace zorvy {
namespace {

// The portal wraps the number in one variant (ReadOne) or two (Read); unwraps either.
std::optional<std::uint32_t> portalNumber(QVariant value) {
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::UInt) return std::nullopt;
    return value.toUInt();
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent) : DesktopColorScheme(QDBusConnection::sessionBus(), parent) {}

DesktopColorScheme::DesktopColorScheme(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) return;
    // The slot takes the whole message: QtDBus 6.4 does not match a QDBusVariant parameter
    // reliably.
    bus_.connect(portalService, portalPath, settingsInterface, "SettingChanged", this,
                 SLOT(onSettingChanged(QDBusMessage)));
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, "Read");
    message << QString(appearanceNamespace) << QString(colorSchemeKey);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        std::optional<std::uint32_t> number;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            number = portalNumber(reply.arguments().constFirst());
        apply(colorSchemeFromPortal(number));
    });
}

void DesktopColorScheme::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    const QString nameSpace = arguments[0].toString(), key = arguments[1].toString();
    if (nameSpace != appearanceNamespace || key != colorSchemeKey) return;
    apply(colorSchemeFromPortal(portalNumber(arguments[2])));
}

void DesktopColorScheme::apply(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit schemeChanged();
}

}  // namespace zorvy
