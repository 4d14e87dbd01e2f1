// The in-window error report: a red strip at the bottom that shows the latest error for a few
// seconds without blocking play.
import QtQuick
import Starfreight.Core

Rectangle {
    id: strip
    objectName: "ErrorStrip"
    property string message: ""
    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
    height: label.implicitHeight + 16
    radius: 8
    color: "#E0B3261E"
    opacity: message.length > 0 ? 1 : 0
    visible: opacity > 0
    z: 2000
    Behavior on opacity { NumberAnimation { duration: 200 } }

    Text {
        id: label
        anchors { fill: parent; margins: 8 }
        text: strip.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "white"
        font.family: "Roboto"
        font.pixelSize: 13
    }
    MouseArea { anchors.fill: parent; onClicked: strip.message = "" }
    Timer { id: hideTimer; interval: 5000; onTriggered: strip.message = "" }
    Connections {
        target: ErrorReport
        function onReported(message) {
            if (message.length === 0)
                return
            strip.message = message
            hideTimer.restart()
        }
    }
}
