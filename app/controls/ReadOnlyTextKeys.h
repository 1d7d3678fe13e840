#pragma once
// Lets the window's shortcuts (Ctrl+N, Ctrl+Q, ...) act while a read-only text (a message
// whose words the user clicked or selected) has the keyboard. Such a text keeps only the
// keys it uses itself: copying, selecting all, and keys without Ctrl, Alt or Meta; Qt would
// otherwise keep every key and no shortcut would fire. Main thread; one instance serves
// every window of the application for as long as it lives.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zorvy {

class ReadOnlyTextKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ReadOnlyTextKeys(QObject* parent = nullptr);
    ~ReadOnlyTextKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zorvy
