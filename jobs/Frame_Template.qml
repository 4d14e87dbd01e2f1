// The push-the-button game.
import QtQuick
import QtQuick.Controls
import Starfreight
import Starfreight.Core

Rectangle {
    id: root
    required property TFrameTemplate frame
    objectName: "MainRectangle"
    anchors.fill: parent
    color: "white"

    Button {
        objectName: "Button1"
        anchors.centerIn: parent
        width: 105
        height: 36
        text: "Push The Button"
        onClicked: root.frame.Button1Click()
        FocusRing { shown: parent.visualFocus }
    }

    Item {
        objectName: "TopLayout"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 57
        CloseButton { onClicked: root.frame.CloseRectangleClick() }
    }
}
