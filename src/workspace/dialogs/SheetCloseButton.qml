import QtQuick
import QtQuick.Controls

// The ✕ at the end of a bottom sheet's title row: a pointer user's way out besides the dim strip above
// the sheet, named for assistive technology and reached by Tab like the sheet's other controls.
RoundButton {
    id: button
    text: "✕"
    flat: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: "关闭"
    ToolTip.visible: hovered
    ToolTip.text: "关闭"
    // Enter closes as well as Space: the sheet has no default button that Enter would press instead.
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
}
