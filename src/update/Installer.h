#pragma once

#include <QString>
#include <QStringList>

/// The updater's steps, each throwing std::runtime_error with a reason in the user's words.
namespace Installer {

/// The most an archive may expand to; the application with its libraries is a fraction of it.
inline constexpr qint64 kMaxExtractedBytes = qint64(1) << 30;

/// Extracts every entry of the archive below `destination`. Entries with absolute paths, ".." pieces or
/// links, and archives that expand past kMaxExtractedBytes, are refused before anything is written
/// there. Files never come out writable by group or others, nor setuid or setgid.
void extractArchive(const QString &zipPath, const QString &destination);

/// The folder whose content is the new version: the single top-level folder of the extraction when there
/// is exactly one entry and it is a folder, else the extraction itself.
QString sourceRoot(const QString &extracted);

/// Refuses a new version that is empty or lacks the program to start.
void checkPayload(const QString &source, const QString &targetExe);

/// Makes `appDir` hold exactly the content of `source`, plus the files named in `preserve` (at any depth)
/// as they were. The new content is staged inside `appDir` first and then swapped in entry by entry; a
/// failure at any step puts every old entry back, so the installation is either the new one or the old
/// one unchanged.
void install(const QString &source, const QString &appDir, const QStringList &preserve);

/// Waits until the process ends or `timeoutMs` passes; false on a time-out.
bool waitForProcessExit(qint64 pid, int timeoutMs);

} // namespace Installer
