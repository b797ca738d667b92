#pragma once

#include <QByteArray>
#include <QObject>
#include <QQuickItem>
#include <QString>

// Finding the scene's popups and named items the way the window tests look at them.

inline bool isOpen(QObject *popup)
{
    return popup && popup->property("opened").toBool();
}

inline bool isClosed(QObject *popup)
{
    return !popup || !popup->property("visible").toBool();
}

/// An object whose QML type is `type` (QML types get a suffix on their class name), an open one first.
inline QObject *findOfType(QObject *root, const char *type)
{
    const QByteArray prefix = QByteArray(type) + "_QMLTYPE_";
    QObject *found = nullptr;
    for (QObject *object : root->findChildren<QObject *>()) {
        const QByteArray name = object->metaObject()->className();
        if ((name.startsWith(prefix) || name == type) && (!found || isOpen(object)))
            found = object;
    }
    return found;
}

/// The first visible item of that object name under `root`.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

/// The item that shows a popup (its background, content, header and footer).
inline QQuickItem *popupItem(QObject *popup)
{
    auto *background = popup ? popup->property("background").value<QQuickItem *>() : nullptr;
    return background ? background->parentItem() : nullptr;
}
