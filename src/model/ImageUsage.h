#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <optional>

/// The tokens one answer of the image API was billed for, as the answer reported them, with the model that
/// made it (so the cost can be priced later). Also used for sums over many answers of one model.
///
/// Models billed per image (DALL·E) report no tokens: their usage counts the images made, with their pixel
/// size and quality ({"images": 1, "size": "1024x1024", "quality": "standard"}), and all tokens are zero.
struct ImageUsage
{
    /// The model the tokens were spent on; empty when the answer did not say and the client cannot know.
    QString model;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    std::optional<qint64> totalTokens;
    std::optional<qint64> inputTextTokens;
    std::optional<qint64> inputImageTokens;
    std::optional<qint64> outputTextTokens;
    std::optional<qint64> outputImageTokens;
    /// Images billed per image; 0 for a usage in tokens.
    qint64 images = 0;
    QString imageSize;
    QString imageQuality;
    /// The usage object as received: compact JSON with its members in their order. Empty for sums.
    QByteArray json;

    bool isPerImage() const { return images > 0; }
    /// The per-image usage of `images` images of `size` and `quality` made by `model`.
    static ImageUsage perImage(QString model, qint64 images, const QString &size, const QString &quality);

    /// Input tokens billed as text: the reported split, else every input token not reported as an image's.
    qint64 textInputTokens() const
    {
        return inputTextTokens.value_or(std::max<qint64>(0, inputTokens - inputImageTokens.value_or(0)));
    }
    qint64 imageInputTokens() const { return inputImageTokens.value_or(0); }
    qint64 textOutputTokens() const { return outputTextTokens.value_or(0); }
    /// Output tokens billed as image: the reported split, else every output token not reported as text.
    qint64 imageOutputTokens() const
    {
        return outputImageTokens.value_or(std::max<qint64>(0, outputTokens - outputTextTokens.value_or(0)));
    }

    /// Reads a usage object ({"input_tokens", "output_tokens", optional "total_tokens",
    /// "input_tokens_details" and "output_tokens_details" with "text_tokens" and "image_tokens"}).
    /// nullopt when `json` is no such object: a missing or non-integer count, a negative one, a split
    /// larger than its total, or more than 4 KB of text. Also reads the per-image form.
    static std::optional<ImageUsage> fromJson(QByteArrayView json, QString model);

    friend bool operator==(const ImageUsage &, const ImageUsage &) = default;
};
