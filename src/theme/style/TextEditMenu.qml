import QtQuick
import QtQuick.Controls.Basic as Basic

// The platform's usual menu of a text field: cut, copy, paste, select all, each offered when it can act. The
// field says what it holds and does what is chosen.
Basic.Menu {
    id: menu
    objectName: "textEditMenu"
    property bool readOnly
    property bool hasSelection
    property bool canPaste
    property bool hasText
    signal cutChosen()
    signal copyChosen()
    signal pasteChosen()
    signal selectAllChosen()
    // The field keeps the focus, and with it the selection the menu acts on.
    focus: false

    MenuItem { text: "剪切"; enabled: !menu.readOnly && menu.hasSelection; onTriggered: menu.cutChosen() }
    MenuItem { text: "复制"; enabled: menu.hasSelection; onTriggered: menu.copyChosen() }
    MenuItem { objectName: "pasteItem"; text: "粘贴"; enabled: !menu.readOnly && menu.canPaste; onTriggered: menu.pasteChosen() }
    MenuItem { text: "全选"; enabled: menu.hasText; onTriggered: menu.selectAllChosen() }
}
