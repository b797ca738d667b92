import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace.Lineage

// Over the preview's picture while comparing: the edit's source left of the divider, the result right of
// it, and for an inpaint the brushed region. A press or drag anywhere moves the divider.
Item {
    id: layer

    required property EditComparison comparison

    Item {
        objectName: "comparisonBefore"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width * layer.comparison.divider
        clip: true
        Image {
            width: layer.width
            height: layer.height
            source: layer.comparison.beforeSource
            // The source fills the result's frame: an outpaint's canvas is the result's shape.
            fillMode: Image.Stretch
            asynchronous: true
            smooth: true
            mipmap: true
        }
    }
    // Over both sides: where the edit was allowed to change the picture.
    Image {
        objectName: "comparisonRegion"
        anchors.fill: parent
        visible: layer.comparison.regionShown
        source: layer.comparison.regionSource
        fillMode: Image.Stretch
        smooth: true
    }
    Rectangle {
        objectName: "comparisonDivider"
        x: parent.width * layer.comparison.divider - width / 2
        width: 2
        height: parent.height
        color: "white"
        Rectangle {
            anchors.centerIn: parent
            width: 30; height: 30; radius: 15
            color: "white"
            Label { anchors.centerIn: parent; text: "⇔"; color: Theme.background; font.pixelSize: 16 }
        }
    }
    Label {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 10
        visible: layer.comparison.divider > 0.12
        text: layer.comparison.beforeLabel
        color: "white"
        style: Text.Outline
        styleColor: Qt.rgba(0, 0, 0, 0.6)
    }
    Label {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        visible: layer.comparison.divider < 0.88
        text: "结果"
        color: "white"
        style: Text.Outline
        styleColor: Qt.rgba(0, 0, 0, 0.6)
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.SplitHCursor
        onPressed: mouse => layer.comparison.divider = mouse.x / width
        onPositionChanged: mouse => layer.comparison.divider = mouse.x / width
    }
}
