// The connection indicator of the top bar: a coloured dot and the state in a small dark pill
// (green "Online", amber "Connecting…", red "Offline" with the seconds to the next try on a
// second line). Pressed, tapped, or Enter/Space while focused: the next try is made at once.
import QtQuick
import QtQuick.Controls
import Starfreight.Core

AbstractButton {
    id: control
    objectName: "ConnectionIndicator"
    // The words the player reads; the second line holds what follows the dot in the middle.
    readonly property string stateText: MainForm.connectionText
    readonly property color dotColor: MainForm.connectionState === "connected" ? "#34D399"
                                    : MainForm.connectionState === "connecting" ? "#FBBF24" : "#F87171"

    text: stateText
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 6
    leftPadding: 8
    rightPadding: 9
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(24, implicitContentHeight + topPadding + bottomPadding)

    Accessible.role: Accessible.Button
    Accessible.name: stateText
    Accessible.description: MainForm.connectionState === "offline" ? "Press to try to connect now" : ""

    Keys.onReturnPressed: MainForm.ConnectionIndicatorClick()
    Keys.onEnterPressed: MainForm.ConnectionIndicatorClick()
    onClicked: MainForm.ConnectionIndicatorClick()

    background: Rectangle {
        radius: 12
        color: control.down ? "#1E3A5F" : control.hovered ? "#15304F" : "#0B2545"
        border.width: control.visualFocus ? 2 : 0
        border.color: "white"
        Rectangle {
            objectName: "ConnectionDot"
            x: control.leftPadding
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: control.dotColor
        }
    }

    // The words right of the dot: the state on the first line, the countdown on the second,
    // narrow enough for the bar beside the balance and the "Profile" button.
    contentItem: Text {
        objectName: "ConnectionText"
        leftPadding: 14
        verticalAlignment: Text.AlignVCenter
        text: control.stateText.replace(" \u00B7 ", "\n")
        textFormat: Text.PlainText
        color: "white"
        font.family: "Roboto"
        font.pixelSize: 12
        lineHeight: 0.95
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
