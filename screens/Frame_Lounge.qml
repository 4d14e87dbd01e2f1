// The shared lounge: the floor, the logout button, the joystick, the emoji drawer and every
// player's circle with its name and speech bubble.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Starfreight
import Starfreight.Core

Rectangle {
    id: root
    required property TFrameLounge frame
    objectName: "Viewport2D"
    anchors.fill: parent
    color: "#FF87CEFA"

    onWidthChanged: if (root.frame) root.frame.Set_viewport_size(root.width, root.height)
    onHeightChanged: if (root.frame) root.frame.Set_viewport_size(root.width, root.height)
    Component.onCompleted: root.frame.Set_viewport_size(root.width, root.height)

    readonly property string emojiFont: "Noto Color Emoji"

    Button {
        objectName: "Button_logout"
        x: 0
        y: 0
        width: root.frame.logoutWidth
        height: 43
        text: "Logout Lounge"
        font.family: "Roboto"
        onClicked: root.frame.Button_logoutClick()
    }

    Item {
        objectName: "JoyStickRectangle"
        anchors { left: parent.left; bottom: parent.bottom }
        width: 320
        height: 200
        Item {
            objectName: "JoystickLayout"
            anchors { left: parent.left; bottom: parent.bottom; leftMargin: 20; bottomMargin: 20 }
            width: 180
            height: 180
            Frame_Joystick {
                anchors.fill: parent
                frame: root.frame.joystick
            }
        }
    }

    // The closed drawer's handle.
    Rectangle {
        objectName: "Emoji_quick_draw"
        x: root.frame.emojiQuickDrawPosition.x
        y: root.frame.emojiQuickDrawPosition.y
        width: 160
        height: 160
        radius: 80
        color: "#FF6495ED"
        opacity: 0.5
        visible: root.frame.emojiQuickDrawVisible
        Text {
            objectName: "Emoji_single_smiley"
            x: 20
            y: 15
            width: 60
            height: 60
            opacity: 0.5
            text: "\u{1F642}"
            font.family: root.emojiFont
            font.pixelSize: 48
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.frame.Emoji_quick_drawClick()
        }
    }

    // The open drawer.
    Rectangle {
        objectName: "Emoji_drawer"
        x: root.frame.emojiDrawerPosition.x
        y: root.frame.emojiDrawerPosition.y
        width: 440
        height: 440
        radius: 220
        color: "#FF6495ED"
        visible: root.frame.emojiDrawerVisible

        // The drawer takes the clicks that fall between its senders.
        MouseArea { anchors.fill: parent }

        Repeater {
            model: [
                { name: "emoji1", text: "\u{1F44D}", x: 160, y: 16 },
                { name: "emoji2", text: "\u{1F642}", x: 112, y: 40 },
                { name: "emoji3", text: "\u2764\uFE0F", x: 72, y: 64 },
                { name: "emoji4", text: "\u{1F680}", x: 40, y: 103 }
            ]
            delegate: Text {
                id: sender
                required property var modelData
                required property int index
                objectName: sender.modelData.name
                x: sender.modelData.x
                y: sender.modelData.y
                width: 48
                height: 48
                text: sender.modelData.text
                font.family: root.emojiFont
                font.pixelSize: 40
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.frame.Send_emoji(sender.index)
                }
            }
        }
        Image {
            objectName: "Image_vexmoor"
            x: 16
            y: 152
            width: 48
            height: 48
            fillMode: Image.PreserveAspectFit
            source: root.frame.vexmoorSource
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.frame.Send_emoji(4)
            }
        }
        Text {
            objectName: "emoji_return"
            x: 140
            y: 137
            width: 68
            height: 68
            text: "\u21A9"
            font.family: root.emojiFont
            font.pixelSize: 60
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.frame.emoji_returnClick()
            }
        }
    }

    // Every player's circle, above every other control; the newest on top.
    Repeater {
        objectName: "Avatars"
        model: root.frame.avatars
        delegate: Rectangle {
            id: circle
            required property TLoungeAvatar avatar
            objectName: circle.avatar.objectName
            x: circle.avatar.x
            y: circle.avatar.y
            width: 64
            height: 64
            radius: 32
            color: circle.avatar.fillColor
            border.color: "black"
            border.width: 1
            // Other players' circles glide to each reported position over a few frames.
            Behavior on x { enabled: !circle.avatar.own; NumberAnimation { duration: 100 } }
            Behavior on y { enabled: !circle.avatar.own; NumberAnimation { duration: 100 } }

            MouseArea {
                anchors.fill: parent
                onClicked: circle.avatar.Click()
            }
            Text {
                objectName: "NameLabel"
                x: -24
                y: -22
                width: 100
                horizontalAlignment: Text.AlignHCenter
                text: circle.avatar.userName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: "Roboto"
                font.pixelSize: 10
                color: "black"
            }
            Item {
                objectName: "BubbleRectangle"
                x: -35
                y: -85
                width: 120
                height: 50
                opacity: 0.5
                visible: circle.avatar.bubbleVisible
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "white"
                }
                // The callout: a triangle 23 wide and 10 long under the bubble's middle.
                Item {
                    objectName: "CalloutRectangle"
                    x: 60 - 11.5
                    y: 50
                    width: 23
                    height: 10
                    clip: true
                    Rectangle {
                        width: 23 / Math.SQRT2
                        height: width
                        x: (23 - width) / 2
                        y: -height / 2
                        color: "white"
                        transform: [
                            Rotation { origin.x: 23 / Math.SQRT2 / 2; origin.y: 23 / Math.SQRT2 / 2; angle: 45 },
                            Scale { origin.y: 0; yScale: 10 / 11.5 }
                        ]
                    }
                }
                Text {
                    objectName: "Content"
                    anchors { fill: parent; margins: 5 }
                    text: circle.avatar.bubbleText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: "Roboto"
                    font.pixelSize: circle.avatar.bubbleFontSize
                    elide: Text.ElideRight
                }
            }
        }
    }
}
