// The standard modal message box: dims the window, shows the text and an OK button.
import QtQuick
import QtQuick.Controls
import Starfreight.Core

Rectangle {
    id: root
    anchors.fill: parent
    visible: MessageBox.visible
    color: "#66000000"
    z: 1000

    MouseArea { anchors.fill: parent; hoverEnabled: true } // modal: nothing behind takes input

    Rectangle {
        id: panel
        objectName: "MessageBoxPanel"
        width: 260
        height: body.implicitHeight + 90
        anchors.centerIn: parent
        radius: 12
        color: "white"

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
            objectName: "MessageBoxOk"
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 14 }
            width: 96
            text: "OK"
            font.family: "Roboto"
            onClicked: MessageBox.Close()
        }
    }
    Shadow { anchors.fill: panel; source: panel; z: -1 }
}
