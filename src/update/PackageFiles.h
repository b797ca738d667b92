#pragma once

#include "UpdateDownloadProgress.h"
#include "VersionInfo.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

enum class UpdatePackageType { zipPackage, executable, genericUrl };

/// Naming, placing and checking downloaded update packages.
namespace PackageFiles {

/// By the end of the URL's path, lower-cased: ".zip", ".exe", anything else (a query does not count).
UpdatePackageType packageTypeOf(const QUrl &url);

/// The URL's last path segment, or "Velora_Update_v{version}{.zip|.exe}" when there is none.
QString resolvePackageFilename(const QUrl &url, const QString &version, UpdatePackageType type);

/// A path in `directory` where no file exists yet: the name made safe as for any download, then
/// "{stem}_{n}{extension}" for n = 1, 2, … while taken.
QString resolveAvailableFile(const QString &directory, const QString &fileName);

/// SHA-256 of the file as 64 lower-case hex digits, read in pieces on a worker thread.
QCoro::Task<QString> computeSha256(QString path);

/// Completes when the file's SHA-256 equals `info.sha256` (trimmed, any case); throws a Failure otherwise,
/// also when the metadata gives no digest.
QCoro::Task<> verifyPackageIntegrity(QString path, VersionInfo info,
                                     std::function<void(const UpdateDownloadProgress &)> onProgress);

} // namespace PackageFiles
