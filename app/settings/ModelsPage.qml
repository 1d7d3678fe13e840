import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The settings window's Models page: a header and one card per curated model tier of the
// catalogue, as many columns of at least 270 as fit (12 apart), each card telling the
// tier's name, whether it is recommended, whether this computer can run it, its needs and
// the action that downloads, uses or marks it active.
Column {
    id: page

    required property ChatViewModel viewModel

    readonly property int columns: Math.max(1, Math.floor((width + 12) / (270 + 12)))
    readonly property real cardWidth: (width - (columns - 1) * 12) / columns

    spacing: 12

    Column {
        width: parent.width
        spacing: 3
        Text {
            width: parent.width
            text: qsTr("Models")
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Every model runs entirely on this computer — inference never leaves the device.")
            font.pixelSize: 11
            color: Theme.textSecondary
        }
    }

    Grid {
        id: grid
        objectName: "modelGrid"
        width: parent.width
        columns: page.columns
        columnSpacing: 12
        rowSpacing: 12
        verticalItemAlignment: Grid.AlignVCenter

        Repeater {
            model: page.viewModel.catalog
            delegate: ModelCard {
                required property var record
                width: page.cardWidth
                entry: record
                viewModel: page.viewModel
            }
        }
    }
}
