#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

/// Configuration from the process environment and up to three ".env" files.
///
/// The files are read once, when the value is made; every lookup afterwards is an in-memory read, while the
/// process environment is consulted anew on every get().
class EnvConfig
{
public:
    /// No files: the process environment only.
    EnvConfig() = default;
    /// Reads candidateEnvFiles() in order; later files and later lines win. Never fails outward.
    static EnvConfig load() { return fromFiles(candidateEnvFiles()); }
    /// Same as load(), with explicit files; stops at the first file that cannot be read.
    static EnvConfig fromFiles(const QStringList &paths);

    /// The values of one file's bytes, later lines winning; nullopt when the bytes are not UTF-8 text.
    static std::optional<QHash<QString, QString>> parseFile(const QByteArray &bytes);

    /// A non-empty process environment value, unchanged; otherwise the ".env" value, if any.
    std::optional<QString> get(const QString &key) const;

    /// The ".env" paths load() reads, in order, without duplicates.
    static QStringList candidateEnvFiles();

private:
    QHash<QString, QString> m_values;
};
