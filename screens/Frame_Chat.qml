// The global chat.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: root
    required property QtObject frame
    anchors.fill: parent
    color: "white"

    Rectangle {
        id: top
        objectName: "TopRectangle"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 49
        color: "#3BB3FE"
        Label {
            objectName: "Label1"
            anchors.centerIn: parent
            text: "Global chat"
            color: "white"
            font.family: "Roboto"
            font.pointSize: 14
        }
    }
    ListView {
        objectName: "Memo_chat"
        anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: parent.bottom
                  leftMargin: 5; rightMargin: 5; topMargin: 10; bottomMargin: 60 }
        clip: true
        model: root.frame.memoLines
        delegate: Text {
            required property string modelData
            width: ListView.view.width
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: "Roboto"
            font.pixelSize: 13
        }
    }
}
