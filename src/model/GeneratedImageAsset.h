#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// An image returned by the image API: bytes, a URL, or (rarely) both. Once stored it also knows its row
/// (`storedId`); a stored image whose bytes were left in the store (`bytesInStore`) is shown and used by
/// reading them from there when needed.
class GeneratedImageAsset
{
public:
    GeneratedImageAsset() = default;
    GeneratedImageAsset(std::optional<QByteArray> imageBytes, std::optional<QString> imageUrl,
                        QString fileName, QString mimeType)
        : m_imageBytes(std::move(imageBytes)), m_imageUrl(std::move(imageUrl)),
          m_fileName(std::move(fileName)), m_mimeType(std::move(mimeType))
    {}

    static GeneratedImageAsset fromBytes(QByteArray bytes, QString fileName, QString mimeType)
    {
        return {std::move(bytes), std::nullopt, std::move(fileName), std::move(mimeType)};
    }
    static GeneratedImageAsset fromUrl(QString url, QString fileName, QString mimeType)
    {
        return {std::nullopt, std::move(url), std::move(fileName), std::move(mimeType)};
    }
    /// The stored image `id` without its bytes, which stay in the store when `bytesInStore`.
    static GeneratedImageAsset stored(qint64 id, bool bytesInStore, std::optional<QString> imageUrl,
                                      QString fileName, QString mimeType)
    {
        GeneratedImageAsset asset(std::nullopt, std::move(imageUrl), std::move(fileName),
                                  std::move(mimeType));
        asset.m_storedId = id;
        asset.m_bytesInStore = bytesInStore;
        return asset;
    }

    const std::optional<QByteArray> &imageBytes() const { return m_imageBytes; }
    const std::optional<QString> &imageUrl() const { return m_imageUrl; }
    const QString &fileName() const { return m_fileName; }
    const QString &mimeType() const { return m_mimeType; }

    bool hasBytes() const { return m_imageBytes && !m_imageBytes->isEmpty(); }
    bool hasUrl() const { return m_imageUrl && !m_imageUrl->isEmpty(); }
    /// The generated_images row of a stored image.
    const std::optional<qint64> &storedId() const { return m_storedId; }
    /// The image's bytes are in its stored row and not held here.
    bool bytesInStore() const { return m_bytesInStore; }

    GeneratedImageAsset withStoredId(qint64 id) const
    {
        GeneratedImageAsset asset = *this;
        asset.m_storedId = id;
        return asset;
    }
    /// This stored image with its bytes left in the store; other images as they are.
    GeneratedImageAsset withoutStoredBytes() const
    {
        if (!m_storedId || !hasBytes())
            return *this;
        return stored(*m_storedId, true, m_imageUrl, m_fileName, m_mimeType);
    }
    /// This image holding `bytes`.
    GeneratedImageAsset withBytes(QByteArray bytes) const
    {
        GeneratedImageAsset asset = *this;
        asset.m_imageBytes = std::move(bytes);
        asset.m_bytesInStore = false;
        return asset;
    }

    friend bool operator==(const GeneratedImageAsset &, const GeneratedImageAsset &) = default;

private:
    std::optional<QByteArray> m_imageBytes;
    std::optional<QString> m_imageUrl;
    QString m_fileName;
    QString m_mimeType;
    std::optional<qint64> m_storedId;
    bool m_bytesInStore = false;
};
