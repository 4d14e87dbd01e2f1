// The in-window dialog: title, one-line edit and "Save".
import QtQuick
import QtQuick.Controls
import Starfreight.Core

Item {
    id: root
    required property TFrameDialogs frame
    anchors.fill: parent

    Rectangle {
        objectName: "BackgroundRectangle"
        anchors.fill: parent
        color: "transparent"
        MouseArea { anchors.fill: parent } // the dialog is modal over the window

        Rectangle {
            id: inputQueryRectangle
            objectName: "InputQueryRectangle"
            width: 214
            height: 134
            anchors.centerIn: parent
            color: "#0ABDE3"
            radius: 12
            visible: root.frame.inputQueryVisible

            Text {
                objectName: "InputQueryTitleText"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 41
                text: root.frame.inputQueryTitleText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: "Roboto"
                font.pixelSize: 14
                elide: Text.ElideRight
            }
            TextField {
                objectName: "InputQueryBodyEdit"
                width: 165
                height: 25
                anchors.centerIn: parent
                padding: 2
                text: root.frame.inputQueryBodyEdit
                onTextEdited: root.frame.inputQueryBodyEdit = text
                Accessible.name: root.frame.inputQueryTitleText
                font.family: "Roboto"
                selectByMouse: true
            }
            Button {
                objectName: "InputQuerySaveButton"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 38
                flat: true
                text: "💾 Save"
                font.family: "Roboto"
                font.pixelSize: 16
                onClicked: root.frame.InputQuerySaveButtonClick()
                Accessible.name: "Save"
                FocusRing { shown: parent.visualFocus }
            }
        }
        Shadow {
            anchors.fill: inputQueryRectangle
            source: inputQueryRectangle
            visible: inputQueryRectangle.visible
            z: -1
        }
    }
}
