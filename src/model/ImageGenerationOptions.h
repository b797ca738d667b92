#pragma once

#include <QList>
#include <QString>

#include <optional>

/// Size, quality and number of images of one generation, as the API's words ("auto", "1024x1024", "high",
/// ...) and its "n".
class ImageGenerationOptions
{
public:
    struct Choice
    {
        QString value;
        QString label;
    };

    ImageGenerationOptions() = default;
    ImageGenerationOptions(QString size, QString quality, int count = 1)
        : m_size(std::move(size)), m_quality(std::move(quality)), m_count(count)
    {}

    const QString &size() const { return m_size; }
    const QString &quality() const { return m_quality; }
    /// How many images one send asks for: variations of the same prompt, shown side by side.
    int count() const { return m_count; }

    /// The most images the composer offers for one send.
    static constexpr int kMostImages = 4;

    /// Sizes and qualities the API accepts, in the order the composer offers them.
    static const QList<Choice> &supportedSizes();
    static const QList<Choice> &supportedQualities();

    /// The label of a listed size; a pixel size the list does not hold ("1792x1024") reads as itself.
    static QString displaySizeLabel(const QString &size);
    static QString displayQualityLabel(const QString &quality);

    /// Unsupported words (compared exactly) become "auto"; a count outside 1 to kMostImages the nearest of
    /// them.
    ImageGenerationOptions normalized() const;
    /// Whether `size` reads "{width}x{height}" with two positive whole numbers.
    static bool isPixelSize(const QString &size);
    ImageGenerationOptions copyWith(std::optional<QString> size = std::nullopt,
                                    std::optional<QString> quality = std::nullopt,
                                    std::optional<int> count = std::nullopt) const;

    friend bool operator==(const ImageGenerationOptions &, const ImageGenerationOptions &) = default;

private:
    QString m_size = QStringLiteral("auto");
    QString m_quality = QStringLiteral("auto");
    int m_count = 1;
};
