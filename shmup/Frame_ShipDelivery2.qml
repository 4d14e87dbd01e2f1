// The cargo delivery game.
import QtQuick

Rectangle {
    id: root
    required property QtObject frame
    anchors.fill: parent
    color: "black"
}
