/*
 * Decides whether a generation or edit request keeps the rules of its model, and describes the
 * first breach found. Both entry points map the model name to a family, then run every parameter
 * except the model and the prompt through the same checkers, which compare values as text so that
 * JSON members and form fields can share them. An edit also has its images and mask examined,
 * after its parameters. An empty result means that nothing was refused.
 */
#include "OfficialRules.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QStringList>

namespace OfficialRules {

namespace {

using Json = nlohmann::ordered_json;

// Models are grouped by the rules they share. Where one model differs from its family, the check
// has to look at the model name as well, as "input_fidelity" does.
enum class Family { gptImage1, gptImage2, dallE3, dallE2 };

const QHash<QString, Family> &models()
{
    static const QHash<QString, Family> models{
        {"gpt-image-1", Family::gptImage1},   {"gpt-image-1-mini", Family::gptImage1},
        {"gpt-image-1.5", Family::gptImage1}, {"gpt-image-2", Family::gptImage2},
        {"dall-e-3", Family::dallE3},         {"dall-e-2", Family::dallE2},
    };
    return models;
}

bool isGptImage(Family family)
{
    return family == Family::gptImage1 || family == Family::gptImage2;
}

// Sizes are matched as exact text. A family added without a case here would get the empty list,
// and so have every size refused.
QStringList sizesOf(Family family)
{
    switch (family) {
    case Family::gptImage1:
        return {"auto", "1024x1024", "1536x1024", "1024x1536"};
    case Family::gptImage2:
        return {"auto",      "1024x1024", "1536x1024", "1024x1536",
                "2048x2048", "2048x1152", "3840x2160", "2160x3840"};
    case Family::dallE3:
        return {"1024x1024", "1792x1024", "1024x1792"};
    case Family::dallE2:
        return {"256x256", "512x512", "1024x1024"};
    }
    return {};
}

// Both GPT image families share the default, so a new family lands there too unless it gets its
// own case.
QStringList qualitiesOf(Family family)
{
    switch (family) {
    case Family::dallE3:
        return {"standard", "hd"};
    case Family::dallE2:
        return {"standard"};
    default:
        return {"auto", "low", "medium", "high"};
    }
}

Refusal unknown(const QString &name)
{
    return {QStringLiteral("Unknown parameter: '%1'.").arg(name), name, QStringLiteral("unknown_parameter")};
}

// The separator closes one quote and opens the next, while the outer pair is in the template:
// "url" and "b64_json" come out as 'url', 'b64_json'.
Refusal invalid(const QString &name, const QString &value, const QStringList &supported)
{
    return {QStringLiteral("Invalid value for '%1': '%2'. Supported values are: '%3'.")
                .arg(name, value, supported.join(QStringLiteral("', '"))),
            name, QStringLiteral("invalid_value")};
}

// For a parameter that exists but not for this model; unknown() is for names that the endpoint
// does not have at all.
Refusal unsupported(const QString &name, const QString &model)
{
    return {QStringLiteral("The '%1' parameter is not supported with model '%2'.").arg(name, model), name,
            QStringLiteral("unsupported_parameter")};
}

/// The parameters both endpoints share, each with the families that take it; "model", "prompt" and "n" are
/// checked apart.
std::optional<Refusal> checkParameter(const QString &name, const QString &value, const QString &model,
                                      Family family, bool edit)
{
    if (name == QLatin1String("size")) {
        if (!sizesOf(family).contains(value))
            return invalid(name, value, sizesOf(family));
    } else if (name == QLatin1String("quality")) {
        if (!qualitiesOf(family).contains(value))
            return invalid(name, value, qualitiesOf(family));
    } else if (name == QLatin1String("response_format")) {
        // The GPT image models always answer in Base64 and do not know the parameter at all.
        if (isGptImage(family))
            return unknown(name);
        if (value != QLatin1String("url") && value != QLatin1String("b64_json"))
            return invalid(name, value, {"url", "b64_json"});
    } else if (name == QLatin1String("output_format") || name == QLatin1String("background") ||
               name == QLatin1String("output_compression")) {
        if (!isGptImage(family))
            return unsupported(name, model);
        // Only "output_format" has its value checked; "background" and "output_compression" pass
        // with any value once the family takes them.
        if (name == QLatin1String("output_format") && !QStringList{"png", "jpeg", "webp"}.contains(value))
            return invalid(name, value, {"png", "jpeg", "webp"});
    } else if (name == QLatin1String("input_fidelity") && edit) {
        if (!isGptImage(family) || model == QLatin1String("gpt-image-1-mini"))
            return unsupported(name, model);
        if (value != QLatin1String("high") && value != QLatin1String("low"))
            return invalid(name, value, {"high", "low"});
    } else if (name == QLatin1String("style") && !edit) {
        if (family != Family::dallE3)
            return unsupported(name, model);
    } else if (name == QLatin1String("moderation") && !edit) {
        if (!isGptImage(family))
            return unsupported(name, model);
    } else if (name == QLatin1String("stream")) {
        if (!isGptImage(family))
            return unsupported(name, model);
        // A JSON boolean arrives here as the text "true" or "false", just like a form field.
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return invalid(name, value, {"true", "false"});
    } else if (name == QLatin1String("partial_images")) {
        if (!isGptImage(family))
            return unsupported(name, model);
        if (!QStringList{"0", "1", "2", "3"}.contains(value))
            return invalid(name, value, {"0", "1", "2", "3"});
    } else if (name != QLatin1String("user")) {
        // Names tied to one endpoint also end here when sent to the other: "style" on an edit is
        // unknown, whereas on a generation for a GPT image model it is unsupported.
        return unknown(name);
    }
    return std::nullopt;
}

// Text that is not a whole number, such as "2.5" or "null", leaves `ok` false and is refused like
// a number out of range. A count of 2 passes for dall-e-2 but not for dall-e-3.
std::optional<Refusal> checkCount(const QString &n, Family family)
{
    bool ok = false;
    const int count = n.toInt(&ok);
    const int most = family == Family::dallE3 ? 1 : 10;
    if (!ok || count < 1 || count > most)
        return Refusal{QStringLiteral("Invalid value for 'n': %1 (1 to %2 for this model).").arg(n).arg(most),
                       QStringLiteral("n"), QStringLiteral("invalid_value")};
    return std::nullopt;
}

// A string is taken as it is, because dump() would put quotes around it and no comparison would
// match. Other values use their JSON text: 2 becomes "2", true becomes "true".
QString textOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

// The format is detected from the bytes, so the part's file name and declared type play no role.
// Data that no installed Qt image plugin recognises gives an empty result, which matches none of
// the accepted formats. The copy is needed because QBuffer wants a non-const array.
QByteArray formatOf(const QByteArray &data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

Refusal imageRefusal(const QString &message, const char *param = "image")
{
    return {message, QString::fromLatin1(param), QStringLiteral("invalid_image")};
}

/// The images of an edit: the formats, counts, sizes and shapes the model takes.
std::optional<Refusal> checkImages(const QList<const FormPart *> &images, const FormPart *mask,
                                   const QString &model, Family family)
{
    // Has to come first: the code below calls front() on the list, which needs at least one image.
    if (images.isEmpty())
        return Refusal{QStringLiteral("Missing required parameter: 'image'."), QStringLiteral("image"),
                       QStringLiteral("missing_required_parameter")};
    if (family == Family::dallE2) {
        if (images.size() > 1)
            return imageRefusal(QStringLiteral("dall-e-2 edits take exactly one image."));
        const FormPart &image = *images.front();
        if (formatOf(image.data) != "png")
            return imageRefusal(QStringLiteral("Invalid input image - dall-e-2 takes a PNG file."));
        // The limit itself is excluded: a file of exactly 4,194,304 bytes is refused.
        if (image.data.size() >= 4 * 1024 * 1024)
            return imageRefusal(QStringLiteral("Invalid input image - must be less than 4 MB."));
        const QImage decoded = QImage::fromData(image.data, "PNG");
        // A PNG that cannot be decoded gives a null image of 0x0, which passes as square; it is
        // refused by the alpha check below or, when there is a mask, by the mask checks.
        if (decoded.width() != decoded.height())
            return imageRefusal(QStringLiteral("Invalid input image - must be square, got %1x%2.")
                                    .arg(decoded.width())
                                    .arg(decoded.height()));
        // With a mask the alpha channel is required of the mask instead, further down.
        if (!mask && !decoded.hasAlphaChannel())
            return imageRefusal(
                QStringLiteral("Invalid input image - format must be in ['RGBA', 'LA', 'L'], got RGB."));
    } else {
        if (images.size() > 16)
            return imageRefusal(QStringLiteral("At most 16 images can be edited at once."));
        for (const FormPart *image : images) {
            if (!QList<QByteArray>{"png", "jpeg", "webp"}.contains(formatOf(image->data)))
                return imageRefusal(
                    QStringLiteral("Invalid image file '%1': %2 takes PNG, JPEG or WebP images.")
                        .arg(QString::fromUtf8(image->fileName), model));
        }
    }
    if (mask) {
        // The first image sets the dimensions the mask must have. Its format is left for Qt to
        // detect, since GPT image models also take JPEG and WebP.
        const QImage first = QImage::fromData(images.front()->data);
        const QImage decoded = QImage::fromData(mask->data, "PNG");
        // Tested before the dimensions, so that a JPEG mask is reported for its format and not for
        // the size of an image that failed to decode.
        if (formatOf(mask->data) != "png" || mask->data.size() >= 4 * 1024 * 1024)
            return imageRefusal(QStringLiteral("Invalid mask - must be a PNG file of less than 4 MB."),
                                "mask");
        if (decoded.size() != first.size() || !decoded.hasAlphaChannel())
            return imageRefusal(
                QStringLiteral("Invalid mask - must have an alpha channel and the image's dimensions."),
                "mask");
    }
    return std::nullopt;
}

/// A model the description does not list is taken as a later GPT image model.
Family familyOf(const QString &model)
{
    // So "gpt-image-3" would get the sizes of gpt-image-2, and a misspelt name is not refused as
    // such.
    return models().value(model, Family::gptImage2);
}

} // namespace

std::optional<Refusal> checkGeneration(const Json &body)
{
    // The contains() test is required: operator[] on a const Json must not be given a missing key.
    // Without a model the dall-e-2 rules apply.
    const QString model = body.contains("model") ? textOf(body["model"]) : QStringLiteral("dall-e-2");
    const Family family = familyOf(model);
    // The ordered Json type keeps members as they were sent, so with several faults the earliest
    // one is reported.
    for (const auto &[key, value] : body.items()) {
        const QString name = QString::fromStdString(key);
        if (name == QLatin1String("model") || name == QLatin1String("prompt"))
            continue;
        const auto refusal = name == QLatin1String("n")
                                 ? checkCount(textOf(value), family)
                                 : checkParameter(name, textOf(value), model, family, false);
        if (refusal)
            return refusal;
    }
    return std::nullopt;
}

std::optional<Refusal> checkEdit(const QList<FormPart> &parts)
{
    QString model = QStringLiteral("dall-e-2");
    // The model is looked up in a pass of its own, because its field may come after the parameters
    // that depend on it. If it is sent twice, the last one counts.
    for (const FormPart &part : parts) {
        if (part.name == "model" && !part.hasFileName)
            model = QString::fromUtf8(part.data);
    }
    const Family family = familyOf(model);
    // No edit is accepted for this family, so the refusal names the other listed models as the
    // supported values.
    if (family == Family::dallE3) {
        QStringList takes;
        for (auto it = models().cbegin(); it != models().cend(); ++it) {
            if (*it != Family::dallE3)
                takes.append(it.key());
        }
        // QHash has no fixed order; sorting keeps the message the same from run to run.
        takes.sort();
        return invalid(QStringLiteral("model"), model, takes);
    }
    // These pointers refer into `parts`, which stays unchanged for the whole call, so nothing is
    // copied or owned here.
    QList<const FormPart *> images;
    const FormPart *mask = nullptr;
    for (const FormPart &part : parts) {
        const QString name = QString::fromUtf8(part.name);
        if (part.hasFileName && (name == QLatin1String("image") || name == QLatin1String("image[]"))) {
            images.append(&part);
        } else if (part.hasFileName && name == QLatin1String("mask")) {
            // A later mask replaces an earlier one, whereas images add up.
            mask = &part;
        } else if (part.hasFileName) {
            // A file is accepted only under the image and mask names. The reverse holds too: a
            // plain text field called "image" reaches checkParameter and is unknown there.
            return unknown(name);
        } else if (name == QLatin1String("n")) {
            if (auto refusal = checkCount(QString::fromUtf8(part.data), family))
                return refusal;
        } else if (name != QLatin1String("model") && name != QLatin1String("prompt")) {
            if (auto refusal = checkParameter(name, QString::fromUtf8(part.data), model, family, true))
                return refusal;
        }
    }
    // Images come last, so a bad parameter is reported even when the image is missing too.
    return checkImages(images, mask, model, family);
}

} // namespace OfficialRules
