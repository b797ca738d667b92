#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// An image returned by the image API: bytes, a URL, or (rarely) both.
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

    const std::optional<QByteArray> &imageBytes() const { return m_imageBytes; }
    const std::optional<QString> &imageUrl() const { return m_imageUrl; }
    const QString &fileName() const { return m_fileName; }
    const QString &mimeType() const { return m_mimeType; }

    bool hasBytes() const { return m_imageBytes && !m_imageBytes->isEmpty(); }
    bool hasUrl() const { return m_imageUrl && !m_imageUrl->isEmpty(); }

    friend bool operator==(const GeneratedImageAsset &, const GeneratedImageAsset &) = default;

private:
    std::optional<QByteArray> m_imageBytes;
    std::optional<QString> m_imageUrl;
    QString m_fileName;
    QString m_mimeType;
};
