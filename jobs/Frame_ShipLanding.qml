// The ship landing game. The game keeps its scene with Y pointing down and Z away from the
// viewer (the ship starts at Y = -30 above the ground); the renderer has Y up and Z towards
// the viewer. The view turns the whole scene half a turn about X, (x, y, z) -> (x, -y, -z): a
// rotation, not a mirror, so the turns of the ship and its camera carry over unchanged.
import QtQuick
import QtQuick.Controls
import QtQuick3D
import Starfreight
import Starfreight.Core

Rectangle {
    id: root
    required property TFrameShipLand frame
    objectName: "MainRectangle"
    anchors.fill: parent
    color: "white"

    Item {
        id: topLayout
        objectName: "TopLayout"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 57
        CloseButton { onClicked: root.frame.CloseRectangleClick() }
        TextArea {
            objectName: "Text1"
            x: 57
            y: 8
            width: 142
            height: 50
            readOnly: true
            Accessible.name: "Wind and joystick"
            padding: 2
            font.pixelSize: 11
            wrapMode: TextEdit.NoWrap
            textFormat: TextEdit.PlainText
            text: root.frame.text1
        }
        Button {
            objectName: "Button1"
            x: 207
            y: 8
            width: 105
            height: 36
            text: "Start"
            onClicked: root.frame.Button1Click()
            FocusRing { shown: parent.visualFocus }
        }
    }

    View3D {
        id: viewport
        objectName: "Viewport3D1"
        anchors { left: parent.left; right: parent.right; top: topLayout.bottom; bottom: parent.bottom }
        camera: camera1
        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Color
            clearColor: "#008B8B"
        }

        PointLight {
            objectName: "Light1"
            position: Qt.vector3d(3, 35, 0)
            color: "white"
            constantFade: 1
            linearFade: 0
            quadraticFade: 0
        }

        // The ground, 20 x 20, lying flat.
        Model {
            objectName: "Plane1"
            source: "#Rectangle"
            scale: Qt.vector3d(0.2, 0.2, 1)
            eulerRotation.x: -90
            materials: PrincipledMaterial { baseColor: "#8B0000"; roughness: 1; metalness: 0 }
        }

        // The landing pad: a disk 4 across and 0.001 high.
        Model {
            objectName: "Disk1"
            source: "#Cylinder"
            position: Qt.vector3d(0, 0.002, 0)
            scale: Qt.vector3d(0.04, 0.00001, 0.04)
            materials: PrincipledMaterial { baseColor: "#A9A9A9"; roughness: 1; metalness: 0 }
        }

        Node {
            id: spaceship
            objectName: "Spaceship"
            position: Qt.vector3d(root.frame.shipX, -root.frame.shipY, -root.frame.shipZ)
            eulerRotation.z: 180

            // The ship, about 2 x 2 x 2: a round hull with a nose cone, fins and a cockpit. It
            // is built nose along +Y; within the ship's half turn that would point it at the
            // ground, so it is built turned back, nose up towards the camera.
            Node {
                objectName: "SpaceshipMesh"
                eulerRotation.z: 180
                Model {
                    source: "#Cylinder"
                    scale: Qt.vector3d(0.012, 0.012, 0.012)
                    materials: [shipSkin]
                }
                Model {
                    source: "#Cone"
                    position: Qt.vector3d(0, 0.6, 0)
                    scale: Qt.vector3d(0.012, 0.008, 0.012)
                    materials: [shipSkin]
                }
                Model {
                    source: "#Cube"
                    position: Qt.vector3d(0, -0.5, 0)
                    scale: Qt.vector3d(0.02, 0.006, 0.003)
                    materials: [shipSkin]
                }
                Model {
                    source: "#Cube"
                    position: Qt.vector3d(0, -0.5, 0)
                    scale: Qt.vector3d(0.003, 0.006, 0.02)
                    materials: [shipSkin]
                }
                Model {
                    source: "#Sphere"
                    position: Qt.vector3d(0, 0.9, 0)
                    scale: Qt.vector3d(0.006, 0.006, 0.006)
                    materials: [shipSkin]
                }
            }

            PerspectiveCamera {
                id: camera1
                objectName: "Camera1"
                // In the ship's coordinates, 5 above it (and 5 behind it until Start). The
                // renderer turns about Z first, then X: with the ship's own half turn about Z
                // the camera looks straight down, the game's +Z towards the top of the view.
                position: Qt.vector3d(root.frame.cameraX, -root.frame.cameraY, -root.frame.cameraZ)
                eulerRotation: Qt.vector3d(90, 0, 180)
                fieldOfView: 45
                clipNear: 0.1
                clipFar: 1000
            }
        }

        PrincipledMaterial {
            id: shipSkin
            baseColor: "white"
            roughness: 0.6
            metalness: 0.1
            baseColorMap: Texture {
                sourceItem: Image {
                    width: 256
                    height: 256
                    source: root.frame.textureSource
                    visible: false
                }
            }
        }

        Item {
            objectName: "Layout_controls"
            anchors { left: parent.left; bottom: parent.bottom }
            width: 320
            height: 200

            Rectangle {
                objectName: "Joystick_boundary"
                x: 20
                y: 0
                width: 180
                height: 180
                radius: 90
                opacity: 0.3
                color: "white"
                border.color: "grey"
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    preventStealing: true // a drag on the joystick never moves the drawer
                    onPositionChanged: (mouse) => root.frame.Joystick_boundaryMouseMove(pressed, mouse.x, mouse.y)
                }
            }

            Rectangle {
                objectName: "Joystick"
                x: root.frame.knobX
                y: root.frame.knobY
                width: 60
                height: 60
                radius: 30
                opacity: 0.5
                color: "white"
                border.color: "grey"
            }
        }
    }
}
