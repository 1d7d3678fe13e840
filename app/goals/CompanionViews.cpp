#include "app/goals/CompanionViews.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace zorvy {

QUrl CompanionViews::robot() const {
    // Opened once and kept: its QML module registers itself as it loads.
    static const bool opened = [] {
        if (::dlopen(ZORVY_COMPANION_LIBRARY, RTLD_NOW | RTLD_LOCAL)) return true;
        qWarning("Zorvy AI: the goal coach's robot is not available: %s", ::dlerror());
        return false;
    }();
    return opened ? QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Companion/TavBotView.qml")) : QUrl();
}

}  // namespace zorvy
