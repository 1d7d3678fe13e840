// The yardstick of the start-up benchmark: the smallest Qt Quick program that shows a window
// of the main window's first size, filled with one colour. Built a second time with
// ZORVY_SHARED_GL_CONTEXT: the same window with what the program asks for before its
// application object so its math views' web engine can share the window's OpenGL context.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char* argv[]) {
#ifdef ZORVY_SHARED_GL_CONTEXT
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#endif
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 1080; height: 740; visible: true; color: \"#ececec\" }\n");
    return QGuiApplication::exec();
}
