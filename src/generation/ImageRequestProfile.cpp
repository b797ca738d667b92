#include "ImageRequestProfile.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using ImageApiEndpoints::ApiStyle;
using EditSupport = ImageRequestProfile::EditSupport;

namespace {

QSize pixelsOf(const QString &size)
{
    const QStringList sides = size.split(u'x');
    return sides.size() == 2 ? QSize(sides[0].toInt(), sides[1].toInt()) : QSize();
}

int shapeOf(QSize size)
{
    return size.width() > size.height() ? 1 : size.width() < size.height() ? -1 : 0;
}

/// What the official API accepts from one family of models.
struct ModelFamily
{
    /// The model's name, or its start when a "-" or "." follows (snapshots, minor versions); a prefix that
    /// ends in "-" takes every name that starts with it.
    QLatin1StringView name;
    /// Sizes the family takes; empty for every size this app offers.
    QStringList sizes;
    /// This app's quality word in the family's words; empty to leave the parameter out.
    QString (*quality)(const QString &);
    bool outputFormat;
    bool inputFidelity;
    /// Asks for "response_format": "b64_json" (the official API takes the parameter from DALL·E only).
    bool base64Answers;
    EditSupport edits;
    /// The most characters a prompt may have; 0 for no limit known.
    qsizetype promptLimit;
    /// The most images ("n") one request may ask for.
    int mostImages;

    std::optional<QString> size(const QString &requested) const
    {
        if (sizes.isEmpty() || sizes.contains(requested))
            return requested;
        if (requested == QLatin1String("auto"))
            return std::nullopt;
        // The nearest size of the same shape (landscape, portrait, square) by area; when the family has no
        // size of that shape, the nearest of all.
        const QSize wanted = pixelsOf(requested);
        const auto distance = [&](const QString &size) {
            const QSize pixels = pixelsOf(size);
            const qint64 area = qint64(pixels.width()) * pixels.height();
            const qint64 apart = std::abs(area - qint64(wanted.width()) * wanted.height());
            return std::pair(shapeOf(pixels) == shapeOf(wanted) ? 0 : 1, apart);
        };
        std::optional<QString> nearest;
        for (const QString &size : sizes) {
            if (size != QLatin1String("auto") && (!nearest || distance(size) < distance(*nearest)))
                nearest = size;
        }
        return nearest;
    }
};

QString qualityAsIs(const QString &quality)
{
    return quality;
}

QString standardOrHd(const QString &quality)
{
    if (quality == QLatin1String("auto"))
        return {};
    return quality == QLatin1String("high") ? QStringLiteral("hd") : QStringLiteral("standard");
}

QString noQuality(const QString &)
{
    return {};
}

/// Any model the table does not know, and every model of the compatible style: all of this app's parameters.
const ModelFamily &anyModel()
{
    static const ModelFamily family{{}, {}, qualityAsIs, true, true, false, EditSupport::any, 0, 10};
    return family;
}

/// Earlier rows win, so a name is looked up from its most specific family to its most general.
const QList<ModelFamily> &officialFamilies()
{
    static const QStringList gptImage1Sizes{"auto", "1024x1024", "1536x1024", "1024x1536"};
    static const QList<ModelFamily> families{
        {QLatin1StringView("gpt-image-1-mini"), gptImage1Sizes, qualityAsIs, true, false, false,
         EditSupport::any, 32000, 10},
        {QLatin1StringView("gpt-image-1"), gptImage1Sizes, qualityAsIs, true, true, false, EditSupport::any,
         32000, 10},
        // Later GPT image models take the large sizes this app offers.
        {QLatin1StringView("gpt-image-"), {}, qualityAsIs, true, true, false, EditSupport::any, 32000, 10},
        {QLatin1StringView("dall-e-3"),
         {"1024x1024", "1792x1024", "1024x1792"},
         standardOrHd,
         false,
         false,
         true,
         EditSupport::none,
         4000,
         1},
        {QLatin1StringView("dall-e-2"),
         {"256x256", "512x512", "1024x1024"},
         noQuality,
         false,
         false,
         true,
         EditSupport::oneSquarePngUnder4MB,
         1000,
         10},
    };
    return families;
}

bool belongsTo(const QString &model, QLatin1StringView name)
{
    if (!model.startsWith(name, Qt::CaseInsensitive))
        return false;
    if (name.endsWith(u'-') || model.size() == name.size())
        return true;
    const QChar next = model.at(name.size());
    return next == u'-' || next == u'.';
}

const ModelFamily &officialFamilyOf(const QString &model)
{
    for (const ModelFamily &family : officialFamilies()) {
        if (belongsTo(model, family.name))
            return family;
    }
    return anyModel();
}

} // namespace

ImageRequestProfile::ImageRequestProfile(ApiStyle style, QString model, bool responseFormatRejected)
    : m_style(style), m_model(std::move(model)), m_responseFormatRejected(responseFormatRejected)
{}

ImageRequestProfile ImageRequestProfile::forSettings(const Settings &settings, bool responseFormatRejected)
{
    return ImageRequestProfile(ImageApiEndpoints::apiStyle(settings), ImageApiEndpoints::model(settings),
                               responseFormatRejected);
}

bool ImageRequestProfile::sendsResponseFormat() const
{
    return m_style == ApiStyle::compatible && !m_responseFormatRejected;
}

