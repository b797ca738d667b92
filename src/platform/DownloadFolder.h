#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

/// The Downloads folder and new files in it.
namespace DownloadFolder {

/// The platform's Downloads folder when it names one, else "{userProfile}/Downloads" when `userProfile` is
/// not empty; created with its parents if missing. nullopt when neither is known; throws, saying why, when
/// the folder cannot be made.
std::optional<QString> resolveDownloadsDirectory(const std::optional<QString> &platformFolder,
                                                 const QString &userProfile);
/// The same for this user: the platform's folder and the USERPROFILE variable.
std::optional<QString> resolveDownloadsDirectory();

/// A name that stays a plain file name inside any folder: the nine characters Windows forbids (< > : " / \ |
/// ? *) and control characters become "_", reserved device names (CON, NUL, COM1, ...) and names of dots only
/// get a leading "_", and an overlong stem is shortened.
QString sanitizeFileName(const QString &fileName);

/// Creates and opens a new file in `directory` named `fileName` (sanitised), or "{stem}_{n}{extension}" with
/// the first n from 1 that is free. Choosing and creating are one step, so two saves never share a file.
/// Throws, naming the folder and why, when no file can be created there.
std::unique_ptr<QFile> resolveAvailableFile(const QString &directory, const QString &fileName);

/// Writes `bytes` into a new file as resolveAvailableFile() gives it and flushes it to disk; a failed write
/// leaves no file. Returns the file's path.
QString saveNewFile(const QString &directory, const QString &fileName, const QByteArray &bytes);

} // namespace DownloadFolder
