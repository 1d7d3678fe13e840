#include "app/controls/ReadOnlyTextKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>

namespace zorvy {

ReadOnlyTextKeys::ReadOnlyTextKeys(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

ReadOnlyTextKeys::~ReadOnlyTextKeys() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool ReadOnlyTextKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !watched->inherits("QQuickTextEdit") ||
        !watched->property("readOnly").toBool())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) return false;
    // Not taken by the text: the shortcut of that key may act.
    key->ignore();
    return true;
}

}  // namespace zorvy
