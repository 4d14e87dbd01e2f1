// The red "X" button at the top left of the mini-games.
import QtQuick
import Starfreight

Rectangle {
    id: root
    signal clicked()
    objectName: "CloseRectangle"
    x: 10
    y: 10
    width: 39
    height: 37
    radius: 10
    color: "#E46868"
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: "Close"
    Accessible.focusable: true
    Accessible.onPressAction: root.clicked()
    Text {
        objectName: "CloseText"
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: "X"
        // Dark on the red: white on it reads at only 3.2:1.
        color: "#FF111422"
        font.family: "Roboto"
        font.pixelSize: 16
        font.bold: true
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    FocusRing { radius: root.radius; shown: root.activeFocus }
}
