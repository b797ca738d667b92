import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Editing

// The outpaint dialog: a prompt and how far to extend each side, with a schematic of the result.
Dialog {
    id: dialog

    required property OutpaintConfig config

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "扩图"
    padding: 20
    onClosed: config.cancel()

    Connections {
        target: dialog.config
        function onClosed() { dialog.close() }
    }

    contentItem: ScrollView {
        implicitWidth: Math.min(440, (dialog.parent ? dialog.parent.width : 480) - 80)
        implicitHeight: Math.min(form.implicitHeight, (dialog.parent ? dialog.parent.height : 800) * 0.72)
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: form
            width: parent.width
            spacing: 10

            Label { text: "扩图描述"; font.weight: Font.Medium }
            TextArea {
                id: prompt
                objectName: "outpaintPrompt"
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
                // The room of the largest canvas, so the dialog keeps its size while the sliders move.
                Layout.preferredWidth: Math.min(implicitWidth, form.width)
                Layout.preferredHeight: implicitHeight * Layout.preferredWidth / Math.max(1, implicitWidth)
                config: dialog.config
            }
            Repeater {
                model: ["leftRatio", "rightRatio", "topRatio", "bottomRatio"]
                delegate: ColumnLayout {
                    required property string modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 0
                    Label { text: dialog.config.sideLabels[index] }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            id: ratio
                            Layout.fillWidth: true
                            from: 0
                            to: dialog.config.maxRatio
                            stepSize: dialog.config.ratioStep
                            snapMode: Slider.SnapAlways
                            // A light handle with a blue rim, clear on the dark dialog.
                            palette.window: "#F8FAFC"
                            palette.mid: "#2563EB"
                            value: dialog.config[modelData]
                            onMoved: dialog.config[modelData] = value
                        }
                        Label { text: dialog.config.percentLabel(ratio.value) }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button { text: "取消"; flat: true; onClicked: dialog.config.cancel() }
        PrimaryButton { objectName: "startOutpaintButton"; text: "开始扩图"; onClicked: dialog.config.submit() }
    }
}
