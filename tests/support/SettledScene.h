#pragma once

#include "AsyncTestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>

// The frame that shows a scene's final state. A window test judges pixels only once what it looks at has
// come to rest: on a loaded machine a fixed pause may still catch a picture half faded in or a sheet
// still rising, and on an idle one it only wastes time.

namespace detail {
inline void collectMoving(QQuickItem *item, QStringList &moving)
{
    if (!item->isVisible())
        return;
    // Pictures decode off the UI thread and fade in once they are ready (icons are drawn at once).
    const QUrl source = item->property("source").toUrl();
    if (item->inherits("QQuickImage") && !item->inherits("QQuickIconImage") && !source.isEmpty()) {
        const int status = item->property("status").toInt(); // Null, Ready, Loading, Error
        if (status == 2)
            moving << QStringLiteral("picture %1 is decoding").arg(source.toString().left(60));
        else if (status == 1 && item->opacity() < 1)
            moving << QStringLiteral("picture %1 is fading in (opacity %2)")
                          .arg(source.toString().left(60))
                          .arg(item->opacity());
    }
    if (item->inherits("QQuickFlickable") && item->property("moving").toBool())
        moving << QStringLiteral("view %1 is scrolling").arg(item->objectName());
    for (QQuickItem *child : item->childItems())
        collectMoving(child, moving);
}
} // namespace detail

/// What in `window` is still on its way to its final state, under `root` (the whole scene when null): a
/// picture decoding or fading in, a view scrolling, a popup entering or leaving. Empty once it is at rest.
inline QStringList stillMoving(QQuickWindow &window, QQuickItem *root = nullptr)
{
    QStringList moving;
    detail::collectMoving(root ? root : window.contentItem(), moving);
    for (QObject *popup : window.findChildren<QObject *>())
        if (popup->inherits("QQuickPopup") && popup->property("visible").toBool() &&
            !popup->property("opened").toBool())
            moving << QStringLiteral("popup %1 is opening or closing").arg(popup->metaObject()->className());
    return moving;
}

/// Waits until `window` is at rest (see stillMoving) and `shown` holds, so that the next grab is the frame
/// that shows the final state. Returns what had not come to rest when `timeoutMs` passed, empty on success.
template <typename Condition>
QStringList waitForRest(QQuickWindow &window, Condition shown, QQuickItem *root = nullptr,
                        int timeoutMs = 10000)
{
    QStringList moving;
    bool held = false;
    waitUntil(
        [&] {
            moving = stillMoving(window, root);
            return moving.isEmpty() && (held = shown());
        },
        timeoutMs);
    if (moving.isEmpty() && !held)
        moving << QStringLiteral("the state waited for did not show");
    return moving;
}

inline QStringList waitForRest(QQuickWindow &window, QQuickItem *root = nullptr)
{
    return waitForRest(
        window, [] { return true; }, root);
}
