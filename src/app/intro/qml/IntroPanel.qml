import QtQuick
import Velora.Intro

// A rounded glass panel, centred in its parent and moved by its offset; children are its content.
Item {
    id: panel
    property real panelWidth
    property real panelHeight
    property point offset
    property color topColor
    property color bottomColor
    property color borderColor
    property color shadowColor: Qt.rgba(0, 0, 0, 0.45)
    default property alias content: clip.data

    width: panelWidth
    height: panelHeight
    x: (parent.width - width) / 2 + offset.x
    y: (parent.height - height) / 2 + offset.y

    // Drop shadow (offset 0 × 22, blur 34, spread −10) as fading rings.
    // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
    // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
    // qmllint disable unqualified
    Repeater {
        model: 6
        Rectangle {
            required property int index
            x: 10 - index * 34 / 6
            y: 22 + 10 - index * 34 / 6
            width: panel.width - 2 * x
            height: panel.height - 2 * (x)
            radius: 28 + index * 34 / 6
            color: Qt.rgba(panel.shadowColor.r, panel.shadowColor.g, panel.shadowColor.b,
                           panel.shadowColor.a / 6 * (1 - index / 6))
        }
    }
    // qmllint enable unqualified

    IntroGradientFill {
        id: face
        anchors.fill: parent
        radius: 28
        borderColor: panel.borderColor
        startColor: Qt.rgba(panel.topColor.r, panel.topColor.g, panel.topColor.b, 0.94)
        endColor: Qt.rgba(panel.bottomColor.r, panel.bottomColor.g, panel.bottomColor.b, 0.82)
    }

    Item {
        id: clip
        anchors.fill: parent
        anchors.margins: 1
        clip: true
    }

    IntroHudCornersPainter { anchors.fill: parent }
}
