// The game's top bar as the robot expects to read it: the same toolkit draws the expected
// text at the same place, and the robot compares that drawing with the game's pixels.
import QtQuick
import QtQuick.Controls

Rectangle {
    property alias text: label.text
    width: 130 // the balance; the connection indicator follows it
    height: 49
    color: "#3BB3FE"
    Label {
        id: label
        anchors { fill: parent; leftMargin: 10 }
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        color: "#111422"
        font.family: "Roboto"
        font.pixelSize: 14
        elide: Text.ElideRight
    }
}
