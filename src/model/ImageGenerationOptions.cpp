/*
 * Holds the tables of size and quality words with their labels, and checks options against them.
 * Labels and normalized() both read these tables, so a new entry is at once accepted and labelled.
 * copyWith() passes its result through normalized(), so a copy holds only listed words and a count
 * in range, whatever the original held.
 */
#include "ImageGenerationOptions.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString &labelIn(const QList<ImageGenerationOptions::Choice> &choices, const QString &value)
{
    for (const auto &choice : choices) {
        if (choice.value == value)
            return choice.label;
    }
    // An unknown value takes the first entry's label, so each list must be non-empty and keep
    // "auto" in front.
    return choices.front().label; // "auto"
}

bool isIn(const QList<ImageGenerationOptions::Choice> &choices, const QString &value)
{
    return std::any_of(choices.begin(), choices.end(), [&](const auto &c) { return c.value == value; });
}

} // namespace

const QList<ImageGenerationOptions::Choice> &ImageGenerationOptions::supportedSizes()
{
    // Built once on first use and kept for the program's life, which lets callers hold the
    // returned reference.
    static const QList<Choice> sizes{
        {QStringLiteral("auto"), QStringLiteral("自动")},
        {QStringLiteral("1024x1024"), QStringLiteral("1:1")},
        {QStringLiteral("1536x1024"), QStringLiteral("3:2")},
        {QStringLiteral("1024x1536"), QStringLiteral("2:3")},
        {QStringLiteral("2048x2048"), QStringLiteral("1:1（2K）")},
        {QStringLiteral("2048x1152"), QStringLiteral("16:9（2K）")},
        {QStringLiteral("3840x2160"), QStringLiteral("16:9（4K）")},
        {QStringLiteral("2160x3840"), QStringLiteral("9:16（4K）")},
    };
    return sizes;
}

const QList<ImageGenerationOptions::Choice> &ImageGenerationOptions::supportedQualities()
{
    static const QList<Choice> qualities{
        {QStringLiteral("auto"), QStringLiteral("自动")},
        {QStringLiteral("low"), QStringLiteral("低质量")},
        {QStringLiteral("medium"), QStringLiteral("中等质量")},
        {QStringLiteral("high"), QStringLiteral("高质量")},
    };
    return qualities;
}

QString ImageGenerationOptions::displaySizeLabel(const QString &size)
{
    // The list is asked first because listed sizes look like pixel sizes too: "1536x1024" must
    // read "3:2", while "1792x1024" reads as itself.
    if (!isIn(supportedSizes(), size) && isPixelSize(size))
        return size;
    return labelIn(supportedSizes(), size);
}

bool ImageGenerationOptions::isPixelSize(const QString &size)
{
    // Each side has one to five digits and no leading zero, so "0x1024" and "auto" fail.
    static const QRegularExpression pattern(QStringLiteral("^[1-9][0-9]{0,4}x[1-9][0-9]{0,4}$"));
    return pattern.match(size).hasMatch();
}

QString ImageGenerationOptions::displayQualityLabel(const QString &quality)
{
    return labelIn(supportedQualities(), quality);
}

ImageGenerationOptions ImageGenerationOptions::normalized() const
{
    const QString autoWord = QStringLiteral("auto");
    // For example, "1792x1024", "high" and 7 become "auto", "high" and 4; a count of 0 becomes 1.
    return {isIn(supportedSizes(), m_size) ? m_size : autoWord,
            isIn(supportedQualities(), m_quality) ? m_quality : autoWord,
            std::clamp(m_count, 1, kMostImages)};
}

ImageGenerationOptions ImageGenerationOptions::copyWith(std::optional<QString> size,
                                                        std::optional<QString> quality,
                                                        std::optional<int> count) const
{
    // Values that were not replaced are normalized as well, so even a call without arguments can
    // change an unlisted size to "auto".
    return ImageGenerationOptions(size.value_or(m_size), quality.value_or(m_quality), count.value_or(m_count))
        .normalized();
}
