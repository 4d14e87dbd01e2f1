// The keyboard focus ring of a control: a 2 px dark navy outline with a white line inside it,
// drawn within the control's bounds (a clipping parent cannot cut it). One of the two lines
// stands out at least 3:1 on any colour of the game, light or dark.
import QtQuick

Rectangle {
    id: ring
    // Whether the control has the keyboard focus (visualFocus for the controls, activeFocus
    // for the items that take the focus from the Tab key only).
    property bool shown: false
    objectName: "FocusRing"
    anchors.fill: parent
    z: 1000
    visible: ring.shown
    color: "transparent"
    border.width: 2
    border.color: "#FF0B2545"
    Rectangle {
        anchors { fill: parent; margins: 2 }
        radius: Math.max(0, ring.radius - 2)
        color: "transparent"
        border.width: 1
        border.color: "white"
    }
}
