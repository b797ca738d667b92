import QtQuick
import QtQuick.Controls.Basic as Basic

// A control inside that takes the keyboard focus is scrolled into view, so that Tab never moves the focus
// to something the user cannot see.
Basic.ScrollView {
    id: control

    function reveal(item) {
        const flickable = control.contentItem as Flickable
        if (!item || !flickable)
            return
        let inside = item.parent
        while (inside && inside !== flickable.contentItem)
            inside = inside.parent
        if (!inside)
            return
        const box = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
        const margin = 8
        let top = flickable.contentY
        if (box.y < top)
            top = box.y - margin
        else if (box.y + box.height > top + flickable.height)
            top = box.y + box.height + margin - flickable.height
        flickable.contentY = Math.max(0, Math.min(top, flickable.contentHeight - flickable.height))
    }

    Connections {
        target: control.Window.window
        function onActiveFocusItemChanged() { control.reveal(control.Window.activeFocusItem) }
    }
}
