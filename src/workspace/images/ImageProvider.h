#pragma once

#include <QQuickAsyncImageProvider>

class ImageCache;

/// Serves "image://velora/{key}" to the views from the image cache, decoded off the UI thread.
///
/// The engine owns the provider; the cache must outlive the engine.
class ImageProvider : public QQuickAsyncImageProvider
{
public:
    explicit ImageProvider(ImageCache &cache) : m_cache(cache) {}
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    ImageCache &m_cache;
};
