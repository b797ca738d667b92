/*
 * Checks the API key and looks up fixed values. getRequired() reads through the virtual get(), so
 * the same check applies to every source of settings.
 */
#include "Settings.h"

#include "Failure.h"

QString Settings::getRequired() const
{
    const auto key = get(QStringLiteral("OPENAI_API_KEY"));
    if (!key || key->isEmpty() || *key == QLatin1String("your-api-key-here")) {
        throw Failure(QStringLiteral("Missing required environment variable: OPENAI_API_KEY\n"
                                     "Please set OPENAI_API_KEY in your .env file or environment variables.\n"
                                     "See .env.example for configuration instructions."));
    }
    return *key;
}

std::optional<QString> FixedSettings::get(const QString &key) const
{
    const auto it = m_values.constFind(key);
    // Searching keeps a key stored with an empty value distinct from one that is absent.
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}
