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
    // Nothing of the lounge is drawn over the window's top bar.
    clip: true

    onWidthChanged: if (root.frame) root.frame.Set_viewport_size(root.width, root.height)
    onHeightChanged: if (root.frame) root.frame.Set_viewport_size(root.width, root.height)
    Component.onCompleted: root.frame.Set_viewport_size(root.width, root.height)

    readonly property string emojiFont: "Noto Color Emoji"
    // The part of the floor a player sees: below the logout bar, which covers the circles.
    readonly property real visibleTop: logout.y + logout.height

    Button {
        id: logout
        objectName: "Button_logout"
        x: 0
        y: 0
        // Above every circle, so that it can always be seen and pressed.
        z: 1
        width: root.frame.logoutWidth
        height: 43
        text: "Logout Lounge"
        font.family: "Roboto"
        onClicked: root.frame.Button_logoutClick()
        FocusRing { shown: logout.visualFocus }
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
        id: quickDraw
        objectName: "Emoji_quick_draw"
        signal clicked()
        x: root.frame.emojiQuickDrawPosition.x
        y: root.frame.emojiQuickDrawPosition.y
        width: 160
        height: 160
        radius: 80
        color: "#FF6495ED"
        opacity: 0.5
        visible: root.frame.emojiQuickDrawVisible
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: "Emoji"
        Accessible.focusable: true
        Accessible.onPressAction: quickDraw.clicked()
        onClicked: root.frame.Emoji_quick_drawClick()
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
            onClicked: quickDraw.clicked()
        }
        // Inside the circle's square, where the drawer's corner shows on the floor.
        FocusRing { x: 20; y: 15; width: 60; height: 60; anchors.fill: undefined; radius: 30; shown: quickDraw.activeFocus }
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

        // The drawer takes the clicks that fall between its senders, inside its circle only:
        // the corners of its square reach what lies below (the joystick, the floor).
        MouseArea {
            objectName: "Emoji_drawer_area"
            anchors.fill: parent
            containmentMask: QtObject {
                function contains(point: point): bool {
                    const r = 220
                    return (point.x - r) * (point.x - r) + (point.y - r) * (point.y - r) <= r * r
                }
            }
        }

        Repeater {
            model: [
                { name: "emoji1", text: "\u{1F44D}", x: 160, y: 16, spoken: "Send thumbs up" },
                { name: "emoji2", text: "\u{1F642}", x: 112, y: 40, spoken: "Send smile" },
                { name: "emoji3", text: "\u2764\uFE0F", x: 72, y: 64, spoken: "Send heart" },
                { name: "emoji4", text: "\u{1F680}", x: 40, y: 103, spoken: "Send rocket" }
            ]
            delegate: Text {
                id: sender
                required property var modelData
                required property int index
                signal clicked()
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
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: sender.modelData.spoken
                Accessible.focusable: true
                Accessible.onPressAction: sender.clicked()
                onClicked: root.frame.Send_emoji(sender.index)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sender.clicked()
                }
                FocusRing { radius: 8; shown: sender.activeFocus }
            }
        }
        Image {
            id: vexmoor
            objectName: "Image_vexmoor"
            signal clicked()
            x: 16
            y: 152
            width: 48
            height: 48
            fillMode: Image.PreserveAspectFit
            source: root.frame.vexmoorSource
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Send Vexmoor"
            Accessible.focusable: true
            Accessible.onPressAction: vexmoor.clicked()
            onClicked: root.frame.Send_emoji(4)
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: vexmoor.clicked()
            }
            FocusRing { radius: 8; shown: vexmoor.activeFocus }
        }
        Text {
            id: emojiReturn
            objectName: "emoji_return"
            signal clicked()
            x: 140
            y: 137
            width: 68
            height: 68
            text: "\u21A9"
            font.family: root.emojiFont
            font.pixelSize: 60
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Close emojis"
            Accessible.focusable: true
            Accessible.onPressAction: emojiReturn.clicked()
            onClicked: root.frame.emoji_returnClick()
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: emojiReturn.clicked()
            }
            FocusRing { radius: 8; shown: emojiReturn.activeFocus }
        }
    }

    // Players present whose circles are not drawn (the floor draws a bounded number): their
    // count, just below the logout bar, above the circles.
    Rectangle {
        id: notShown
        objectName: "Lounge_not_shown"
        x: 6
        y: root.visibleTop + 6
        z: 1
        width: notShownText.implicitWidth + 12
        height: notShownText.implicitHeight + 6
        radius: height / 2
        color: "#E6FFFFFF"
        border.color: "#FF1F4E79"
        border.width: 1
        visible: root.frame.notShownCount > 0
        Accessible.role: Accessible.StaticText
        Accessible.name: root.frame.notShownCount === 1
                         ? "1 more player in the lounge, not shown"
                         : root.frame.notShownCount + " more players in the lounge, not shown"
        Text {
            id: notShownText
            objectName: "Lounge_not_shown_text"
            anchors.centerIn: parent
            text: "+" + root.frame.notShownCount + " more"
            textFormat: Text.PlainText
            font.family: "Roboto"
            font.pixelSize: 12
            font.bold: true
            color: "#FF1F4E79"
        }
    }

    // Every player's circle, above every other control but the logout bar; the newest on top.
    // A name and a bubble go above their circle where the floor has room for them, else below
    // it, and keep inside the floor sideways.
    Repeater {
        objectName: "Avatars"
        model: root.frame.avatars
        // Each circle is a shared picture of its colour with a thin black rim.
        delegate: Image {
            id: circle
            required property TLoungeAvatar avatar
            objectName: circle.avatar.objectName
            x: circle.avatar.shownX
            y: circle.avatar.shownY
            width: 64
            height: 64
            sourceSize.width: 64
            sourceSize.height: 64
            source: circle.avatar.circleSource

            // Room above the circle for the name, and for the bubble and its callout.
            readonly property bool nameBelow: circle.y - 22 < root.visibleTop
            readonly property bool bubbleBelow: circle.y - 85 < root.visibleTop

            // A screen reader reads each circle as its player, and presses it as the mouse does.
            Accessible.role: Accessible.Button
            Accessible.name: circle.avatar.userName
            Accessible.onPressAction: circle.avatar.Click()
            MouseArea {
                anchors.fill: parent
                onClicked: circle.avatar.Click()
            }
            Text {
                id: nameLabel
                objectName: "NameLabel"
                // The painted name, centred in the label, stays on the floor.
                readonly property real inkWidth: Math.min(nameLabel.width, nameLabel.contentWidth)
                x: Math.max(-circle.x - (nameLabel.width - nameLabel.inkWidth) / 2,
                            Math.min(-24, root.width - circle.x - (nameLabel.width + nameLabel.inkWidth) / 2))
                y: circle.nameBelow ? circle.height + 2 : -22
                width: 100
                horizontalAlignment: Text.AlignHCenter
                text: circle.avatar.userName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: "Roboto"
                font.pixelSize: 10
                color: "black"
            }
            // The speech bubble, made when the player first says something.
            Loader {
                id: bubbleLoader
                readonly property real belowY: circle.height + (circle.nameBelow ? nameLabel.height + 2 : 0) + 10
                x: Math.max(-circle.x, Math.min(-35, root.width - circle.x - 120))
                y: Math.max(root.visibleTop - circle.y,
                            Math.min(circle.bubbleBelow ? bubbleLoader.belowY : -85, root.height - circle.y - 50))
                active: circle.avatar.bubbleVisible
                source: "LoungeBubble.qml"
                onLoaded: {
                    const bubble = bubbleLoader.item as LoungeBubble
                    bubble.avatar = circle.avatar
                    bubble.pointsUp = Qt.binding(() => circle.bubbleBelow)
                    // The callout keeps pointing where it would over a bubble not pushed aside.
                    bubble.calloutCentre = Qt.binding(() => 25 - bubbleLoader.x)
                }
            }
        }
    }
}
