// The job board: the list of job cards, and the game layout where an accepted job's game runs.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Starfreight
import Starfreight.Core

Item {
    id: root
    required property TFrameJobs frame
    anchors.fill: parent

    Component.onCompleted: root.frame.View_ready(root)

    // A swipe to the left of 80 px or more, mostly sideways, closes the drawer. The area keeps
    // the drag for itself so that the drawer does not take it over half-way.
    component SwipeLeft: MouseArea {
        id: swipe
        property point start
        signal swiped()
        anchors.fill: parent
        preventStealing: true
        onPressed: (mouse) => swipe.start = Qt.point(mouse.x, mouse.y)
        onReleased: (mouse) => {
            const dx = mouse.x - swipe.start.x, dy = mouse.y - swipe.start.y
            if (dx <= -80 && Math.abs(dx) > Math.abs(dy))
                swipe.swiped()
        }
    }

    Item {
        id: mainLayout
        objectName: "MainLayout"
        anchors.fill: parent
        visible: root.frame.mainLayoutVisible

        Rectangle {
            id: topRectangle
            objectName: "TopRectangle"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 49
            color: "#3BB3FE"
            // The balance, as the window's top bar (hidden under the open drawer) shows it, so
            // that a payment is seen arriving while the board is open.
            Label {
                objectName: "JobsCreditsLabel"
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom; leftMargin: 10 }
                width: Math.max(0, parent.width / 2 - labelFrame.contentWidth / 2 - 20)
                verticalAlignment: Text.AlignVCenter
                text: MainForm.mainCreditsText
                textFormat: Text.PlainText
                // Dark on the light blue, as on the window's top bar.
                color: "#FF111422"
                font.family: "Roboto"
                font.pixelSize: 14
                elide: Text.ElideRight
            }
            Label {
                id: labelFrame
                objectName: "Label_frame"
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Job list"
                color: "#FF111422"
                font.family: "Roboto"
                font.pixelSize: 14
            }
            SwipeLeft { onSwiped: root.frame.CloseContractFrameActionExecute() }
        }

        // Swipes on the cards are the drawer's own: a drag to the left closes it.
        Rectangle {
            objectName: "MainRectangle"
            anchors { left: parent.left; right: parent.right; top: topRectangle.bottom; bottom: parent.bottom }
            color: "white"

            ListView {
                id: cards
                objectName: "VertScrollBox1"
                anchors.fill: parent
                clip: true
                orientation: ListView.Vertical
                boundsBehavior: Flickable.StopAtBounds
                model: root.frame.cards
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOff }

                delegate: Item {
                    id: card
                    objectName: "JobCard"
                    required property string jobName
                    required property string jobReward
                    required property string acceptLabel
                    required property int acceptTag
                    width: Math.round(ListView.view.width)
                    height: 50 // 40 high with a top margin of 10

                    Item {
                        objectName: "MainLayout"
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                        height: 40

                        Item {
                            objectName: "LeftLayout"
                            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                            width: parent.width / 2
                            Label {
                                objectName: "JobName"
                                anchors { left: parent.left; top: parent.top; leftMargin: 10 }
                                height: parent.height / 2
                                verticalAlignment: Text.AlignVCenter
                                text: card.jobName
                                textFormat: Text.PlainText
                                font.family: "Roboto"
                                font.pixelSize: 14
                            }
                            Label {
                                objectName: "JobReward"
                                anchors { left: parent.left; bottom: parent.bottom; leftMargin: 10 }
                                height: parent.height / 2
                                verticalAlignment: Text.AlignVCenter
                                text: card.jobReward
                                textFormat: Text.PlainText
                                font.family: "Roboto"
                                font.pixelSize: 14
                            }
                        }

                        Item {
                            objectName: "RightLayout"
                            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                            width: parent.width / 2
                            HoverRectangle {
                                objectName: "Accept"
                                anchors { right: parent.right; rightMargin: 30; verticalCenter: parent.verticalCenter }
                                width: 80
                                height: 30
                                radius: 5
                                normalColor: "#3BB3FE"
                                hoverColor: "#0894EC"
                                onClicked: root.frame.Rectangle_accept_jobClick(card.acceptTag)
                                Accessible.name: card.acceptLabel + " " + card.jobName + ", " + card.jobReward
                                Label {
                                    objectName: "AcceptLabel"
                                    anchors.fill: parent
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    text: card.acceptLabel
                                    // Dark on the button's light blue (and on its hover shade).
                                    color: "#FF111422"
                                    font.family: "Roboto"
                                    font.pixelSize: 14
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        objectName: "GameLayout"
        anchors.fill: parent
        visible: root.frame.gameLayoutVisible

        // The running game's own view, made when the game starts and dropped when it ends.
        Loader {
            id: gameHost
            anchors.fill: parent
            property TMiniGameFrame game: root.frame.gameFrame
            onGameChanged: gameHost.game ? gameHost.setSource(Qt.resolvedUrl(gameHost.game.view), { "frame": gameHost.game })
                                         : gameHost.setSource("")
            Component.onCompleted: if (gameHost.game)
                                       gameHost.setSource(Qt.resolvedUrl(gameHost.game.view), { "frame": gameHost.game })
        }
    }
}
