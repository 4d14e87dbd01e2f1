// The window's live region: an alert whose accessible name is the latest announcement (a chat
// line, a payment, an error). The announcer posts its alerts on this item. It paints nothing.
import QtQuick
import Starfreight.Core

Item {
    id: region
    objectName: "LiveRegion"
    width: 1
    height: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: Announcer.text
    Component.onCompleted: Announcer.region = region
    Component.onDestruction: if (Announcer.region === region) Announcer.region = null
}
