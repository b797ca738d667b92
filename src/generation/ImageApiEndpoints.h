#pragma once

#include "ImageGenerationOptions.h"
#include "Settings.h"

#include <QString>

#include <optional>

/// Where requests go and with which model, read from the settings at every call (never cached).
namespace ImageApiEndpoints {

/// The dialect of the image API: what the official API accepts, or what OpenAI-compatible servers and relays
/// have always been sent.
enum class ApiStyle { compatible, official };

/// The chat-completions URL: OPENAI_BASE_URL completed to ".../v1/chat/completions", or the built-in default.
QString apiUrl(const Settings &settings);
/// apiUrl() without its "/chat/completions" suffix; "/images/generations" and "/images/edits" go after it.
QString imageApiBaseUrl(const Settings &settings);
/// OPENAI_IMAGE_MODEL, or "gpt-image-2".
QString model(const Settings &settings);
/// RELAY_API_BASE_URL without trailing slashes; nullopt when the relay route is off.
std::optional<QString> workerBaseUrl(const Settings &settings);

/// OPENAI_API_STYLE when it is "compatible" or "official" (any case); otherwise official for the official
/// API's host and compatible for every other server.
ApiStyle apiStyle(const Settings &settings);

/// OPENAI_PARTIAL_IMAGES when it is 0 to 3: how many partial images a streamed generation or edit asks for
/// (0 turns streaming off); nullopt when it is not set (or not such a number), for the style's default.
std::optional<int> partialImages(const Settings &settings);

/// apiUrl()'s rule applied to a configured value (exposed for tests).
QString completeChatCompletionsUrl(const QString &configured);

/// The prompt sent to the API: the user's text (or a fallback) and the size/quality requirement line.
QString composePrompt(bool hasReferenceImages, const ImageGenerationOptions &options, const QString &prompt);

} // namespace ImageApiEndpoints
