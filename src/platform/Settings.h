#pragma once

#include "EnvConfig.h"

#include <QHash>
#include <QString>

#include <optional>

/// Configuration values by key, read at the moment they are used.
///
/// The application hands one of these to whatever needs configuration, so a test can give each case its
/// own values instead of changing the process environment.
class Settings
{
public:
    virtual ~Settings() = default;

    /// The value of `key`, unchanged; nullopt when it is not set.
    virtual std::optional<QString> get(const QString &key) const = 0;

    /// The API key; throws Failure with the "Missing required environment variable" text when it is
    /// missing, empty or the placeholder "your-api-key-here".
    QString getRequired() const;
};

/// The process environment and the ".env" files read when the application started, through EnvConfig.
class EnvSettings final : public Settings
{
public:
    explicit EnvSettings(EnvConfig config) : m_config(std::move(config)) {}
    std::optional<QString> get(const QString &key) const override { return m_config.get(key); }

private:
    EnvConfig m_config;
};

/// A fixed table of values (tests, benchmarks, tools).
class FixedSettings final : public Settings
{
public:
    FixedSettings() = default;
    FixedSettings(std::initializer_list<std::pair<QString, QString>> values) : m_values(values) {}

    std::optional<QString> get(const QString &key) const override;
    void set(const QString &key, const QString &value) { m_values.insert(key, value); }
    void remove(const QString &key) { m_values.remove(key); }

private:
    QHash<QString, QString> m_values;
};
