// The cargo delivery game: star field, planet, world pictures, engine flame, stage banner and
// the end dialog, all drawn from the frame's state.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick3D
import Qt5Compat.GraphicalEffects
import Starfreight
import Starfreight.Core

Item {
    id: root
    required property TFrame_ShipDelivery frame
    anchors.fill: parent

    Rectangle {
        id: viewport2D
        objectName: "MainViewport2D"
        anchors.fill: parent
        color: root.frame.viewportColor
        clip: true

        StarField {
            objectName: "Image_stars"
            anchors.fill: parent
            frame: root.frame
            revision: root.frame.starsRevision
        }

        // The planet of celestial stages. The game places it with Y pointing down and the
        // camera looking along +Z; the scene here has Y up and looks along -Z, so Y and Z flip.
        // Drawn inline, straight into the window with the rest of the scene: no picture of
        // its own to clear and blend over the whole area each frame. Shown only while a
        // planet's stage runs.
        View3D {
            id: viewport3D
            objectName: "Viewport3D"
            anchors.fill: parent
            visible: root.frame.viewport3DVisible
            renderMode: View3D.Inline
            environment: SceneEnvironment {
                backgroundMode: SceneEnvironment.Transparent
                clearColor: "transparent"
                antialiasingMode: SceneEnvironment.NoAA
            }
            PerspectiveCamera {
                position: Qt.vector3d(0, 0, 20)
                fieldOfView: 56
                clipNear: 1
                clipFar: 500
            }
            DirectionalLight {
                eulerRotation: Qt.vector3d(-20, -30, 0)
                brightness: 1.2
            }
            Model {
                objectName: "Sphere_planet"
                source: "#Sphere"
                scale: Qt.vector3d(0.3, 0.3, 0.3)
                position: Qt.vector3d(root.frame.planetX, -root.frame.planetY, -root.frame.planetZ)
                eulerRotation: Qt.vector3d(0, -280, -300)
                materials: PrincipledMaterial {
                    objectName: "TextureMaterialSource_planet"
                    lighting: PrincipledMaterial.NoLighting
                    baseColorMap: Texture {
                        textureData: PlanetTexture {
                            frame: root.frame
                            revision: root.frame.planetRevision
                        }
                    }
                }
            }
        }

        // The flame is an ellipse whose gradient spans it exactly: the centre is clear, and the
        // outer white stop is reached at the ellipse's rim, 8 across and 32 along from the centre.
        RadialGradient {
            objectName: "Ellipse_engine_flame"
            x: root.frame.flamePosition.x
            y: root.frame.flamePosition.y
            width: 16
            height: 64
            horizontalRadius: width / 2
            verticalRadius: height / 2
            visible: root.frame.flameVisible
            // A round rectangle 16 across, stretched four times in height: an ellipse, with
            // the rectangle's smooth edge.
            source: Item {
                width: 16
                height: 64
                Rectangle {
                    width: 16
                    height: 16
                    radius: 8
                    transform: Scale { yScale: 4 }
                }
            }
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#000DE6FF" }
                GradientStop { position: 0.5062; color: "#ED12F7FF" }
                GradientStop { position: 1.0; color: "#FFFFFFFF" }
            }
        }

        Repeater {
            model: root.frame.sprites
            delegate: DeliveryPicture {
                id: spritePicture
                required property string sprite
                required property real spriteX
                required property real spriteY
                required property real spriteWidth
                required property real spriteHeight
                required property real spriteRotation
                objectName: "Sprite_" + spritePicture.sprite
                x: spritePicture.spriteX
                y: spritePicture.spriteY
                width: spritePicture.spriteWidth
                height: spritePicture.spriteHeight
                rotation: spritePicture.spriteRotation
                frame: root.frame
                key: spritePicture.sprite
            }
        }

        Label {
            objectName: "DebugLabel"
            x: 16
            y: 16
            width: 281
            height: 16
            color: "white"
            text: root.frame.debugText
            textFormat: Text.PlainText
        }

        // Every pointer move goes to the frame, which keeps only drags (touch arrives here as
        // a left-button drag). The game runs inside the job board's drawer: the area keeps its
        // drags, or a sideways one would slide the board shut while the ship flies on unseen.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            onPositionChanged: (mouse) => root.frame.MainViewport2DMouseMove(mouse.x, mouse.y,
                                   (mouse.buttons & Qt.LeftButton) !== 0)
        }
    }

    Label {
        id: labelStage
        objectName: "Label_stage"
        anchors.centerIn: parent
        width: 320
        height: 39
        text: root.frame.stageText
        opacity: root.frame.bannerOpacity
        visible: root.frame.bannerVisible
        color: "white"
        font.family: "DejaVu Sans"
        font.pixelSize: 26
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        textFormat: Text.PlainText
        // A dark backing right behind the letters keeps them readable over the palest planet.
        background: Rectangle {
            x: (labelStage.width - width) / 2
            y: (labelStage.height - height) / 2
            width: Math.min(labelStage.width, labelStage.contentWidth + 16)
            height: Math.min(labelStage.height, labelStage.contentHeight + 4)
            radius: 6
            color: "#A6000000"
            visible: labelStage.text !== ""
        }

        // The location line is faded like the banner, and as the banner's child it also takes
        // the banner's opacity: it fades out faster than the stage line.
        Label {
            id: labelLocation
            objectName: "Label_location"
            y: 48
            width: 320
            height: 33
            text: root.frame.locationText
            opacity: root.frame.bannerOpacity
            color: "white"
            font.family: "DejaVu Sans"
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            textFormat: Text.PlainText
            background: Rectangle {
                x: (labelLocation.width - width) / 2
                y: (labelLocation.height - height) / 2
                width: Math.min(labelLocation.width, labelLocation.contentWidth + 16)
                height: Math.min(labelLocation.height, labelLocation.contentHeight + 4)
                radius: 6
                color: "#A6000000"
                visible: labelLocation.text !== ""
            }
        }
    }

    Rectangle {
        id: gameOver
        objectName: "Game_over_dlg"
        signal clicked()
        anchors.centerIn: parent
        width: 268
        height: 106
        radius: 15
        color: "#3BB3FE"
        border.width: 0
        visible: root.frame.gameOverVisible
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: root.frame.gameOverText + ", close"
        Accessible.focusable: true
        Accessible.onPressAction: gameOver.clicked()
        onClicked: root.frame.Game_over_dlgClick()

        Text {
            objectName: "Game_over_text"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 41
            text: root.frame.gameOverText
            // Dark on the box's light blue, as on the bars.
            color: "#FF111422"
            font.family: "Roboto"
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
        }
        Text {
            objectName: "Close_window_glyph"
            anchors { fill: parent; topMargin: 41 + 5; leftMargin: 5; rightMargin: 5; bottomMargin: 5 }
            text: "\u21A9"
            color: "#FF111422"
            font.family: "Roboto"
            font.pixelSize: 40
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: gameOver.clicked()
        }
        FocusRing { radius: 15; shown: gameOver.activeFocus }
    }
}
