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
    // Laid out in the 320 wide scene and drawn at the window's zoom: the popup is sized in
    // window pixels, its strip and text scaled to it.
    readonly property real zoom: WindowZoom.factor
    x: 8 * zoom
    y: parent.height - height - 8 * zoom
    z: 2000
    width: parent.width - 16 * zoom
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    visible: opacity > 0
    opacity: message.length > 0 ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }

    background: Item {}

    // The body is a component of its own: the content is a deferred property, and an id inside
    // the object given to it would undo the deferral.
    component Body: Item {
        id: frame
        property string message
        signal dismissed()
        implicitHeight: (stripText.implicitHeight + 16) * WindowZoom.factor
        Rectangle {
            width: frame.width / WindowZoom.factor
            height: frame.height / WindowZoom.factor
            scale: WindowZoom.factor
            transformOrigin: Item.TopLeft
            radius: 8
            color: "#E0B3261E"
            Text {
                id: stripText
                objectName: "ErrorStripText"
                anchors { fill: parent; margins: 8 }
                text: frame.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                font.family: "Roboto"
                font.pixelSize: 13
                Accessible.role: Accessible.AlertMessage
                Accessible.name: frame.message
                TapHandler { onTapped: frame.dismissed() }
            }
        }
    }

    contentItem: Body {
        message: strip.message
        onDismissed: strip.message = ""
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
