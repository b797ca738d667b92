/*
 * Estimates what image generation cost from a table of prices per model. The table starts from the
 * shipped resource, and withUserFile lays the user's entries over it. A model is priced either per
 * image, by quality and size, or per million tokens, and cost chooses the formula by the kind of
 * usage reported. Model, quality and size names are lower-cased both when stored and when looked
 * up, so their case does not matter. Whatever cannot be priced yields nullopt, never a guess of
 * zero.
 */
#include "ImagePriceTable.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

using Json = nlohmann::ordered_json;

// Zero is a valid price; a missing, negative or non-numeric one gives nullopt.
std::optional<double> price(const Json &entry, const char *kind)
{
    const auto it = entry.find(kind);
    if (it == entry.end() || !it->is_number() || it->get<double>() < 0)
        return std::nullopt;
    return it->get<double>();
}

/// {"<quality>": {"<size>": dollars}}; nullopt unless every price is a number of at least zero.
std::optional<QHash<QString, QHash<QString, double>>> perImagePrices(const Json &table)
{
    // An empty table is refused because cost() recognises a per-image model by its non-empty
    // perImage; an empty one would pass for a token-priced model.
    if (!table.is_object() || table.empty())
        return std::nullopt;
    QHash<QString, QHash<QString, double>> prices;
    for (const auto &[quality, sizes] : table.items()) {
        if (!sizes.is_object() || sizes.empty())
            return std::nullopt;
        for (const auto &[size, dollars] : sizes.items()) {
            if (!dollars.is_number() || dollars.get<double>() < 0)
                return std::nullopt;
            prices[QString::fromStdString(quality).toLower()][QString::fromStdString(size).toLower()] =
                dollars.get<double>();
        }
    }
    return prices;
}

} // namespace

// A faulty model is skipped and the rest are still read, so the result can hold good entries even
// when `problem` is set. Callers that want all or nothing must check `problem`.
ImagePriceTable ImagePriceTable::fromJson(const QByteArray &json, QString *problem)
{
    const auto fail = [problem](const QString &why) {
        // Keeps the first fault only; later ones do not overwrite it.
        if (problem && problem->isEmpty())
            *problem = why;
    };
    ImagePriceTable table;
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        fail(QStringLiteral("不是有效的 JSON 对象"));
        return table;
    }
    if (!root.contains("models") || !root["models"].is_object()) {
        fail(QStringLiteral("缺少 \"models\" 对象"));
        return table;
    }
    for (const auto &[name, entry] : root["models"].items()) {
        const QString model = QString::fromStdString(name).toLower();
        if (!entry.is_object()) {
            fail(QStringLiteral("模型 %1 的价格不是对象").arg(model));
            continue;
        }
        // "per_image" decides the kind: any token prices beside it are not read, even when the
        // per-image table is faulty.
        if (entry.contains("per_image")) {
            if (const auto perImage = perImagePrices(entry["per_image"]))
                table.m_models.insert(model, Prices{.perImage = *perImage});
            else
                fail(QStringLiteral("模型 %1 的 \"per_image\" 不是“质量 → 尺寸 → 美元”的价格表").arg(model));
            continue;
        }
        const auto textInput = price(entry, "text_input");
        const auto imageInput = price(entry, "image_input");
        const auto imageOutput = price(entry, "image_output");
        // "text_output" may be absent, but if present it must be a valid price.
        if (!textInput || !imageInput || !imageOutput ||
            (entry.contains("text_output") && !price(entry, "text_output"))) {
            fail(QStringLiteral("模型 %1 缺少 text_input、image_input 或 image_output 价格").arg(model));
            continue;
        }
        table.m_models.insert(model,
                              Prices{*textInput, *imageInput, *imageOutput, price(entry, "text_output")});
    }
    return table;
}

const ImagePriceTable &ImagePriceTable::shipped()
{
    // A constant shipped in the resources, like the prompt templates; never changes while the app runs.
    static const ImagePriceTable table = [] {
        // If the resource cannot be opened the table stays empty, and costs come out as unknown.
        QFile file(QStringLiteral(":/assets/image_prices.json"));
        return file.open(QIODevice::ReadOnly) ? fromJson(file.readAll()) : ImagePriceTable();
    }();
    return table;
}

ImagePriceTable ImagePriceTable::withUserFile(const std::optional<QString> &folder, QString *problem)
{
    ImagePriceTable table = shipped();
    if (!folder || folder->isEmpty())
        return table;
    const QString path = QDir(*folder).filePath(QString::fromLatin1(kUserFileName));
    QFile file(path);
    if (!file.exists())
        return table;
    QString fault;
    ImagePriceTable user;
    if (!file.open(QIODevice::ReadOnly))
        fault = file.errorString();
    else
        user = fromJson(file.readAll(), &fault);
    // One fault anywhere drops the whole user file, including the models that were read correctly,
    // so the estimates never rest on a half-applied file.
    if (!fault.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("价格文件 %1 无法使用（%2），已忽略，费用按内置价格估算。")
                           .arg(QDir::toNativeSeparators(path), fault);
        return table;
    }
    // Replaces a model's prices as a whole; fields are not merged with the shipped entry. Shipped
    // models that the user's file does not name stay as they are.
    for (auto it = user.m_models.cbegin(); it != user.m_models.cend(); ++it)
        table.m_models.insert(it.key(), it.value());
    return table;
}

std::optional<ImagePriceTable::Prices> ImagePriceTable::pricesFor(const QString &model) const
{
    static const QRegularExpression snapshot(QStringLiteral("^(.+)-\\d{4}-\\d{2}-\\d{2}$"));
    const QString name = model.trimmed().toLower();
    // The exact name comes first, so a dated snapshot with its own entry keeps its own price.
    // Otherwise "model-a-2025-01-31" falls back to "model-a".
    if (const auto it = m_models.constFind(name); it != m_models.cend())
        return *it;
    if (const auto match = snapshot.match(name); match.hasMatch()) {
        if (const auto it = m_models.constFind(match.captured(1)); it != m_models.cend())
            return *it;
    }
    return std::nullopt;
}

std::optional<double> ImagePriceTable::cost(const ImageUsage &usage) const
{
    const auto prices = pricesFor(usage.model);
    if (!prices)
        return std::nullopt;
    if (usage.isPerImage()) {
        const auto sizes = prices->perImage.constFind(usage.imageQuality.toLower());
        if (sizes == prices->perImage.cend())
            return std::nullopt;
        const auto each = sizes->constFind(usage.imageSize.toLower());
        if (each == sizes->cend())
            return std::nullopt;
        return *each * double(usage.images);
    }
    // Token counts cannot be priced from a per-image table, and text output without a known price
    // would make the total too low; both give no cost. The value_or(0) below therefore only ever
    // stands in where there are no text output tokens.
    if (!prices->perImage.isEmpty() || (usage.textOutputTokens() > 0 && !prices->textOutput))
        return std::nullopt;
    // Prices are per million tokens: 1,000 text input tokens at 5 and 2,000 image output tokens at
    // 40 sum to 85,000, which is 0.085 dollars.
    const double perMillion = usage.textInputTokens() * prices->textInput +
                              usage.imageInputTokens() * prices->imageInput +
                              usage.imageOutputTokens() * prices->imageOutput +
                              usage.textOutputTokens() * prices->textOutput.value_or(0);
    return perMillion / 1'000'000;
}
