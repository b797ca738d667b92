/*
 * Completes an image answer with facts drawn from its bytes, the response's JSON and the request's
 * options. completed() runs the steps: it settles the pixel size first, because both the size note
 * and the usage per image depend on it, then joins the text, the note and the rewritten prompts
 * into paragraphs. The response is passed along by value and no state is kept between calls.
 */
#include "AnswerDetails.h"

#include "ImageFiles.h"

namespace AnswerDetails {

namespace {

/// Revised prompts are a few sentences; a longer text is cut, not kept whole in every message.
constexpr qsizetype kMaxRevisedPrompt = 2000;

/// What both DALL·E models make when the size is left out.
const QString kDefaultPerImageSize = QStringLiteral("1024x1024");

std::optional<QString> reportedPixelSize(const Json &body)
{
    // find() gives end() on a body that is not an object, so such a body simply reports no size.
    const auto it = body.find("size");
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    const QString size = QString::fromStdString(it->get<std::string>());
    return ImageGenerationOptions::isPixelSize(size) ? std::optional(size) : std::nullopt;
}

GeneratedImageAsset renamed(const GeneratedImageAsset &image, const QString &from, const QString &to)
{
    // The closing underscore makes the whole size match, not just its beginning. With 1024x1024
    // and 1536x1024, "packy_1024x1024_a.png" becomes "packy_1536x1024_a.png"; a name without the
    // prefix is left alone.
    const QString prefix = QStringLiteral("packy_%1_").arg(from);
    if (!image.fileName().startsWith(prefix))
        return image;
    return GeneratedImageAsset(image.imageBytes(), image.imageUrl(),
                               QStringLiteral("packy_%1_").arg(to) + image.fileName().mid(prefix.size()),
                               image.mimeType());
}

} // namespace

ChatResponse withPixelSize(ChatResponse response, const Json &body, const ImageGenerationOptions &options,
                           const std::optional<QString> &sentSize)
{
    std::optional<QString> pixels;
    for (const GeneratedImageAsset &image : response.images) {
        // The assignment in the condition is intended: an image whose size cannot be read leaves
        // `pixels` empty and the loop tries the next one.
        if (image.hasBytes() && (pixels = ImageFiles::pixelSizeOf(*image.imageBytes())))
            break;
    }
    if (!pixels)
        pixels = reportedPixelSize(body);
    // The size sent is the weakest evidence, used only when neither the images nor the body gave
    // one.
    if (!pixels && sentSize && ImageGenerationOptions::isPixelSize(*sentSize))
        pixels = sentSize;
    if (!pixels)
        return response;
    // The reader named Base64 images after the size asked for (or the one reported for "auto").
    const QString named = response.resolvedOptions(options).size();
    // One size stands for the whole answer, so each image with the prefix gets it, not just the
    // image it was read from.
    for (GeneratedImageAsset &image : response.images)
        image = renamed(image, named, *pixels);
    response.pixelSize = pixels;
    return response;
}

QString sizeNote(const QString &model, const QString &chosen, const std::optional<QString> &sent,
                 const std::optional<QString> &real)
{
    if (chosen == QLatin1String("auto"))
        return {};
    if (sent && *sent != chosen) {
        // The size received is added only when it differs from the one sent as well: chosen
        // 1792x1024, sent and received 1024x1024 mentions just the replacement.
        const QString got =
            real && *real != *sent ? QStringLiteral("，返回的图片为 %1").arg(*real) : QString();
        return QStringLiteral("%1 不支持所选尺寸 %2，已改为 %3 发送%4。").arg(model, chosen, *sent, got);
    }
    // Here the chosen size was sent unchanged or no size was sent, so only the received one can
    // differ.
    if (real && *real != chosen)
        return QStringLiteral("所选尺寸为 %1，返回的图片为 %2。").arg(chosen, *real);
    return {};
}

QStringList revisedPrompts(const Json &body)
{
    QStringList prompts;
    const auto data = body.find("data");
    if (data == body.end() || !data->is_array())
        return prompts;
    for (const Json &entry : *data) {
        // An entry that is not an object yields its own end(), which the next check skips.
        const auto revised = entry.is_object() ? entry.find("revised_prompt") : entry.end();
        if (revised == entry.end() || !revised->is_string())
            continue;
        QString prompt = QString::fromStdString(revised->get<std::string>()).trimmed();
        // Cut before the duplicate check, so prompts that differ only beyond the limit count as
        // one. A cut prompt is 2001 characters long with its ellipsis.
        if (prompt.size() > kMaxRevisedPrompt)
            prompt = prompt.left(kMaxRevisedPrompt) + u'…';
        if (!prompt.isEmpty() && !prompts.contains(prompt))
            prompts.append(prompt);
    }
    return prompts;
}

ChatResponse completed(ChatResponse response, const Json &body, const ImageRequestProfile &profile,
                       const ImageGenerationOptions &options)
{
    const std::optional<QString> sent = profile.sentSize(options);
    // Must come before sizeNote() and the usage below, which read response.pixelSize.
    response = withPixelSize(std::move(response), body, options, sent);

    QStringList paragraphs{response.text};
    if (const QString note = sizeNote(profile.model(), options.size(), sent, response.pixelSize);
        !note.isEmpty())
        paragraphs.append(note);
    for (const QString &prompt : revisedPrompts(body))
        paragraphs.append(QStringLiteral("修订后的提示词：") + prompt);
    response.text = paragraphs.join(QStringLiteral("\n\n"));

    // Usage the answer already carries is left as it is, and an answer without images is given
    // none.
    if (!response.usage && profile.billedPerImage() && !response.images.isEmpty()) {
        // The size falls back from the settled one to the one sent and then to the default; a
        // quality that was not sent counts as "standard".
        response.usage =
            ImageUsage::perImage(profile.model(), response.images.size(),
                                 response.pixelSize.value_or(sent.value_or(kDefaultPerImageSize)),
                                 profile.sentQuality(options).value_or(QStringLiteral("standard")));
    }
    return response;
}

} // namespace AnswerDetails
