#pragma once

#include "ImageUsage.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

/// What the image models charge per token kind, in US dollars per million tokens, and the cost of a usage.
///
/// Read from JSON: {"models": {"<model>": {"text_input": 5, "image_input": 10, "image_output": 40,
/// "text_output": 10}}}; "text_output" is optional. A model is found by its exact name (any case) or as a
/// dated snapshot of a listed one ("gpt-image-1-2025-04-23").
class ImagePriceTable
{
public:
    ImagePriceTable() = default;
    /// The table in `json`; entries that are not complete price lists are left out, damaged text gives an
    /// empty table (every cost unknown).
    static ImagePriceTable fromJson(const QByteArray &json);
    /// The table shipped with the application (assets/image_prices.json), read once.
    static const ImagePriceTable &shipped();

    /// The cost in US dollars; nullopt when the model is not listed, or the usage holds a token kind that
    /// its prices do not cover (a made-up figure is worse than none).
    std::optional<double> cost(const ImageUsage &usage) const;

private:
    struct Prices
    {
        double textInput = 0;
        double imageInput = 0;
        double imageOutput = 0;
        std::optional<double> textOutput;
    };
    std::optional<Prices> pricesFor(const QString &model) const;

    QHash<QString, Prices> m_models;
};
