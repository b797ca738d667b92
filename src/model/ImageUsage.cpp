#include "ImageUsage.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

/// No answer reports more; the bound keeps sums and prices far from overflow.
constexpr qint64 kMaxTokens = 1'000'000'000'000;
/// A usage object is a few counts; a larger one is not a usage and is not kept.
constexpr qsizetype kMaxJsonSize = 4096;

/// A count member: absent or null gives nullopt in `value`; false when present but not a usable count.
bool readCount(const Json &object, const char *name, std::optional<qint64> &value)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return true;
    if (it->is_number_unsigned()) {
        const auto count = it->get<std::uint64_t>();
        if (count > std::uint64_t(kMaxTokens))
            return false;
        value = qint64(count);
        return true;
    }
    if (it->is_number_integer()) {
        const auto count = it->get<std::int64_t>();
        if (count < 0 || count > kMaxTokens)
            return false;
        value = count;
        return true;
    }
    return false;
}

/// The text/image split of one direction; false when it is malformed or adds up to more than `total`.
bool readSplit(const Json &usage, const char *name, qint64 total, std::optional<qint64> &text,
               std::optional<qint64> &image)
{
    const auto it = usage.find(name);
    if (it == usage.end() || it->is_null())
        return true;
    if (!it->is_object())
        return false;
    if (!readCount(*it, "text_tokens", text) || !readCount(*it, "image_tokens", image))
        return false;
    return text.value_or(0) + image.value_or(0) <= total;
}

QString stringMember(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

/// The per-image form; nullopt unless it has a positive count and a size and quality word.
std::optional<ImageUsage> perImageFromJson(const Json &usage, QString model)
{
    std::optional<qint64> images;
    const QString size = stringMember(usage, "size");
    const QString quality = stringMember(usage, "quality");
    if (!readCount(usage, "images", images) || images.value_or(0) <= 0 || size.isEmpty() ||
        size.size() > 20 || quality.isEmpty() || quality.size() > 20)
        return std::nullopt;
    return ImageUsage::perImage(std::move(model), *images, size, quality);
}

} // namespace

ImageUsage ImageUsage::perImage(QString model, qint64 images, const QString &size, const QString &quality)
{
    const Json object{{"images", images}, {"size", size.toStdString()}, {"quality", quality.toStdString()}};
    ImageUsage usage{.model = std::move(model),
                     .inputTextTokens = 0,
                     .inputImageTokens = 0,
                     .outputTextTokens = 0,
                     .outputImageTokens = 0,
                     .images = images,
                     .imageSize = size,
                     .imageQuality = quality};
    usage.json = QByteArray::fromStdString(object.dump());
    return usage;
}

std::optional<ImageUsage> ImageUsage::fromJson(QByteArrayView json, QString model)
{
    if (json.size() > kMaxJsonSize)
        return std::nullopt;
    const Json usage = Json::parse(json.begin(), json.end(), nullptr, false);
    if (usage.is_discarded() || !usage.is_object())
        return std::nullopt;
    if (usage.contains("images") && !usage.contains("input_tokens"))
        return perImageFromJson(usage, std::move(model));
    ImageUsage result;
    std::optional<qint64> input;
    std::optional<qint64> output;
    if (!readCount(usage, "input_tokens", input) || !readCount(usage, "output_tokens", output) || !input ||
        !output || !readCount(usage, "total_tokens", result.totalTokens))
        return std::nullopt;
    result.inputTokens = *input;
    result.outputTokens = *output;
    if (!readSplit(usage, "input_tokens_details", *input, result.inputTextTokens, result.inputImageTokens) ||
        !readSplit(usage, "output_tokens_details", *output, result.outputTextTokens,
                   result.outputImageTokens))
        return std::nullopt;
    result.model = std::move(model);
    result.json = QByteArray::fromStdString(usage.dump(-1, ' ', false, Json::error_handler_t::replace));
    return result;
}
