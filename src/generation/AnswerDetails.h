#pragma once

#include "ChatResponse.h"
#include "ImageGenerationOptions.h"
#include "ImageRequestProfile.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

/// What the user is told about an answer beyond its images: the size the images really have, the size
/// the model was sent instead of the one chosen, the prompt the model rewrote, and what it cost when the
/// model bills per image. Pure functions; they run off the UI thread with the rest of the answer's reading.
namespace AnswerDetails {

using Json = nlohmann::ordered_json;

/// `response` with its pixel size settled: read from its first image that has bytes, else the size `body`
/// reports, else `sentSize` when it names pixels. Generated file names that carried the size asked for
/// carry the pixel size instead.
ChatResponse withPixelSize(ChatResponse response, const Json &body, const ImageGenerationOptions &options,
                           const std::optional<QString> &sentSize);

/// The line that tells the user the images are not of the size chosen; empty when they are, or when the
/// choice was "auto".
QString sizeNote(const QString &model, const QString &chosen, const std::optional<QString> &sent,
                 const std::optional<QString> &real);

/// The prompts the model says it drew instead of the one sent ("revised_prompt"), each once, in order.
QStringList revisedPrompts(const Json &body);

/// A direct answer to a request made with `profile` for the user's `options`, completed with all of the above
/// (the notes as paragraphs after its text) and, for a model billed per image that reported no usage, the
/// images it made as its usage.
ChatResponse completed(ChatResponse response, const Json &body, const ImageRequestProfile &profile,
                       const ImageGenerationOptions &options);

} // namespace AnswerDetails