int ImageRequestProfile::partialImages(std::optional<int> configured, int imageCount) const
{
    // The event stream ends in one completed event with one final image, and its partial images name no
    // image they belong to: several images are asked for as a whole answer, the placeholder showing none.
    if (imageCount > 1)
        return 0;
    if (m_style == ApiStyle::compatible)
        return configured.value_or(0);
    // The DALL·E models are the ones asked for Base64; they have no streamed answers.
    return officialFamilyOf(m_model).base64Answers ? 0 : configured.value_or(2);
}

int ImageRequestProfile::mostImages() const
{
    const ModelFamily &family = m_style == ApiStyle::official ? officialFamilyOf(m_model) : anyModel();
    return std::min(family.mostImages, ImageGenerationOptions::kMostImages);
}

int ImageRequestProfile::sentCount(const ImageGenerationOptions &options) const
{
    return std::clamp(options.count(), 1, mostImages());
}

std::optional<QString> ImageRequestProfile::sentSize(const ImageGenerationOptions &options) const
{
    return m_style == ApiStyle::official ? officialFamilyOf(m_model).size(options.size())
                                         : std::optional(options.size());
}

QString ImageRequestProfile::sizeMatching(QSize picture) const
{
    QStringList sizes = m_style == ApiStyle::official ? officialFamilyOf(m_model).sizes : QStringList();
    if (sizes.isEmpty()) {
        for (const auto &choice : ImageGenerationOptions::supportedSizes())
            sizes.append(choice.value);
    }
    const auto distance = [&](const QString &size) {
        const QSize pixels = pixelsOf(size);
        const double proportions =
            std::abs(std::log(double(pixels.width()) / pixels.height() * picture.height() / picture.width()));
        const qint64 apart =
            std::abs(qint64(pixels.width()) * pixels.height() - qint64(picture.width()) * picture.height());
        return std::pair(proportions, apart);
    };
    QString nearest;
    for (const QString &size : sizes) {
        if (size != QLatin1String("auto") && (nearest.isEmpty() || distance(size) < distance(nearest)))
            nearest = size;
    }
    return nearest;
}

std::optional<QString> ImageRequestProfile::sentQuality(const ImageGenerationOptions &options) const
{
    const ModelFamily &family = m_style == ApiStyle::official ? officialFamilyOf(m_model) : anyModel();
    const QString quality = family.quality(options.quality());
    return quality.isEmpty() ? std::nullopt : std::optional(quality);
}

QList<ImageRequestProfile::Parameter> ImageRequestProfile::parameters(const ImageGenerationOptions &options,
                                                                      bool forEdit) const
{
    const ModelFamily &family = m_style == ApiStyle::official ? officialFamilyOf(m_model) : anyModel();
    QList<Parameter> parameters;
    if (const auto size = sentSize(options))
        parameters.append({QStringLiteral("size"), *size});
    if (const auto quality = sentQuality(options))
        parameters.append({QStringLiteral("quality"), *quality});
    if (family.outputFormat)
        parameters.append({QStringLiteral("output_format"), QStringLiteral("png")});
    if (sendsResponseFormat())
        parameters.append({QStringLiteral("response_format"), QStringLiteral("url")});
    else if (family.base64Answers)
        parameters.append({QStringLiteral("response_format"), QStringLiteral("b64_json")});
    if (forEdit && family.inputFidelity)
        parameters.append({QStringLiteral("input_fidelity"), QStringLiteral("high")});
    return parameters;
}

QString ImageRequestProfile::imageFieldName(qsizetype imageCount) const
{
    return m_style == ApiStyle::official && imageCount > 1 ? QStringLiteral("image[]")
                                                           : QStringLiteral("image");
}

EditSupport ImageRequestProfile::editSupport() const
{
    return m_style == ApiStyle::official ? officialFamilyOf(m_model).edits : EditSupport::any;
}

std::optional<QString> ImageRequestProfile::editRefusal(qsizetype imageCount, bool masked) const
{
    switch (editSupport()) {
    case EditSupport::any:
        return std::nullopt;
    case EditSupport::none:
        return QStringLiteral("模型 %1 只能根据文字生成图片，不能使用参考图，也不能局部重绘或扩图。"
                              "请移除参考图后再发送，或把 OPENAI_IMAGE_MODEL 换成 gpt-image-1、dall-e-2 "
                              "等能编辑图片的模型。")
            .arg(m_model);
    case EditSupport::oneSquarePngUnder4MB:
        if (!masked && imageCount > 1)
            return QStringLiteral("模型 %1 一次只能使用一张参考图，当前有 %2 张。请只保留一张后再发送。")
                .arg(m_model)
                .arg(imageCount);
        return std::nullopt;
    }
    return std::nullopt;
}

QString ImageRequestProfile::composePrompt(bool hasReferenceImages, const ImageGenerationOptions &options,
                                           const QString &prompt) const
{
    const ImageGenerationOptions sent(sentSize(options).value_or(options.size()), options.quality());
    return ImageApiEndpoints::composePrompt(hasReferenceImages, sent, prompt);
}

std::optional<QString> ImageRequestProfile::promptRefusal(const QString &composedPrompt) const
{
    const qsizetype limit = officialFamilyOf(m_model).promptLimit;
    // Characters as the API counts them: code points, not UTF-16 units.
    const qsizetype length = composedPrompt.toUcs4().size();
    if (limit == 0 || length <= limit)
        return std::nullopt;
    return QStringLiteral("提示词过长：模型 %1 的提示词最多 %2 个字符，加上尺寸和质量要求后共 %3 个字符。"
                          "请缩短后再发送。")
        .arg(m_model)
        .arg(limit)
        .arg(length);
}

bool ImageRequestProfile::billedPerImage() const
{
    return officialFamilyOf(m_model).base64Answers;
}
