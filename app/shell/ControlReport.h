#pragma once
// Where the program's named controls are, for tests that drive the running program from
// outside as a user would (pointer and keys through the X server). Off unless the
// ZORVY_CONTROL_REPORT environment variable names a file; the program then changes in
// nothing but that file, which holds one JSON object, replaced whole (a new file renamed
// over the old) each time a control appears, goes, moves or changes state:
//   {"sequence": 3, "windows": [{"id": <X window id>, "title": "Zorvy AI",
//     "width": 1080, "height": 740, "controls": [{"name": "attachButton", "x": 20,
//     "y": 690, "width": 30, "height": 28, "enabled": true, "focused": false, "hovered": false}, ...]}]}
// A control is an item with an object name that is visible, not fully transparent and not
// wholly clipped away, in a visible Qt Quick window (the items of popups and dialogs too), and
// every open popup or dialog with an object name (its frame); its rectangle is the part of it
// that shows, in its window's coordinates; "focused" when the keyboard is on it or inside it.
// "hovered",
// "checked", "highlighted" and "text" are given where the item has such a property (texts up to 200 characters).
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace zorvy {

class Environment;

class ControlReport : public QObject {
    Q_OBJECT
public:
    // The report `environment` asks for, or null when it asks for none.
    static std::unique_ptr<ControlReport> fromEnvironment(const Environment& environment);

    // Looks at the windows every `intervalMs` (and at once) and rewrites `file` when the
    // controls differ from the last report.
    explicit ControlReport(QString file, int intervalMs = 100);

    // The report as it stands now (its "sequence" is the last written one's).
    QJsonObject snapshot() const;

private:
    void refresh();

    QString file_;
    QTimer timer_;
    QByteArray last_;
    qint64 sequence_ = 0;
};

}  // namespace zorvy
