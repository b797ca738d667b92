#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

/// Configuration from the process environment and up to three ".env" files.
///
/// The files are read once by load(); every lookup afterwards is an in-memory read,
/// while the process environment is consulted anew on every get().
class EnvConfig
{
public:
    EnvConfig() = delete;

    /// Reads the candidate files in order; later files and later lines win. Never fails outward.
    static void load();
    /// Same as load(), with explicit files; stops at the first file that cannot be read.
    static void loadFiles(const QStringList &paths);

    /// A non-empty process environment value, unchanged; otherwise the ".env" value, if any.
    static std::optional<QString> get(const QString &key);
    /// The API key; throws Failure with the "Missing required environment variable" text when
    /// it is missing, empty or the placeholder "your-api-key-here".
    static QString getRequired();

    /// The ".env" paths read by load(), in order, without duplicates.
    static QStringList candidateEnvFiles();

private:
    static QHash<QString, QString> s_envVars;
};
