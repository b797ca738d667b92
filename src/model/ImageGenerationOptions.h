#pragma once

#include <QList>
#include <QString>

#include <optional>

/// Size and quality of one generation, as the API's words ("auto", "1024x1024", "high", ...).
class ImageGenerationOptions
{
public:
    struct Choice
    {
        QString value;
        QString label;
    };

    ImageGenerationOptions() = default;
    ImageGenerationOptions(QString size, QString quality)
        : m_size(std::move(size)), m_quality(std::move(quality))
    {}

    const QString &size() const { return m_size; }
    const QString &quality() const { return m_quality; }

    /// Sizes and qualities the API accepts, in the order the composer offers them.
    static const QList<Choice> &supportedSizes();
    static const QList<Choice> &supportedQualities();

    /// The label of a listed size; a pixel size the list does not hold ("1792x1024") reads as itself.
    static QString displaySizeLabel(const QString &size);
    static QString displayQualityLabel(const QString &quality);

    /// Unsupported words (compared exactly) become "auto".
    ImageGenerationOptions normalized() const;
    /// Whether `size` reads "{width}x{height}" with two positive whole numbers.
    static bool isPixelSize(const QString &size);
    ImageGenerationOptions copyWith(std::optional<QString> size = std::nullopt,
                                    std::optional<QString> quality = std::nullopt) const;

    friend bool operator==(const ImageGenerationOptions &, const ImageGenerationOptions &) = default;

private:
    QString m_size = QStringLiteral("auto");
    QString m_quality = QStringLiteral("auto");
};
