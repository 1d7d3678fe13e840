#pragma once
// The interface's QML modules are static libraries whose plugins register their types: a
// program or test suite that loads the interface links zorvy_ui_plugins and includes this
// header in exactly one of its sources (each line makes an object that pulls one plugin in).
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zorvy_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Zorvy_ViewModelPlugin)
Q_IMPORT_QML_PLUGIN(Zorvy_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Zorvy_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Zorvy_GoalsPlugin)
Q_IMPORT_QML_PLUGIN(Zorvy_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Zorvy_UpdatePlugin)
Q_IMPORT_QML_PLUGIN(Zorvy_UiPlugin)
