/*
 * Converts image attachments and generation options to and from compact JSON text. Encoding builds
 * an ordered object and passes it to dumpCompact(). Decoding images comes in two strengths:
 * decodeLocalImages() skips damaged elements and fills in missing names and types, while the exact
 * readers share exactImage() and refuse the whole input if one part is wrong. Parsing runs with
 * exceptions off, so malformed text shows up as a discarded value that the readers test for.
 */
#include "StoredJson.h"

#include "Base64.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace StoredJson {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QByteArray dumpCompact(const ordered_json &value)
{
    // An indent of -1 keeps everything on one line and `false` leaves non-ASCII characters
    // unescaped. The replace handler puts U+FFFD in place of invalid UTF-8, where the default
    // would throw.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

/// A member as text: strings as they are, other values in their JSON form; nullopt when missing or null.
std::optional<QString> memberText(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Lets a number and its text form read alike: 2 and "2" both give "2". Strings are returned
    // earlier because dump() would add quotes to them.
    return QString::fromStdString(it->dump());
}

std::optional<ordered_json> parse(const std::optional<QByteArray> &json)
{
    if (!json || json->trimmed().isEmpty())
        return std::nullopt;
    // With `false` as the last argument a syntax error gives a discarded value instead of an
    // exception.
    ordered_json value = ordered_json::parse(json->begin(), json->end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

ordered_json imageObject(const ChatImageAttachment &image)
{
    ordered_json object;
    // ordered_json writes members in the order they are added, so these assignments fix the stored
    // form.
    object["name"] = utf8(image.name());
    object["mimeType"] = utf8(image.mimeType());
    object["bytesBase64"] = image.bytes().toBase64().toStdString();
    return object;
}

/// An element written by imageObject(), all three members strings and the bytes valid Base64.
std::optional<ChatImageAttachment> exactImage(const ordered_json &element)
{
    if (!element.is_object())
        return std::nullopt;
    for (const char *member : {"name", "mimeType", "bytesBase64"}) {
        // The presence test has to come first: operator[] on a const object is undefined for a
        // missing key.
        if (!element.contains(member) || !element[member].is_string())
            return std::nullopt;
    }
    // Read by reference, because an image's Base64 can run to megabytes and a copy would serve no
    // purpose.
    const std::string &base64 = element["bytesBase64"].get_ref<const std::string &>();
    auto bytes = Base64::decode(QByteArrayView(base64.data(), qsizetype(base64.size())));
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return ChatImageAttachment(std::move(*bytes), QString::fromStdString(element["name"].get<std::string>()),
                               QString::fromStdString(element["mimeType"].get<std::string>()));
}

} // namespace

std::optional<QByteArray> encodeLocalImages(const QList<ChatImageAttachment> &images)
{
    // An empty list is stored as NULL, not as "[]".
    if (images.isEmpty())
        return std::nullopt;
    ordered_json array = ordered_json::array();
    for (const auto &image : images)
        array.push_back(imageObject(image));
    return dumpCompact(array);
}

QByteArray encodeImage(const ChatImageAttachment &image)
{
    return dumpCompact(imageObject(image));
}

std::optional<ChatImageAttachment> decodeImageExactly(QByteArrayView json)
{
    const ordered_json value = ordered_json::parse(json.begin(), json.end(), nullptr, false);
    return value.is_discarded() ? std::nullopt : exactImage(value);
}

std::optional<QList<ChatImageAttachment>> decodeImagesExactly(const std::optional<QByteArray> &json)
{
    // Only nullopt counts as an empty list. Blank text is a parse error here and gives nullopt,
    // whereas decodeLocalImages() reads it as no images.
    if (!json)
        return QList<ChatImageAttachment>();
    const ordered_json value = ordered_json::parse(json->begin(), json->end(), nullptr, false);
    if (value.is_discarded() || !value.is_array())
        return std::nullopt;
    QList<ChatImageAttachment> images;
    for (const auto &element : value) {
        auto image = exactImage(element);
        // One bad element rejects the list: of three images with one damaged, this returns
        // nullopt, where decodeLocalImages() would return the other two.
        if (!image)
            return std::nullopt;
        images.append(std::move(*image));
    }
    return images;
}

QList<ChatImageAttachment> decodeLocalImages(const std::optional<QByteArray> &json)
{
    QList<ChatImageAttachment> images;
    const auto value = parse(json);
    if (!value || !value->is_array())
        return images;
    for (const auto &element : *value) {
        if (!element.is_object())
            continue;
        const QString base64 = memberText(element, "bytesBase64").value_or(QString());
        // Without image data there is nothing to show, so the element is dropped, not the list.
        if (base64.isEmpty())
            continue;
        auto bytes = Base64::decode(base64.toLatin1());
        if (!bytes)
            continue;
        // The defaults apply only to a missing or null member; an empty string that was stored
        // stays empty.
        images.append(ChatImageAttachment(std::move(*bytes),
                                          memberText(element, "name").value_or("image.png"),
                                          memberText(element, "mimeType").value_or("image/png")));
    }
    return images;
}

std::optional<QByteArray> encodeGenerationOptions(const std::optional<ImageGenerationOptions> &options)
{
    if (!options)
        return std::nullopt;
    ordered_json object;
    object["size"] = utf8(options->size());
    object["quality"] = utf8(options->quality());
    // One image, as every answer was before variations, keeps the form earlier releases wrote.
    if (options->count() > 1)
        object["n"] = options->count();
    return dumpCompact(object);
}

std::optional<ImageGenerationOptions> decodeGenerationOptions(const std::optional<QByteArray> &json)
{
    const auto value = parse(json);
    if (!value || !value->is_object())
        return std::nullopt;
    const QString size = memberText(*value, "size").value_or(QString());
    const QString quality = memberText(*value, "quality").value_or(QString());
    const auto aspectRatio = memberText(*value, "aspectRatio");
    // A count alone does not make options: {"n":2} reads as nothing stored.
    if (size.isEmpty() && quality.isEmpty() && aspectRatio.value_or(QString()).isEmpty())
        return std::nullopt;
    // normalized() brings a count that is no whole number of 1 to 4 (read as 0 when it is none) into range.
    const int count = memberText(*value, "n").value_or(QStringLiteral("1")).toInt();
    // A stored size wins over the aspect ratio, which is used only without one.
    // {"aspectRatio":"16:9"} thus becomes size "1536x1024", quality "auto" and count 1 before
    // normalized() runs.
    return ImageGenerationOptions(size.isEmpty() ? mapLegacyAspectRatioToSize(aspectRatio) : size,
                                  quality.isEmpty() ? QStringLiteral("auto") : quality, count)
        .normalized();
}

QString mapLegacyAspectRatioToSize(const std::optional<QString> &aspectRatio)
{
    // An empty optional equals none of these texts, so a missing ratio falls through to "auto", as
    // an unknown one does.
    if (aspectRatio == QLatin1String("1:1"))
        return QStringLiteral("1024x1024");
    // 16:9 shares the 3:2 size: 1536 / 1024 is 1.5, so the shape is landscape but not the exact
    // ratio.
    if (aspectRatio == QLatin1String("3:2") || aspectRatio == QLatin1String("16:9"))
        return QStringLiteral("1536x1024");
    if (aspectRatio == QLatin1String("2:3") || aspectRatio == QLatin1String("9:16"))
        return QStringLiteral("1024x1536");
    return QStringLiteral("auto");
}

} // namespace StoredJson
