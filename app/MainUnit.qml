// The main window: home screen, top bar, the two swipe drawers and the hosts of every screen.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Starfreight.Core

ApplicationWindow {
    id: window
    objectName: "MainForm"
    title: "Starfreight"
    // The window is the scene's 320 by 600 at the player's zoom, and of no other size.
    readonly property real zoom: WindowZoom.factor
    width: 320 * WindowZoom.factor
    height: 600 * WindowZoom.factor
    minimumWidth: width
    minimumHeight: height
    maximumWidth: width
    maximumHeight: height
    // A new zoom frees the size before it sets it (a window manager keeps the old bounds).
    onZoomChanged: {
        minimumWidth = 0
        minimumHeight = 0
        maximumWidth = 16777215
        maximumHeight = 16777215
        width = 320 * zoom
        height = 600 * zoom
        minimumWidth = width
        maximumWidth = width
        minimumHeight = height
        maximumHeight = height
    }
    flags: Qt.Window | Qt.MSWindowsFixedSizeDialogHint
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2
    visible: true
    color: "white"
    font.family: "Roboto"

    onWidthChanged: MainForm.FormResize(scene.width, scene.height)
    onClosing: MainForm.FormDestroy()
    Component.onCompleted: MainForm.FormShow()

    // Every screen is laid out on this 320 by 600 scene, scaled as a whole (drawn as vectors
    // at the zoom, so it stays sharp; input maps back through the scale). The popups (drawers
    // and boxes) live in the window's own unscaled layer: each is sized in window pixels and
    // scales its content alike, so that a drawer slides in from the window's real edge and
    // follows the finger at its own speed.
    Item {
        id: scene
        objectName: "ZoomScene"
        width: 320
        height: 600
        scale: window.zoom
        transformOrigin: Item.TopLeft
    }

    Shortcut { sequences: ["Ctrl+=", "Ctrl++", "Ctrl+Shift+="]; onActivated: WindowZoom.Zoom_in() }
    Shortcut { sequence: "Ctrl+-"; onActivated: WindowZoom.Zoom_out() }
    Shortcut { sequence: "Ctrl+0"; onActivated: WindowZoom.Zoom_reset() }

    Item {
        id: homeLayout
        objectName: "HomeLayout"
        parent: scene
        anchors.fill: parent
        visible: MainForm.homeLayoutVisible

        Rectangle {
            id: activityRectangle
            objectName: "ActivityRectangle"
            anchors { left: parent.left; right: parent.right; top: topRectangle.bottom; bottom: parent.bottom }
            color: "white"
            visible: MainForm.activityRectangleVisible
            FrameHost { frame: MainForm.frameLounge; view: "../screens/Frame_Lounge.qml" }
        }

        Rectangle {
            id: mainRectangle
            objectName: "MainRectangle"
            anchors { left: parent.left; right: parent.right; top: topRectangle.bottom; bottom: parent.bottom }
            color: "white"
            visible: MainForm.mainRectangleVisible

            Item {
                id: layout1
                objectName: "Layout1"
                width: 164
                height: 90
                anchors.centerIn: parent
                Button {
                    objectName: "Button_act_lounge"
                    anchors.fill: parent
                    text: "Lounge"
                    onClicked: MainForm.Button_act_loungeClick()
                    FocusRing { shown: parent.visualFocus }
                }
            }

            TextArea {
                id: memo1
                objectName: "Memo1"
                y: 63
                width: 320
                height: 90
                readOnly: true
                enabled: false
                Accessible.name: memo1.text
                background: null
                horizontalAlignment: TextEdit.AlignHCenter
                textFormat: TextEdit.PlainText
                color: "#FF333333"
                font.pixelSize: 14
                text: "web3 login with your wallet, then\n\n>>> swipe right for jobs\nswipe left for global chat <<< "
            }
        }

        Rectangle {
            id: topRectangle
            objectName: "TopRectangle"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 49
            color: "#3BB3FE"

            Label {
                objectName: "MainCreditsLabel"
                anchors { left: parent.left; right: connectionIndicator.left; top: parent.top; bottom: parent.bottom; leftMargin: 10; rightMargin: 6 }
                verticalAlignment: Text.AlignVCenter
                text: MainForm.mainCreditsText
                textFormat: Text.PlainText
                // Dark on the light blue: white on it reads at only 2.4:1.
                color: "#FF111422"
                font.family: "Roboto"
                font.pixelSize: 14
                elide: Text.ElideRight
            }
            // "+N credits" just below the balance after a rise; it fades when the receipt ends.
            Rectangle {
                id: creditReceipt
                objectName: "CreditReceipt"
                property string shownText: ""
                anchors { left: parent.left; top: parent.bottom; leftMargin: 8; topMargin: 4 }
                width: receiptText.implicitWidth + 16
                height: 24
                radius: 12
                z: 10
                color: "#FFE3F6E8"
                border.color: "#FF1E7B34"
                border.width: 1
                opacity: MainForm.creditReceiptText !== "" ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 400 } }
                Connections {
                    target: MainForm
                    function onCreditReceiptChanged() {
                        if (MainForm.creditReceiptText !== "")
                            creditReceipt.shownText = MainForm.creditReceiptText
                    }
                }
                Text {
                    id: receiptText
                    objectName: "CreditReceiptText"
                    anchors.centerIn: parent
                    text: creditReceipt.shownText
                    textFormat: Text.PlainText
                    color: "#FF14521F"
                    font.family: "Roboto"
                    font.pixelSize: 13
                    font.bold: true
                }
            }
            ConnectionIndicator {
                id: connectionIndicator
                anchors { right: profileSpeedButton.left; verticalCenter: parent.verticalCenter }
            }
            ToolButton {
                id: profileSpeedButton
                objectName: "ProfileSpeedButton"
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                width: 80
                flat: true
                text: "Profile"
                background: Rectangle { color: profileSpeedButton.down ? "#2A9FE8" : "transparent" }
                contentItem: Text {
                    text: profileSpeedButton.text
                    color: "#FF111422"
                    font.family: "Roboto"
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                onClicked: MainForm.ProfileSpeedButtonClick()
                FocusRing { shown: profileSpeedButton.visualFocus }
            }
        }
    }

    // Chat messages that arrived while the chat drawer was closed: a tab on the right edge,
    // where the drawer comes from. Opening the drawer clears it.
    Rectangle {
        id: chatUnread
        objectName: "ChatUnreadBadge"
        readonly property int count: MainForm.frameChat ? MainForm.frameChat.unreadCount : 0
        x: window.width - width + radius
        y: window.height / 2 - height / 2
        width: unreadText.implicitWidth + 16 + radius
        height: 28
        radius: 14
        color: "#FFB3261E"
        visible: count > 0 && !MainForm.chatDrawerOpen && MainForm.homeLayoutVisible
        Text {
            id: unreadText
            objectName: "ChatUnreadText"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            text: chatUnread.count > 99 ? "99+" : String(chatUnread.count)
            color: "white"
            font.family: "Roboto"
            font.pixelSize: 14
            font.bold: true
        }
    }

    // The profile screen covers the whole window.
    Item {
        parent: scene
        anchors.fill: parent
        visible: MainForm.frameProfile !== null && MainForm.frameProfile.visible
        FrameHost { frame: MainForm.frameProfile; view: "../screens/Frame_Profile.qml" }
    }

    Drawer {
        id: jobsDrawer
        objectName: "MultiView_jobs"
        edge: Qt.LeftEdge
        // Over the lounge the edge strip ends where the joystick's ring begins (20 from the
        // edge): a drag that starts on the ring is the joystick's.
        dragMargin: (MainForm.activityRectangleVisible ? 20 : 50) * window.zoom
        // While a mini-game runs, every drag on the board belongs to the game: the drawer does
        // not slide under the player's finger.
        interactive: !(MainForm.frameJobs && MainForm.frameJobs.gameLayoutVisible)
        width: MainForm.multiViewJobsWidth * window.zoom
        height: scene.height * window.zoom
        padding: 0
        background: Rectangle { color: "white" }
        onOpened: MainForm.MultiView_jobsShown()
        onClosed: if (MainForm.jobsDrawerOpen) MainForm.MultiView_jobsHidden()

        // The board is laid out in the scene's units and drawn at the zoom.
        Rectangle {
            objectName: "ContractMainRectangle"
            width: parent.width / window.zoom
            height: parent.height / window.zoom
            scale: window.zoom
            transformOrigin: Item.TopLeft
            color: "white"
            FrameHost { frame: MainForm.frameJobs; view: "../jobs/Frame_Jobs.qml" }
        }
    }

    Drawer {
        id: chatDrawer
        objectName: "MultiView_chat"
        edge: Qt.RightEdge
        dragMargin: 50 * window.zoom
        width: MainForm.multiViewChatWidth * window.zoom
        height: scene.height * window.zoom
        padding: 0
        background: Rectangle { color: "white" }
        onOpened: MainForm.MultiView_chatShown()
        onClosed: if (MainForm.chatDrawerOpen) MainForm.MultiView_chatHidden()

        Rectangle {
            objectName: "ChatMainRectangle"
            width: parent.width / window.zoom
            height: parent.height / window.zoom
            scale: window.zoom
            transformOrigin: Item.TopLeft
            color: "white"
            FrameHost { frame: MainForm.frameChat; view: "../screens/Frame_Chat.qml" }
        }
    }

    Connections {
        target: MainForm
        function onChanged() {
            if (!MainForm.jobsDrawerOpen && jobsDrawer.opened)
                jobsDrawer.close()
            if (!MainForm.chatDrawerOpen && chatDrawer.opened)
                chatDrawer.close()
        }
    }

    Item {
        id: dialogsLayout
        objectName: "DialogsLayout"
        parent: scene
        anchors.fill: parent
        visible: MainForm.dialogsLayoutVisible
        z: 500
        FrameHost { frame: MainForm.frameDialogs; view: "Frame_Dialogs.qml" }
    }

    TKeyboardPlay {
        window: window
        onOpenJobsDrawer: jobsDrawer.open()
        onOpenChatDrawer: chatDrawer.open()
    }

    // Above the drawers: the modal box and the error strip are popups stacked over them.
    MessageBoxView {}
    ErrorStrip {}

    // For keyboards and screen readers: Enter and Space click the focused control, and the
    // announcements have an item to be read from.
    KeyActivation { window: window }
    LiveRegion {}
}
