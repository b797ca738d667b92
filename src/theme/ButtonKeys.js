.pragma library

// Enter and Return press a focused button as Space does, so a keyboard user need not know which kind of
// control takes which key. Inside a dialog whose Enter presses its default button the key is left to the
// dialog, which says so with `pressesDefaultOnEnter`.
function enter(button, event) {
    for (let inside = button.parent; inside; inside = inside.parent) {
        if (inside.pressesDefaultOnEnter === true) {
            event.accepted = false
            return
        }
    }
    if (button.checkable) {
        button.toggle()
        button.toggled()
    }
    button.clicked()
}
