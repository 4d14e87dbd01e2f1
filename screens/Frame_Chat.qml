// The global chat: the log, and the input row with "Send".
import QtQuick
import QtQuick.Controls
import Starfreight
import Starfreight.Core

Rectangle {
    id: root
    required property TFrameChat frame
    anchors.fill: parent
    color: "white"

    // A right swipe over the title bar or the log closes the drawer (sensitivity 80).
    component SwipeRight: DragHandler {
        id: swipe
        signal swiped()
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        onActiveChanged: if (!swipe.active && swipe.translation.x > 80
                                 && Math.abs(swipe.translation.y) < swipe.translation.x)
                             swipe.swiped()
    }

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
            color: "#FF111422"
            font.family: "Roboto"
            font.pixelSize: 14
        }
        SwipeRight { onSwiped: root.frame.CloseChatFrameActionExecute() }
    }
    Rectangle {
        id: mainRectangle
        objectName: "MainRectangle"
        anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: bottom.top }
        color: "white"
        SwipeRight { onSwiped: root.frame.CloseChatFrameActionExecute() }

        ListView {
            id: memo
            objectName: "Memo_chat"
            anchors { fill: parent; leftMargin: 5; rightMargin: 5; topMargin: 10; bottomMargin: 10 }
            clip: true
            interactive: contentHeight > height
            // A closed drawer's log takes no delegate work: the rows are bound while it shows.
            model: root.visible ? root.frame.lines : null
            onCountChanged: positionViewAtEnd()
            delegate: Text {
                id: entry
                required property string line
                // The line names the player: it stands out on a warm band, in bold.
                required property bool mentioned
                objectName: "ChatLine"
                width: ListView.view.width
                text: entry.line
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: "Roboto"
                font.pixelSize: 13
                font.bold: entry.mentioned
                color: "#FF111111"
                Rectangle {
                    objectName: "ChatLineHighlight"
                    anchors { fill: parent; leftMargin: -3; rightMargin: -3 }
                    z: -1
                    radius: 3
                    color: "#FFFFE8A3"
                    border.color: "#FFE0A800"
                    border.width: 1
                    visible: entry.mentioned
                }
            }
        }
    }
    Rectangle {
        id: bottom
        objectName: "BottomRectangle"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                  bottomMargin: MainForm.chatBottomMargin }
        height: 50
        color: "white"
        border.width: 0.4
        border.color: "#FFB0B0B0"

        TextField {
            objectName: "ChatMessage"
            anchors { left: parent.left; right: sendButton.left; top: parent.top; bottom: parent.bottom
                      margins: 1 }
            horizontalAlignment: TextInput.AlignHCenter
            placeholderText: "Type your message here..."
            // Grey, yet dark enough to read on white (6:1).
            placeholderTextColor: "#FF5F6368"
            font.family: "Roboto"
            background: null
            text: root.frame.chatMessageText
            onTextEdited: root.frame.chatMessageText = text
            Keys.onReleased: (event) => root.frame.ChatMessageKeyUp(event.key)
            onPressed: root.frame.ChatMessageMouseDown()
            Accessible.name: "Chat message"
        }
        ToolButton {
            id: sendButton
            objectName: "SpeedButton1"
            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
            width: 48
            flat: true
            text: "Send"
            background: Rectangle { color: sendButton.down ? "#FFE0E0E0" : "transparent" }
            // A deep shade of the game's blue: the light one reads at only 2.3:1 on white.
            contentItem: Column {
                spacing: 0
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "▶"
                    color: "#FF0F5E9C"
                    font.pixelSize: 20
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: sendButton.text
                    color: "#FF0F5E9C"
                    font.family: "Roboto"
                    font.pixelSize: 11
                }
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            onClicked: root.frame.SpeedButton1Click()
            FocusRing { shown: sendButton.visualFocus }
        }
    }
}
