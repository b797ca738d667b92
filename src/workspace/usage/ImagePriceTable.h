#pragma once

#include "ImageUsage.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

/// What the image models charge, and the cost of a usage.
///
/// Read from JSON: {"models": {"<model>": {"text_input": 5, "image_input": 10, "image_output": 40,
/// "text_output": 10}}} in US dollars per million tokens ("text_output" is optional), or, for models billed
/// per image, {"<model>": {"per_image": {"<quality>": {"<size>": 0.04}}}} in US dollars per image. A model is
/// found by its exact name (any case) or as a dated snapshot of a listed one ("gpt-image-1-2025-04-23").
class ImagePriceTable
{
public:
    /// The name of the user's own price file in the per-user settings folder.
    static constexpr const char *kUserFileName = "image_prices.json";

    ImagePriceTable() = default;
    /// The table in `json`. Entries that are not complete price lists are left out; damaged text gives an
    /// empty table (every cost unknown). With `problem` given, the first fault found is described there.
    static ImagePriceTable fromJson(const QByteArray &json, QString *problem = nullptr);
    /// The table shipped with the application (assets/image_prices.json), read once.
    static const ImagePriceTable &shipped();
    /// The shipped table with the user's price file in `folder` merged over it, model by model (a relay
    /// charges its own prices). A missing file changes nothing; a file that is not a complete price table
    /// is left out whole, and `problem` says why in the user's words.
    static ImagePriceTable withUserFile(const std::optional<QString> &folder, QString *problem);

    /// The cost in US dollars; nullopt when the model is not listed, or the usage holds a token kind (or an
    /// image size and quality) that its prices do not cover (a made-up figure is worse than none).
    std::optional<double> cost(const ImageUsage &usage) const;

private:
    struct Prices
    {
        double textInput = 0;
        double imageInput = 0;
        double imageOutput = 0;
        std::optional<double> textOutput;
        /// Per image, by quality and then size; empty for a model billed by tokens.
        QHash<QString, QHash<QString, double>> perImage;
    };
    std::optional<Prices> pricesFor(const QString &model) const;

    QHash<QString, Prices> m_models;
};
