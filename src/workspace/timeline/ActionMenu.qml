import QtQuick
import QtQuick.Controls

// A context menu whose entries the screen chose ({action, text} each); the chosen action goes back to it.
Menu {
    id: menu
    objectName: "actionMenu"
    property var entries: []
    signal chosen(int action)

    Repeater {
        model: menu.entries
        // qmllint disable unqualified
        delegate: MenuItem {
            required property var modelData
            objectName: "actionMenuItem"
            text: modelData.text
            onTriggered: menu.chosen(modelData.action)
        }
        // qmllint enable unqualified
    }
}
