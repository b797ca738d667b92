/*
 * Serves image bytes by key across threads: one mutex guards the per-owner sets, and publishing
 * replaces an owner's whole set, so keys held only by its old set stop resolving.
 */
#include "ImageRegistry.h"

ImageRegistry &ImageRegistry::instance()
{
    static ImageRegistry registry;
    return registry;
}

QString ImageRegistry::keyFor(const QByteArray &bytes)
{
    // The buffer's address in hex, then its length: 16 bytes at 0x1a2b give "1a2b-16". Copies
    // sharing one buffer share the key.
    return QStringLiteral("%1-%2").arg(quintptr(bytes.constData()), 0, 16).arg(bytes.size());
}

QString ImageRegistry::sourceFor(const QByteArray &bytes)
{
    return QStringLiteral("image://velora/") + keyFor(bytes);
}

void ImageRegistry::publish(const QString &owner, QHash<QString, QByteArray> images)
{
    QMutexLocker lock(&m_mutex);
    m_sets.insert(owner, std::move(images));
}

QByteArray ImageRegistry::find(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &set : m_sets) {
        const auto it = set.constFind(key);
        if (it != set.constEnd())
            return *it;
    }
    return {};
}
