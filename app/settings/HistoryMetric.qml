import QtQuick
import Zorvy.Controls

// One figure of the recovery store: `value` (22, semibold, rounded) over the translated
// `title` (caption), 12 inside, on `Theme.hover` (radius 10).
Rectangle {
    id: metric

    property string title
    property int value

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: Theme.hover

    Column {
        id: column
        x: 12
        y: 12
        width: metric.width - 24
        spacing: 3

        Text {
            objectName: "metricValue"
            text: String(metric.value)
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            objectName: "metricTitle"
            width: parent.width
            text: qsTr(metric.title)
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.textSecondary
        }
    }
}
