// Hosts the view of one screen object while that object exists: the view is made when the
// frame appears and dropped when it goes. The view declares the frame's own type
// (required property TFrameLounge frame, ...); the host knows only that it is a frame.
import QtQuick
import Starfreight.Core

Loader {
    id: host
    property TFrame frame: null
    property url view

    anchors.fill: parent
    onFrameChanged: host.frame ? host.setSource(host.view, { "frame": host.frame }) : host.setSource("")
    Component.onCompleted: if (host.frame) host.setSource(host.view, { "frame": host.frame })
}
