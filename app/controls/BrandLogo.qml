import QtQuick

// The brand image, tinted with `color`; the "sparkle" symbol when the artwork is missing.
// It has no size of its own: callers give it one.
Image {
    id: logo

    enum Style { Full, Mark }

    property int style: BrandLogo.Full
    property color color: "black"

    fillMode: Image.PreserveAspectFit
    source: "image://zorvy/brand/" + (style === BrandLogo.Mark ? "mark" : "full") + "/"
            + String(color).substring(1) + "/" + Math.max(1, Math.ceil(width)) + "x" + Math.max(1, Math.ceil(height))
}
