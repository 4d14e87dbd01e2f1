// The job board.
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
            objectName: "Label_frame"
            anchors.fill: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "Job list"
            color: "white"
            font.family: "Roboto"
            font.pointSize: 14
        }
    }
}
