import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Editing
import Velora.Theme

// The outpaint dialog: a prompt and how far to extend each side, with a schematic of the result.
AppDialog {
    id: dialog

    required property OutpaintConfig config

    title: "扩图"
    width: Math.min(500, (parent ? parent.width : 540) - 40)
    onClosed: config.cancel()
    // The description comes first; Enter there starts a new line, from a button it starts the outpaint.
    defaultButton: startButton
    initialFocus: prompt

    Connections {
        target: dialog.config
        function onClosed() { dialog.close() }
    }

    ScrollView {
        id: formView
        // What the window leaves for the form once the title, the buttons and the margins are placed.
        readonly property real room: (dialog.parent ? dialog.parent.height : 800) - 220
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(form.implicitHeight, room)
        contentWidth: availableWidth
        contentHeight: form.implicitHeight
        ScrollBar.vertical.policy: form.implicitHeight > formView.room ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        // Room for the scroll bar beside the values, which it would otherwise cover.
        rightPadding: 14
        clip: true

        ColumnLayout {
            id: form
            width: parent.width
            spacing: 10

            Label { text: "扩图描述"; font.weight: Font.Medium }
            TextArea {
                id: prompt
                objectName: "outpaintPrompt"
                Accessible.name: "扩图描述"
                Layout.fillWidth: true
                Layout.maximumHeight: font.pixelSize * 1.4 * 4 + topPadding + bottomPadding
                placeholderText: "例如：向右扩展窗外风景，并在顶部补一些云层"
                wrapMode: TextEdit.Wrap
                text: dialog.config.promptText
                onTextChanged: dialog.config.promptText = text
                color: "#0F172A"
                placeholderTextColor: "#64748B"
                selectionColor: "#2563EB"
                selectedTextColor: "white"
                background: Rectangle { radius: 10; color: "#F8FAFC"; border.color: prompt.activeFocus ? "#2563EB" : "#CBD5E1" }
            }
            Label { text: "四边扩展比例"; font.weight: Font.DemiBold; Layout.topMargin: 6 }
            OutpaintSchematicPainter {
                objectName: "outpaintSchematic"
                Layout.alignment: Qt.AlignHCenter
                // The room of the largest canvas, so the dialog keeps its size while the sliders move; in a
                // low window it gives up height first, so all four sliders stay in view.
                Layout.preferredWidth: Math.min(implicitWidth, form.width,
                                                Math.max(80, formView.room - 330) * implicitWidth / Math.max(1, implicitHeight))
                Layout.preferredHeight: implicitHeight * Layout.preferredWidth / Math.max(1, implicitWidth)
                config: dialog.config
            }
            Repeater {
                model: ["leftRatio", "rightRatio", "topRatio", "bottomRatio"]
                // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
                // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
                // qmllint disable unqualified
                delegate: ColumnLayout {
                    required property string modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 0
                    // The side and its value once, above a slider as wide as the form: every track has
                    // the same length, whatever the value reads.
                    Label { text: dialog.config.sideLabels[index] }
                    Slider {
                        Layout.fillWidth: true
                        Accessible.name: dialog.config.sideLabels[index]
                        from: 0
                        to: dialog.config.maxRatio
                        stepSize: dialog.config.ratioStep
                        snapMode: Slider.SnapAlways
                        // A light handle with a blue rim, clear on the dark card.
                        palette.window: "#F8FAFC"
                        palette.mid: "#2563EB"
                        // The groove, light enough to show on the dialog's card.
                        palette.midlight: Qt.lighter(Theme.outline, 1.7)
                        value: dialog.config[modelData]
                        onMoved: dialog.config[modelData] = value
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    buttons: [
        DialogButton { text: "取消"; onClicked: dialog.config.cancel() },
        DialogButton { id: startButton; objectName: "startOutpaintButton"; text: "开始扩图"; emphasised: true; onClicked: dialog.config.submit() }
    ]
}
