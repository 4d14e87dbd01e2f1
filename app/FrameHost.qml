// Hosts the view of one screen object while that object exists: the view is made when the
// frame appears and dropped when it goes.
import QtQuick

Loader {
    id: host
    property QtObject frame: null
    property url view

    anchors.fill: parent
    onFrameChanged: frame ? setSource(view, { "frame": frame }) : setSource("")
    Component.onCompleted: if (frame) setSource(view, { "frame": frame })
}
