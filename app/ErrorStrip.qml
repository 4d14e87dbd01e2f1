// The in-window error report: a red strip at the bottom that shows the latest error for a few
// seconds without blocking play. A tap dismisses it at once.
//
// A non-modal popup stacked above every other one (the drawers and the message box are
// popups): it is drawn and tapped over them, while a press anywhere else passes through to
// whatever lies below.
import QtQuick
import QtQuick.Controls
import Starfreight.Core

Popup {
    id: strip
    objectName: "ErrorStrip"
    property string message: ""
    parent: Overlay.overlay
    x: 8
    y: parent.height - height - 8
    z: 2000
    width: parent.width - 16
    padding: 8
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    visible: opacity > 0
    opacity: message.length > 0 ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }

    background: Rectangle { radius: 8; color: "#E0B3261E" }

    contentItem: Text {
        objectName: "ErrorStripText"
        text: strip.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "white"
        font.family: "Roboto"
        font.pixelSize: 13
        Accessible.role: Accessible.AlertMessage
        Accessible.name: strip.message
        TapHandler { onTapped: strip.message = "" }
    }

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
