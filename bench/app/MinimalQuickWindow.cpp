// The yardstick of the start-up benchmark: the smallest Qt Quick program that shows a window
// of the main window's first size, filled with one colour.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 1080; height: 740; visible: true; color: \"#ececec\" }\n");
    return QGuiApplication::exec();
}
