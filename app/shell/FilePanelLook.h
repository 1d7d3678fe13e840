#pragma once
// Dresses Qt's own folder and file panels (QtQuick.Dialogs without a desktop chooser) once
// one is shown in a window: they are popups of the window that take its palette, whose
// translucent `light` they blend into their rows and footer, and their path bar has a
// background of no colour of ours (white). `dress` gives the panel opaque colours of its
// own (the properties below), gives the save panel's file-name field the keyboard and makes
// Return in it press the panel's accept button, as the button itself does. Interface thread.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace zorvy {

class FilePanelLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The panel's header, footer and rows: the selected row blends it with the highlight.
    Q_PROPERTY(QColor surface MEMBER surface_)
    // A row while it is pressed.
    Q_PROPERTY(QColor pressedSurface MEMBER pressedSurface_)
    // The text and icon of the selected row.
    Q_PROPERTY(QColor selectedText MEMBER selectedText_)
    // The path bar's background.
    Q_PROPERTY(QColor pathBar MEMBER pathBar_)
public:
    explicit FilePanelLook(QObject* parent = nullptr);

    // Dresses every Qt folder or file panel shown in `window`; the number dressed.
    Q_INVOKABLE int dress(QQuickWindow* window);

    // The place typed in the name field of the save panel dressed last, when it is a whole
    // path ("/…", or "~/…" in the home folder): Qt's panel would put it under its current
    // folder. Empty otherwise (a plain name, or no Qt panel).
    Q_INVOKABLE QString typedPath() const;

private slots:
    void acceptTypedName();
    void keepTypedName();

private:
    void dressPanel(QQuickItem* panel);

    QPointer<QQuickItem> nameField_;
    QString typed_;  // the name field's text as the user last edited it
    QColor surface_;
    QColor pressedSurface_;
    QColor selectedText_;
    QColor pathBar_;
};

}  // namespace zorvy
