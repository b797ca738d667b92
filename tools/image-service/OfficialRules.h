#pragma once

#include "MultipartParser.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

/// What the official image API accepts, model by model, as its API description states it: the parameters
/// each model takes on each endpoint, their values, and the images an edit may carry. The strict mode of the
/// service refuses every request that breaks them, with the official error shape's message and parameter.
namespace OfficialRules {

struct Refusal
{
    QString message;
    QString param;
    QString code; // "unknown_parameter", "invalid_value", ...
};

/// A generation's JSON body.
std::optional<Refusal> checkGeneration(const nlohmann::ordered_json &body);
/// An edit's multipart parts, text fields and files.
std::optional<Refusal> checkEdit(const QList<FormPart> &parts);

} // namespace OfficialRules
