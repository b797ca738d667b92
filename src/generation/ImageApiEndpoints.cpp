/*
 * Derives request addresses, model, dialect and prompt text from the settings. Every address of
 * the image API goes through completeChatCompletionsUrl(): apiUrl() feeds it the configured value,
 * imageApiBaseUrl() cuts the suffix off again, and apiStyle() looks at the host of what remains.
 * The relay address is read separately and has no default.
 */
#include "ImageApiEndpoints.h"

#include <QUrl>

namespace ImageApiEndpoints {

namespace {

const QString kChatCompletions = QStringLiteral("/chat/completions");

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString trimmedSetting(const Settings &settings, const char *key)
{
    // An unset key and a blank value both come out as an empty string, so callers test only
    // isEmpty().
    return settings.get(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

} // namespace

QString completeChatCompletionsUrl(const QString &configured)
{
    if (configured.isEmpty())
        return QStringLiteral(VELORA_DEFAULT_API_HOST "/v1/chat/completions");
    const QString base = withoutTrailingSlashes(configured);
    if (base.endsWith(kChatCompletions))
        return base;
    if (base.endsWith(QLatin1String("/v1")))
        return base + kChatCompletions;
    return base + QStringLiteral("/v1") + kChatCompletions;
}

QString apiUrl(const Settings &settings)
{
    return completeChatCompletionsUrl(trimmedSetting(settings, "OPENAI_BASE_URL"));
}

QString imageApiBaseUrl(const Settings &settings)
{
    const QString url = apiUrl(settings);
    // Cuts by length without looking, so every return of completeChatCompletionsUrl(), the
    // built-in default included, must end with kChatCompletions.
    return url.left(url.size() - kChatCompletions.size());
}

QString model(const Settings &settings)
{
    const QString configured = trimmedSetting(settings, "OPENAI_IMAGE_MODEL");
    return configured.isEmpty() ? QStringLiteral("gpt-image-2") : configured;
}

ApiStyle apiStyle(const Settings &settings)
{
    const QString configured = trimmedSetting(settings, "OPENAI_API_STYLE");
    // An explicit style wins over the host; any other value, a misspelt one too, falls through to
    // the host check.
    if (configured.compare(QLatin1String("official"), Qt::CaseInsensitive) == 0)
        return ApiStyle::official;
    if (configured.compare(QLatin1String("compatible"), Qt::CaseInsensitive) == 0)
        return ApiStyle::compatible;
    // QUrl gives the host in lower case.
    return QUrl(imageApiBaseUrl(settings)).host() == QLatin1String("api.openai.com") ? ApiStyle::official
                                                                                     : ApiStyle::compatible;
}

std::optional<int> partialImages(const Settings &settings)
{
    bool ok = false;
    const int count = trimmedSetting(settings, "OPENAI_PARTIAL_IMAGES").toInt(&ok);
    // "0" is a real answer and differs from nullopt; an empty value fails toInt(), and "4" is out
    // of range, so both give nullopt.
    return ok && count >= 0 && count <= 3 ? std::optional(count) : std::nullopt;
}

std::optional<QString> workerBaseUrl(const Settings &settings)
{
    const QString base = withoutTrailingSlashes(trimmedSetting(settings, "RELAY_API_BASE_URL"));
    // Tested after the slashes are cut, so a value of just "/" also counts as off.
    if (base.isEmpty())
        return std::nullopt;
    return base;
}

QString composePrompt(bool hasReferenceImages, const ImageGenerationOptions &options, const QString &prompt)
{
    QString text = prompt.trimmed();
    if (text.isEmpty())
        text = hasReferenceImages ? QStringLiteral("请基于输入图片生成新的画面。")
                                  : QStringLiteral("请生成一张图片。");
    // The three values go in with one arg() call: in chained calls, a "%2" typed in the prompt
    // would be replaced by the size.
    return QStringLiteral("%1\n\n生成要求：尺寸 %2；质量 %3。").arg(text, options.size(), options.quality());
}

} // namespace ImageApiEndpoints
