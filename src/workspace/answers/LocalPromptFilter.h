#pragma once

#include <QString>

#include <optional>

/// The local keyword filter every prompt passes before it leaves the machine.
namespace LocalPromptFilter {

/// The refusal text for a prompt, or nullopt when it may be sent. Plain substring matching on lower case.
std::optional<QString> evaluateLocalSafety(bool hasReferenceImages, const QString &prompt);

} // namespace LocalPromptFilter
