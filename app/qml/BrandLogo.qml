import QtQuick

// The brand image, tinted with `color`; the "sparkle" symbol when the artwork is missing.
// It has no size of its own: callers give it one.
Image {
    id: logo

    enum Style { Full, Mark }

    property int style: BrandLogo.Full
    property color color: "black"

    fillMode: Image.PreserveAspectFit
    sourceSize: Qt.size(Math.max(1, width), Math.max(1, height))
    source: "image://zorvy/brand/" + (style === BrandLogo.Mark ? "mark" : "full") + "/"
            + String(color).substring(1)
}
