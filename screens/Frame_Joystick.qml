// The on-screen joystick: a translucent ring with a knob that follows the pointer.
import QtQuick
import Starfreight.Core

Item {
    id: root
    required property TFrameJoystick frame
    width: 180
    height: 180

    // The knob is the ring's child: it draws with the ring's opacity times its own (0.3 x 0.5),
    // and its position is in the ring's coordinates, like the pointer's.
    Rectangle {
        id: boundary
        objectName: "Joystick_boundary"
        x: 0
        y: 0
        width: 180
        height: 180
        radius: width / 2
        color: "white"
        border.color: "grey"
        border.width: 1
        opacity: 0.3

        Rectangle {
            objectName: "Joystick_handle"
            x: root.frame.handleX
            y: root.frame.handleY
            width: 60
            height: 60
            radius: width / 2
            color: "white"
            border.color: "grey"
            border.width: 1
            opacity: 0.5
        }
        // The ring takes the pointer (mouse, or a touch delivered as a left-button press); the
        // knob takes none, so moves over it reach the ring.
        MouseArea {
            objectName: "Joystick_input"
            anchors.fill: parent
            hoverEnabled: true
            // A drag that starts on the ring steers, even near the window's edge where the
            // jobs drawer would otherwise take it.
            preventStealing: true
            onPositionChanged: (mouse) => root.frame.Joystick_boundaryMouseMove((mouse.buttons & Qt.LeftButton) !== 0, mouse.x, mouse.y)
            onReleased: (mouse) => root.frame.Joystick_boundaryMouseUp((mouse.buttons & Qt.LeftButton) !== 0, mouse.x, mouse.y)
            onExited: root.frame.Joystick_boundaryMouseLeave()
            onCanceled: root.frame.Joystick_boundaryMouseLeave()
        }
    }
}
