// The telescope picture puzzle: a loading page with the story and "Get Job", and the game page
// with the back button, the move counter and the 4 x 4 grid.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Starfreight
import Starfreight.Core

Item {
    id: root
    required property TFrameTelescopeImage frame
    anchors.fill: parent

    StackLayout {
        objectName: "TabControl"
        anchors.fill: parent
        currentIndex: root.frame.tabIndex

        Item {
            objectName: "LoadingTabItem"
            Rectangle {
                objectName: "LoadingRectangle"
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: (30 - root.frame.loadingRightMargin) / 2
                width: 202
                height: 250
                color: "transparent"
                border.color: "#BDDC46"
                border.width: 2
                radius: 10

                Text {
                    objectName: "Text1"
                    x: 5
                    y: 5
                    width: 192
                    height: 121
                    wrapMode: Text.WordWrap
                    font.family: "Roboto"
                    text: "we're looking for new planets to settle. Help us put together the galaxy images from our telescope 🔭"
                }

                Shadow { anchors.fill: startRectangle; source: startRectangle; distance: 3; softness: 0.3; color: Qt.rgba(0, 0, 0, 0.6) }
                HoverRectangle {
                    id: startRectangle
                    objectName: "StartRectangle"
                    anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 20 }
                    width: 162
                    height: 41
                    radius: 10
                    normalColor: "#BDDC46"
                    hoverColor: "#9AB826"
                    enabled: root.frame.startEnabled
                    onClicked: root.frame.StartRectangleClick()
                    Accessible.name: "Get Job"
                    Text {
                        objectName: "Text2"
                        anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: "Get Job"
                        font.family: "Roboto"
                        font.pixelSize: 16
                        color: "#362E2E"
                    }
                }
            }
        }

        Item {
            objectName: "GameTabItem"
            Rectangle {
                objectName: "GameMainRectangle"
                anchors.fill: parent
                color: "white"

                Item {
                    objectName: "TopRectangle"
                    anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 15; rightMargin: 15; topMargin: 15 }
                    height: 42

                    Shadow { anchors.fill: backRectangle; source: backRectangle; distance: 3; softness: 0.3; color: Qt.rgba(0, 0, 0, 0.6) }
                    HoverRectangle {
                        id: backRectangle
                        objectName: "BackRectangle"
                        anchors { left: parent.left; top: parent.top }
                        width: 41
                        height: 42
                        radius: 8
                        normalColor: "#BDDC46"
                        hoverColor: "#9AB826"
                        onClicked: root.frame.BackRectangleClick()
                        Accessible.name: "Back"
                        Canvas {
                            objectName: "Image2"
                            anchors.centerIn: parent
                            width: 33
                            height: 34
                            onPaint: {
                                const c = getContext("2d")
                                c.reset()
                                c.strokeStyle = "#362E2E"
                                c.lineWidth = 4
                                c.lineCap = "round"
                                c.beginPath()
                                c.moveTo(20, 8); c.lineTo(11, 17); c.lineTo(20, 26)
                                c.stroke()
                            }
                        }
                    }

                    Shadow { anchors.fill: movesRectangle; source: movesRectangle; distance: 3; softness: 0.3; color: Qt.rgba(0, 0, 0, 0.6) }
                    Rectangle {
                        id: movesRectangle
                        objectName: "MovesRectangle"
                        anchors { left: backRectangle.right; leftMargin: 15; right: parent.right; rightMargin: root.frame.movesRightMargin; top: parent.top; bottom: parent.bottom }
                        radius: 10
                        color: "#BDDC46"
                        Text {
                            objectName: "MovesText"
                            anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                            verticalAlignment: Text.AlignVCenter
                            text: root.frame.movesText
                            font.family: "Roboto"
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: "#362E2E"
                        }
                    }
                }

                Grid {
                    objectName: "GridLayout1"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: -root.frame.gridRightMargin / 2
                    width: 241
                    height: 239
                    columns: 4

                    Repeater {
                        model: root.frame.cells
                        delegate: Rectangle {
                            id: cell
                            signal clicked()
                            required property int index
                            required property string tileSource
                            required property color borderColor
                            required property real opacityTarget
                            objectName: "Rectangle" + (cell.index + 2)
                            width: 60
                            height: 60
                            color: "transparent"
                            border.color: cell.borderColor
                            opacity: cell.opacityTarget
                            Behavior on opacity { NumberAnimation { duration: 500; easing.type: Easing.Linear } }
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: "Tile " + (cell.index + 1)
                            Accessible.focusable: true
                            Accessible.onPressAction: cell.clicked()
                            onClicked: root.frame.Check(cell.index)
                            Image {
                                objectName: "Img" + (cell.index + 1)
                                anchors { fill: parent; margins: 1 }
                                source: cell.tileSource
                                fillMode: Image.Stretch
                                smooth: true
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: cell.clicked()
                            }
                            FocusRing { shown: cell.activeFocus }
                        }
                    }
                }
            }
        }
    }
}
