// The shared lounge.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: root
    required property QtObject frame
    objectName: "Viewport2D"
    anchors.fill: parent
    color: "#87CEFA"

    Button {
        objectName: "Button_logout"
        x: 0
        y: 0
        width: parent.width
        height: 43
        text: "Logout Lounge"
        onClicked: root.frame.Button_logoutClick()
    }
}
