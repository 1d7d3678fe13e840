import QtQuick
import Zorvy.Ui

Item {
    width: 160
    height: 40
    BrandLogo { x: 0; width: 120; height: 40; color: "#ff0000" }
    BrandLogo { x: 120; width: 40; height: 40; style: BrandLogo.Mark; color: "#0000ff" }
}
