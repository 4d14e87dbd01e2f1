// The soft drop shadow used under panels and buttons (distance 3 towards the lower right).
import QtQuick
import Qt5Compat.GraphicalEffects

DropShadow {
    property real distance: 3
    property real softness: 0.6
    horizontalOffset: distance * Math.SQRT1_2
    verticalOffset: distance * Math.SQRT1_2
    radius: 2 + softness * 10
    samples: 1 + Math.ceil(radius) * 2
    color: Qt.rgba(0, 0, 0, 0.3)
    transparentBorder: true
}
