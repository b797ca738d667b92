#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

/// Image bytes the screen shows, reachable from the image provider's worker threads by key.
///
/// Each owner (the timeline, the composer, ...) publishes the whole set it shows; bytes are implicitly
/// shared, so publishing copies nothing. Keys follow the bytes' identity, so a re-published image keeps its
/// key and its decoded copy in the provider's cache.
class ImageRegistry
{
public:
    static ImageRegistry &instance();

    /// "image://velora/{key}" for these bytes.
    static QString sourceFor(const QByteArray &bytes);
    static QString keyFor(const QByteArray &bytes);

    void publish(const QString &owner, QHash<QString, QByteArray> images);
    QByteArray find(const QString &key) const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QHash<QString, QByteArray>> m_sets;
};
