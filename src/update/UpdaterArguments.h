#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The updater's command line: six "--name=value" arguments, and a seventh naming the result file when
/// the application wants to hear about a failed installation at its next start.
struct UpdaterArguments
{
    QString appDir;
    QString zipPath;
    QString targetExe;
    qint64 sourcePid = 0;
    QStringList preserve; ///< file names neither overwritten nor deleted
    QString readyFile;
    QString resultFile; ///< where a failed installation leaves its message; none when empty
    /// For the script updater only: the archive as the application extracted and checked it, and the
    /// work folder that holds it (removed by the script).
    QString sourceDir;
    QString workDir;

    /// The arguments, or nullopt (with `error` set) when one is missing or malformed.
    static std::optional<UpdaterArguments> parse(const QStringList &arguments, QString *error);
    QStringList toArguments() const;
};
