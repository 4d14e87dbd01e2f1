// A speech bubble by a lounge avatar: a half-transparent white rounded rectangle with a
// callout pointing at the circle (down from above it, up from below it), holding the
// avatar's last words, drawn solid so that they read on the pale bubble.
import QtQuick
import Starfreight.Core

Item {
    id: bubble
    objectName: "BubbleRectangle"
    // The avatar whose words are shown; set by the lounge when it makes the bubble.
    property TLoungeAvatar avatar: null
    // The bubble hangs below its circle, so the callout is on its top side, pointing up.
    property bool pointsUp: false
    // Where along the bubble the callout's tip is; kept clear of the rounded corners.
    property real calloutCentre: 60
    width: 120
    height: 50
    Rectangle {
        objectName: "BubbleFace"
        anchors.fill: parent
        radius: 12
        color: "white"
        opacity: 0.5
    }
    // The callout: a triangle 23 wide and 10 long under the bubble (or over it, turned).
    Item {
        objectName: "CalloutRectangle"
        x: Math.max(12, Math.min(bubble.width - 12 - 23, bubble.calloutCentre - 11.5))
        y: bubble.pointsUp ? -10 : 50
        rotation: bubble.pointsUp ? 180 : 0
        width: 23
        height: 10
        clip: true
        opacity: 0.5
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
        text: bubble.avatar ? bubble.avatar.bubbleText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: "Roboto"
        font.pixelSize: bubble.avatar ? bubble.avatar.bubbleFontSize : 12
        elide: Text.ElideRight
    }
}
