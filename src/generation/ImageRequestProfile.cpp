#include "ImageRequestProfile.h"

#include <QStringList>

#include <optional>

using ImageApiEndpoints::ApiStyle;

namespace {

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

    std::optional<QString> size(const QString &requested) const
    {
        if (sizes.isEmpty() || sizes.contains(requested))
            return requested;
        if (sizes.contains(QLatin1String("auto")))
            return QStringLiteral("auto");
        return std::nullopt;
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
    static const ModelFamily family{{}, {}, qualityAsIs, true, true};
    return family;
}

/// Earlier rows win, so a name is looked up from its most specific family to its most general.
const QList<ModelFamily> &officialFamilies()
{
    static const QStringList gptImage1Sizes{"auto", "1024x1024", "1536x1024", "1024x1536"};
    static const QList<ModelFamily> families{
        {QLatin1StringView("gpt-image-1-mini"), gptImage1Sizes, qualityAsIs, true, false},
        {QLatin1StringView("gpt-image-1"), gptImage1Sizes, qualityAsIs, true, true},
        // Later GPT image models take the large sizes this app offers.
        {QLatin1StringView("gpt-image-"), {}, qualityAsIs, true, true},
        {QLatin1StringView("dall-e-3"), {"1024x1024"}, standardOrHd, false, false},
        {QLatin1StringView("dall-e-2"), {"1024x1024"}, noQuality, false, false},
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

QList<ImageRequestProfile::Parameter> ImageRequestProfile::parameters(const ImageGenerationOptions &options,
                                                                      bool forEdit) const
{
    const ModelFamily &family = m_style == ApiStyle::official ? officialFamilyOf(m_model) : anyModel();
    QList<Parameter> parameters;
    if (const auto size = family.size(options.size()))
        parameters.append({QStringLiteral("size"), *size});
    if (const QString quality = family.quality(options.quality()); !quality.isEmpty())
        parameters.append({QStringLiteral("quality"), quality});
    if (family.outputFormat)
        parameters.append({QStringLiteral("output_format"), QStringLiteral("png")});
    if (sendsResponseFormat())
        parameters.append({QStringLiteral("response_format"), QStringLiteral("url")});
    if (forEdit && family.inputFidelity)
        parameters.append({QStringLiteral("input_fidelity"), QStringLiteral("high")});
    return parameters;
}

QString ImageRequestProfile::imageFieldName(qsizetype imageCount) const
{
    return m_style == ApiStyle::official && imageCount > 1 ? QStringLiteral("image[]")
                                                           : QStringLiteral("image");
}
