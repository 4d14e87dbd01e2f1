// The profile screen.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: root
    required property QtObject frame
    anchors.fill: parent
    color: "white"

    Rectangle {
        objectName: "TopRectangle"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 49
        color: "#3BB3FE"
        Label {
            objectName: "Label1"
            anchors.centerIn: parent
            text: "Profile"
            color: "white"
            font.family: "Roboto"
            font.pointSize: 14
        }
        ToolButton {
            id: backButton
            objectName: "SpeedButton1"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 49
            flat: true
            background: Rectangle { color: backButton.down ? "#2A9FE8" : "transparent" }
            contentItem: Text {
                text: "←"
                color: "white"
                font.pointSize: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: root.frame.SpeedButton1Click()
        }
    }
}
