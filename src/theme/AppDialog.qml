import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T

// A modal card of the application: title, content, and its buttons in reading order at the bottom right.
// It takes the keyboard focus when it opens and keeps Tab among its own controls; Enter presses the default
// button wherever the focus is inside, Space the focused button, and Escape closes it as "取消" would.
Dialog {
    id: dialog
    // The buttons, left to right; the last one is usually the emphasised action.
    default property alias content: body.data
    property alias buttons: buttonRow.data
    /// The button Enter presses; never one that destroys something.
    property T.AbstractButton defaultButton: null
    /// What has the focus when the dialog opens: the default button unless a field is to be filled in.
    property Item initialFocus: defaultButton

    // The focus it hands back on closing shows its ring when the dialog was left from the keyboard.
    property KeyboardFocusReturn focusReturn: KeyboardFocusReturn { popup: dialog }

    function pressDefault() {
        if (defaultButton && defaultButton.enabled && defaultButton.visible)
            defaultButton.clicked()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 24
    topPadding: 8
    width: Math.min(460, (parent ? parent.width : 500) - 40)
    // Given as from the keyboard, so the first Space or Enter acts on what is seen to have the focus; a focus
    // kept from the last opening would come back unseen, so it is let go first.
    onOpened: {
        if (!initialFocus)
            return
        initialFocus.focus = false
        initialFocus.forceActiveFocus(Qt.TabFocusReason)
    }
    Overlay.modal: Rectangle { color: Theme.heroChip }
    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.card
        border.color: Theme.outline
    }
    header: Label {
        visible: dialog.title.length > 0
        text: dialog.title
        padding: 24
        bottomPadding: 4
        color: Theme.textPrimary
        font.pixelSize: 18
        font.weight: Font.Bold
        elide: Text.ElideRight
    }
    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        id: body
        spacing: 10
        // The application's buttons leave Enter to it (see ButtonKeys) where there is a default to press.
        readonly property bool pressesDefaultOnEnter: dialog.defaultButton !== null
        Keys.onReturnPressed: dialog.pressDefault()
        Keys.onEnterPressed: dialog.pressDefault()
    }
    footer: Item {
        implicitHeight: buttonRow.implicitHeight + 24
        readonly property bool pressesDefaultOnEnter: dialog.defaultButton !== null
        Keys.onReturnPressed: dialog.pressDefault()
        Keys.onEnterPressed: dialog.pressDefault()
        RowLayout {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            spacing: 10
        }
    }
}
