.pragma library

// Scrolls `flickable` the least that brings `item`, somewhere inside its content, into view, so that Tab never
// moves the focus to something the user cannot see. The bottom margin counts as covered (the timeline keeps
// the floating composer there).
function reveal(flickable, item) {
    if (!item || !flickable)
        return
    let inside = item.parent
    while (inside && inside !== flickable.contentItem)
        inside = inside.parent
    if (!inside)
        return
    const box = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
    const margin = 8
    const shown = flickable.height - flickable.bottomMargin
    let top = flickable.contentY
    if (box.y < top)
        top = box.y - margin
    else if (box.y + box.height > top + shown)
        top = box.y + box.height + margin - shown
    const lowest = flickable.originY - flickable.topMargin
    const highest = flickable.originY + flickable.contentHeight + flickable.bottomMargin - flickable.height
    flickable.contentY = Math.max(lowest, Math.min(top, highest))
}
