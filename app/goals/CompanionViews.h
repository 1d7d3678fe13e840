#pragma once
// Where the goals companion's robot view is (TavBotView.qml of the QML module Zorvy.Companion),
// for the Loader of its first use. The robot's module and its scene parts (app/goals/companion/CompanionScene.h)
// are their own library (libzorvy_companion.so) over Qt Quick 3D, opened before the address is
// given, so neither Qt Quick 3D nor its shader tools are loaded before the first robot.
// Programs find the library through their library search path (the bundle's Frameworks
// folder); tests link it. Main thread.
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#define ZORVY_COMPANION_LIBRARY "libzorvy_companion.so"

namespace zorvy {

class CompanionViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl robot READ robot CONSTANT)
public:
    using QObject::QObject;
    // The robot view's address, after its library is open; empty (and a warning) when the
    // library cannot be opened.
    QUrl robot() const;
};

}  // namespace zorvy
