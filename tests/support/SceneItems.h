#pragma once

#include <QQuickItem>
#include <QString>

/// The first visible item of that object name under `root`, depth first; popups included when `root` is
/// the window's content item (they live in its overlay).
inline QQuickItem *shownItem(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem *inner = shownItem(child, name))
            return inner;
    }
    return nullptr;
}

/// Every visible item of that object name under `root`, in the order the scene holds them.
inline QList<QQuickItem *> shownItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            found << child;
        found << shownItems(child, name);
    }
    return found;
}
