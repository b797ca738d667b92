import QtQuick
import QtQuick.Controls

// One entry of a composer menu (value, text and whether it is the current value, as the composer view
// gives them): the current one carries the check mark.
MenuItem {
    id: item
    required property var modelData
    signal chosen(var value)

    text: modelData.text
    checkable: true
    checked: modelData.current
    // A press toggles the mark before the choice arrives; the mark follows the composer view again.
    onTriggered: {
        item.chosen(modelData.value)
        checked = Qt.binding(() => item.modelData.current)
    }
}
