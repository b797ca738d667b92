import QtQuick
import QtQuick.Controls
import Velora.Workspace.Templates

// Scrolls the category strip one step to its side, eased over the library's step time.
RoundButton {
    id: arrow
    required property ListView strip
    required property PromptTemplateSheet library
    property string glyph
    property int direction: 1
    text: glyph
    flat: true
    implicitWidth: 36
    implicitHeight: 36
    onClicked: {
        if (strip.width <= 0)
            return
        scroll.to = strip.originX + library.stripScrollTarget(strip.contentX - strip.originX, direction,
                                                              strip.contentWidth, strip.width)
        scroll.restart()
    }
    NumberAnimation {
        id: scroll
        target: arrow.strip
        property: "contentX"
        duration: 220
        easing.type: Easing.OutCubic
    }
}
