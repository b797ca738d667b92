#pragma once

#include <QString>
#include <QStringList>

/// The updater's steps, each throwing std::runtime_error with a readable reason.
namespace Installer {

/// Extracts every entry of the archive below `destination`. Entries with absolute paths, ".." pieces or
/// links are refused before anything is written, so a hostile archive leaves no file anywhere.
void extractArchive(const QString &zipPath, const QString &destination);

/// The folder whose content is the new version: the single top-level folder of the extraction when there
/// is exactly one entry and it is a folder, else the extraction itself.
QString sourceRoot(const QString &extracted);

/// Makes `appDir` hold exactly the content of `source`: files are copied over, files and folders the new
/// version lacks are removed; names in `preserve` are neither overwritten nor removed, at any depth.
void mirror(const QString &source, const QString &appDir, const QStringList &preserve);

/// Waits until the process ends or `timeoutMs` passes; false on a time-out.
bool waitForProcessExit(qint64 pid, int timeoutMs);

} // namespace Installer
