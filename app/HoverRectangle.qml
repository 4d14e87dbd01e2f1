// A rounded rectangle used as a button: its fill fades to the hover colour in 0.2 s while the
// pointer is over it and back when it leaves; a click (or tap) emits clicked(). It takes the
// focus from the Tab key, shows the focus ring then, and Enter or Space click it (see
// KeyActivation). Its accessible name is set where it is used.
import QtQuick

Rectangle {
    id: root
    property color normalColor: "#3BB3FE"
    property color hoverColor: normalColor
    property bool hoverEnabled: true
    readonly property bool hovered: area.containsMouse
    signal clicked()

    color: hovered && hoverEnabled && enabled ? hoverColor : normalColor
    Behavior on color { ColorAnimation { duration: 200 } }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.onPressAction: root.clicked()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        enabled: root.enabled
        onClicked: root.clicked()
    }
    FocusRing { radius: root.radius; shown: root.activeFocus }
}
