#include "ImagePriceTable.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QRegularExpression>

namespace {

using Json = nlohmann::ordered_json;

std::optional<double> price(const Json &entry, const char *kind)
{
    const auto it = entry.find(kind);
    if (it == entry.end() || !it->is_number() || it->get<double>() < 0)
        return std::nullopt;
    return it->get<double>();
}

} // namespace

ImagePriceTable ImagePriceTable::fromJson(const QByteArray &json)
{
    ImagePriceTable table;
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("models") || !root["models"].is_object())
        return table;
    for (const auto &[name, entry] : root["models"].items()) {
        if (!entry.is_object())
            continue;
        const auto textInput = price(entry, "text_input");
        const auto imageInput = price(entry, "image_input");
        const auto imageOutput = price(entry, "image_output");
        if (!textInput || !imageInput || !imageOutput)
            continue;
        table.m_models.insert(QString::fromStdString(name).toLower(),
                              Prices{*textInput, *imageInput, *imageOutput, price(entry, "text_output")});
    }
    return table;
}

const ImagePriceTable &ImagePriceTable::shipped()
{
    // A constant shipped in the resources, like the prompt templates; never changes while the app runs.
    static const ImagePriceTable table = [] {
        QFile file(QStringLiteral(":/assets/image_prices.json"));
        return file.open(QIODevice::ReadOnly) ? fromJson(file.readAll()) : ImagePriceTable();
    }();
    return table;
}

std::optional<ImagePriceTable::Prices> ImagePriceTable::pricesFor(const QString &model) const
{
    static const QRegularExpression snapshot(QStringLiteral("^(.+)-\\d{4}-\\d{2}-\\d{2}$"));
    const QString name = model.trimmed().toLower();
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
    if (!prices || (usage.textOutputTokens() > 0 && !prices->textOutput))
        return std::nullopt;
    const double perMillion = usage.textInputTokens() * prices->textInput +
                              usage.imageInputTokens() * prices->imageInput +
                              usage.imageOutputTokens() * prices->imageOutput +
                              usage.textOutputTokens() * prices->textOutput.value_or(0);
    return perMillion / 1'000'000;
}
