// The standard modal message box: dims the window, shows the text and an OK button.
//
// It is a popup of its own, stacked above every other popup: the swipe drawers are modal
// popups too, and a plain item in the overlay layer would sit behind their input blocking,
// so a box shown over an open drawer (a mini-game won inside the job board) could never be
// closed. The popup holds the keyboard focus while it is open: Return, Enter or Space on the
// focused OK close it, and so does Escape, always through the same continuation.
import QtQuick
import QtQuick.Controls
import Starfreight.Core

Popup {
    id: root
    objectName: "MessageBox"
    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    z: 1000
    // Sized in window pixels at the window's zoom; the panel and the body draw their 260 wide
    // layout scaled to it.
    width: 260 * WindowZoom.factor
    padding: 0
    modal: true
    dim: true
    focus: true
    // Only the OK (or a key) closes the box: a press outside must not drop the continuation.
    closePolicy: Popup.NoAutoClose
    visible: MessageBox.visible

    Overlay.modal: Rectangle { color: "#66000000" }

    // The panel and the body are components of their own: a popup's background and content are
    // deferred properties, and an id inside the object given to them would undo the deferral.
    component Panel: Item {
        id: frame
        Item {
            width: frame.width / WindowZoom.factor
            height: frame.height / WindowZoom.factor
            scale: WindowZoom.factor
            transformOrigin: Item.TopLeft
            Rectangle {
                id: panel
                objectName: "MessageBoxPanel"
                anchors.fill: parent
                radius: 12
                color: "white"
            }
            Shadow { anchors.fill: panel; source: panel; z: -1 }
        }
    }

    component Body: Item {
        id: content
        required property Popup box
        implicitHeight: (body.implicitHeight + 90) * WindowZoom.factor

        Item {
            id: page
            width: content.width / WindowZoom.factor
            height: content.height / WindowZoom.factor
            scale: WindowZoom.factor
            transformOrigin: Item.TopLeft

            Text {
                id: body
                objectName: "MessageBoxText"
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 18 }
                text: MessageBox.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: "Roboto"
                font.pixelSize: 16
                color: "#FF111422"
            }
            Button {
                id: ok
                objectName: "MessageBoxOk"
                anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 14 }
                width: 96
                text: "OK"
                font.family: "Roboto"
                focus: true
                onClicked: MessageBox.Close()
                FocusRing { shown: ok.visualFocus }
                Keys.onReturnPressed: MessageBox.Close()
                Keys.onEnterPressed: MessageBox.Close()
            }
        }
        Keys.onEscapePressed: MessageBox.Close()

        // A box that follows another keeps the focus on its OK.
        Connections {
            target: content.box
            function onOpened() { ok.forceActiveFocus() }
        }
        Connections {
            target: MessageBox
            function onChanged() {
                if (MessageBox.visible)
                    ok.forceActiveFocus()
            }
        }
    }

    background: Panel {}
    contentItem: Body { box: root }
}
