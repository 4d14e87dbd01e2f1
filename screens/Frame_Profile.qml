// The profile screen: the sign-in offer, the waiting overlay, and the signed-in profile with
// the rename panel.
import QtQuick
import QtQuick.Controls
import Starfreight
import Starfreight.Core

Rectangle {
    id: root
    required property TFrameProfile frame
    anchors.fill: parent
    color: "white"

    // A rounded button whose fill fades while the pointer is over it, with a shadow below.
    component ProfileButton: Item {
        id: button
        property alias objectNameOfFace: face.objectName
        property alias text: caption.text
        property color normalColor: "#FF3C3C3D"
        // A deep shade of the game's blue, dark enough for the light caption.
        property color hoverColor: "#FF0F5E9C"
        signal clicked()
        height: 45
        Shadow {
            anchors.fill: face
            source: face
            z: -1
            // A faded face lets no shadow through.
            visible: button.enabled
        }
        HoverRectangle {
            id: face
            anchors.fill: parent
            radius: 17
            // A disabled button's face is drawn faded; its caption then turns dark so that it
            // still reads on the paler face.
            opacity: button.enabled ? 1 : 0.6
            normalColor: button.normalColor
            hoverColor: button.hoverColor
            enabled: button.enabled
            onClicked: button.clicked()
            Accessible.name: caption.text
        }
        Text {
            id: caption
            anchors.centerIn: face
            color: button.enabled ? "#FFEAE3E3" : "#FF111422"
            font.family: "Roboto"
            font.pixelSize: 18
        }
    }

    // A row of the profile: a grey rounded box with a blue header bar and a value below.
    component ProfileRow: Rectangle {
        id: row
        property alias caption: header.text
        property alias value: valueLabel.text
        property alias valueName: valueLabel.objectName
        property alias captionName: header.objectName
        property bool wrap: true
        // How a value too long for one line is cut when it does not wrap.
        property int elideMode: Text.ElideMiddle
        anchors { left: parent.left; right: parent.right; leftMargin: 15; rightMargin: 15 }
        height: 60
        radius: 10
        color: "#FFE7E5E5"
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 25
            radius: 10
            color: "#FF3BB3FE"
            Text {
                id: header
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                // Dark on the light blue: white on it reads at only 2.3:1.
                color: "#FF111422"
                font.family: "Roboto"
                font.pixelSize: 11
            }
        }
        Label {
            id: valueLabel
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom
                      topMargin: 25; leftMargin: 10; rightMargin: 10 }
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            wrapMode: row.wrap ? Text.Wrap : Text.NoWrap
            elide: row.wrap ? Text.ElideNone : row.elideMode
            color: "#FF111422"
            font.family: "Roboto"
            font.pixelSize: 12
        }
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
            text: "Profile"
            color: "#FF111422"
            font.family: "Roboto"
            font.pixelSize: 14
        }
        ToolButton {
            id: backButton
            objectName: "SpeedButton1"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 49
            flat: true
            Accessible.name: "Back"
            background: Rectangle { color: backButton.down ? "#2A9FE8" : "transparent" }
            contentItem: Text {
                text: "←"
                color: "#FF111422"
                font.pixelSize: 36
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            onClicked: root.frame.SpeedButton1Click()
            FocusRing { shown: backButton.visualFocus }
        }
    }

    // ---- Signed in ---------------------------------------------------------------------------
    Rectangle {
        objectName: "LoggedInMainRectangle"
        anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: parent.bottom }
        color: "white"
        visible: root.frame.signedIn

        Item {
            objectName: "ProfileRectangle"
            anchors.fill: parent
            enabled: root.frame.profileRectangleEnabled
            opacity: enabled ? 1 : 0.6

            Column {
                anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 20 }

                Item {
                    objectName: "UserPictureLayout"
                    width: parent.width
                    height: 75
                    Rectangle {
                        objectName: "LogoTextRectangle"
                        anchors.centerIn: parent
                        width: 65
                        height: 65
                        radius: 10
                        // A deep blue, dark enough for the white letter (5:1).
                        color: "#FF1A6BC9"
                        Text {
                            objectName: "LogoText"
                            anchors.centerIn: parent
                            text: root.frame.logoText
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: "Roboto"
                            font.pixelSize: 72
                        }
                    }
                }
                Item { width: 1; height: 20 }
                ProfileRow {
                    objectName: "UsernameBGRectangle"
                    caption: "Username"
                    captionName: "UsernameCaption"
                    valueName: "UsernameLabel"
                    value: root.frame.usernameLabelText
                    // A name of any length keeps to its one line; its end gives way.
                    wrap: false
                    elideMode: Text.ElideRight
                }
                ProfileRow {
                    objectName: "WalletBGRectangle"
                    caption: "Wallet"
                    captionName: "WalletCaption"
                    valueName: "WalletAddressLabel"
                    value: root.frame.walletAddressLabelText
                    wrap: false
                }
                ProfileRow {
                    objectName: "CreditBGRectangle"
                    caption: "Credit"
                    captionName: "CreditCaption"
                    valueName: "CreditLabel"
                    value: root.frame.creditLabelText
                    wrap: false
                }
                Item { width: 1; height: 30 }
                Item {
                    width: parent.width
                    height: 45
                    ProfileButton {
                        objectName: "EditProfileButton"
                        anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                        text: "✎ Edit Profile"
                        normalColor: "#FF3C3C3D"
                        onClicked: root.frame.EditProfileButtonClick()
                    }
                }
            }

            // What this run has paid: one row per credit rise, newest at the bottom.
            Text {
                id: paymentsTitle
                objectName: "PaymentsTitle"
                anchors { left: parent.left; right: parent.right; bottom: paymentList.top; leftMargin: 15; bottomMargin: 2 }
                visible: paymentList.count > 0
                text: "Payments this session"
                color: "#FF111422"
                font.family: "Roboto"
                font.pixelSize: 13
                font.bold: true
            }
            ListView {
                id: paymentList
                objectName: "PaymentList"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 15; rightMargin: 15; bottomMargin: 8 }
                height: Math.min(contentHeight, 4 * 22)
                clip: true
                model: root.frame.payments
                onCountChanged: positionViewAtEnd()
                delegate: Item {
                    id: payment
                    required property var modelData
                    objectName: "PaymentRow"
                    readonly property string job: payment.modelData.job
                    readonly property string amount: payment.modelData.amount
                    readonly property string time: payment.modelData.time
                    width: ListView.view.width
                    height: 22
                    Text {
                        anchors { left: parent.left; right: paymentAmount.left; verticalCenter: parent.verticalCenter; rightMargin: 6 }
                        text: payment.job
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "#FF111422"
                        font.family: "Roboto"
                        font.pixelSize: 13
                    }
                    Text {
                        id: paymentAmount
                        anchors { right: paymentTime.left; verticalCenter: parent.verticalCenter; rightMargin: 10 }
                        text: payment.amount
                        color: "#FF14521F"
                        font.family: "Roboto"
                        font.pixelSize: 13
                        font.bold: true
                    }
                    Text {
                        id: paymentTime
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        text: payment.time
                        color: "#FF3C3C3D"
                        font.family: "Roboto"
                        font.pixelSize: 13
                    }
                }
            }
        }

        Shadow {
            anchors.fill: editPanel
            source: editPanel
            visible: editPanel.visible
        }
        Rectangle {
            id: editPanel
            objectName: "EditProfileRectangle"
            anchors.centerIn: parent
            width: 247
            height: 139
            radius: 15
            color: "#FF3BB3FE"
            visible: root.frame.editProfileRectangleVisible
            // Opened, the panel hands the keyboard to the edit with the whole name selected,
            // so that typing replaces it and the arrow keys keep it.
            onVisibleChanged: if (editPanel.visible) {
                usernameEdit.forceActiveFocus()
                usernameEdit.selectAll()
            }

            TextField {
                id: usernameEdit
                objectName: "UsernameEdit"
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                height: 32
                background: null
                // Dark on the panel's light blue, as on the bars.
                color: "#FF111422"
                // The selected name stays readable on the panel's blue.
                selectionColor: "#FF0F5E9C"
                selectedTextColor: "white"
                placeholderText: "Username"
                placeholderTextColor: "#FF1F2D4A"
                horizontalAlignment: TextInput.AlignHCenter
                font.family: "Roboto"
                font.pixelSize: 14
                // A long name scrolls inside the edit instead of running past the panel.
                clip: true
                text: root.frame.usernameEditText
                onTextEdited: root.frame.usernameEditText = text
                onAccepted: root.frame.SaveSpeedButtonClick()
                Keys.onEscapePressed: root.frame.CancelSpeedButtonClick()
                Accessible.name: "Username"
            }
            ToolButton {
                id: cancelButton
                objectName: "CancelSpeedButton"
                anchors { left: parent.left; bottom: parent.bottom }
                width: 64
                height: 64
                flat: true
                text: "Cancel"
                background: Rectangle { color: cancelButton.down ? "#2A9FE8" : "transparent"; radius: 15 }
                contentItem: Text {
                    text: cancelButton.text
                    color: "#FF111422"
                    font.family: "Roboto"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.frame.CancelSpeedButtonClick()
                FocusRing { radius: 15; shown: cancelButton.visualFocus }
            }
            ToolButton {
                id: saveButton
                objectName: "SaveSpeedButton"
                anchors { right: parent.right; bottom: parent.bottom }
                width: 64
                height: 64
                flat: true
                text: "Save"
                background: Rectangle { color: saveButton.down ? "#2A9FE8" : "transparent"; radius: 15 }
                contentItem: Text {
                    text: saveButton.text
                    color: "#FF111422"
                    font.family: "Roboto"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.frame.SaveSpeedButtonClick()
                FocusRing { radius: 15; shown: saveButton.visualFocus }
            }
        }
    }

    // ---- Signed out --------------------------------------------------------------------------
    Rectangle {
        objectName: "LoggedOutMainRectangle"
        anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: parent.bottom }
        visible: !root.frame.signedIn
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#FF3BB3FE" }
            GradientStop { position: 1.0; color: "white" }
        }

        // Why "Wallet" did nothing: without the game server the sign-in cannot be heard of.
        Rectangle {
            objectName: "WalletRefusedStrip"
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
            height: refusedText.implicitHeight + 20
            radius: 8
            color: "#FFB3261E"
            visible: root.frame.walletRefusedVisible
            Accessible.role: Accessible.AlertMessage
            Accessible.name: refusedText.text
            Text {
                id: refusedText
                objectName: "WalletRefusedText"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                text: "The game server cannot be reached, so the wallet sign-in cannot start. "
                      + "Try again once this note has gone: it goes when the game is back online."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                font.family: "Roboto"
                font.pixelSize: 13
            }
        }

        Rectangle {
            objectName: "LoginRectangle"
            anchors.centerIn: parent
            width: 175
            height: 152
            radius: 12
            color: "#FFE8E8E8"

            Text {
                objectName: "SignInText"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 40
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Please sign in to continue"
                color: "#FF111422"
                font.family: "Roboto"
                font.pixelSize: 11
            }
            ProfileButton {
                objectName: "DiscordRectangle"
                anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 40 }
                normalColor: "#FF5865F2"
                text: "Discord"
                enabled: false
            }
            ProfileButton {
                objectName: "WalletRectangle"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                normalColor: "#FF3C3C3D"
                text: "Wallet"
                onClicked: root.frame.WalletRectangleClick()
            }
        }
    }

    // ---- Waiting for the sign-in ---------------------------------------------------------------
    Rectangle {
        objectName: "LoginIndicatorRectangle"
        anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: parent.bottom }
        color: Qt.rgba(0, 0, 0, 0.4)
        visible: root.frame.loginIndicatorRectangleVisible
        // The overlay takes the clicks meant for the screen below it.
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        // A dark card under the spinner, the words and "Cancel", so that they read well
        // over any part of the dimmed screen.
        Rectangle {
            id: waitCard
            objectName: "LoginWaitCard"
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 24 }
            width: 260
            height: cancelLogin.y + cancelLogin.height + 12 - waitCard.y
            radius: 12
            color: "#F0111422"
        }
        BusyIndicator {
            objectName: "LoginIndicator"
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 40 }
            height: 50
            width: 50
            running: root.frame.loginIndicatorEnabled
            enabled: false
            // Light on the dark card (the styles draw the spinner in one of these).
            palette.dark: "white"
            palette.text: "white"
        }
        Text {
            id: waitText
            objectName: "LoginWaitText"
            anchors { left: waitCard.left; right: waitCard.right; top: parent.top; topMargin: 40 + 50 + 8; leftMargin: 16; rightMargin: 16 }
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Waiting for your wallet sign-in in the browser\u2026"
            textFormat: Text.PlainText
            color: "white"
            font.family: "Roboto"
            font.pixelSize: 13
        }
        Button {
            id: cancelLogin
            objectName: "LoginCancelButton"
            anchors { horizontalCenter: parent.horizontalCenter; top: waitText.bottom; topMargin: 8 }
            width: 110
            height: 32
            text: "Cancel"
            Accessible.name: "Cancel the wallet sign-in"
            background: Rectangle {
                radius: 16
                color: cancelLogin.down ? "#FFD9D9D9" : cancelLogin.hovered ? "#FFF2F2F2" : "white"
                border.width: cancelLogin.visualFocus ? 2 : 0
                border.color: "#FF3BB3FE"
            }
            contentItem: Text {
                text: cancelLogin.text
                color: "#FF111422"
                font.family: "Roboto"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            onClicked: root.frame.LoginCancelButtonClick()
            FocusRing { radius: 16; shown: cancelLogin.visualFocus }
        }
    }
}
