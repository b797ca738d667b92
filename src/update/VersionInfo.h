#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

/// The newest release as the signed version document describes it.
struct VersionInfo
{
    QString version = QStringLiteral("1.0.0");
    QString downloadUrl;
    QStringList mirrorUrls;
    std::optional<QString> sha256;
    std::optional<QString> signature;
    QString releaseNotes = QStringLiteral("New version available");
    bool isForced = false;

    /// Reads the seven members, ignoring any other. "version", "downloadUrl", "releaseNotes" and
    /// "isForced" of the wrong JSON type throw a Failure: such a document is unusable.
    static VersionInfo fromJson(const nlohmann::ordered_json &document);
    nlohmann::ordered_json toJson() const;

    /// The addresses to try, in order: the download address, then the mirrors; trimmed, blanks and
    /// repeats dropped (the first occurrence keeps its place).
    QStringList downloadCandidates() const;
};

/// Version texts compared piece by piece ("1.10" is newer than "1.9", "1.2.16.0" equals "1.2.16").
namespace Versions {

/// This build's version: the project's version, set by the build.
inline constexpr const char *kCurrent = VELORA_VERSION;

/// The numbers of each "."-separated piece, non-digits dropped; throws a Failure for a piece left empty.
QList<qint64> parseVersion(const QString &text);
/// 1, 0 or -1; missing positions count as 0.
int compareVersions(const QList<qint64> &a, const QList<qint64> &b);
/// True when `version` is strictly newer than `current`; false (with a diagnostic line) when it cannot be
/// compared.
bool isUpdateAvailable(const QString &version, const QString &current = QLatin1String(kCurrent));

} // namespace Versions
