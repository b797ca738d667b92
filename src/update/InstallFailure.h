#pragma once

#include <QString>

#include <optional>

/// The note a failed installation leaves for the application's next start.
///
/// The updater runs after the application has ended, so it cannot show anything in it: it writes the
/// message to the result file the application named, and the application shows it once when it starts.
namespace InstallFailure {

/// "更新未能安装：{reason}" and, after a blank line, where the package stays.
QString message(const QString &reason, const QString &zipPath);

/// Writes `message` to `path` (replacing an older note); false when it could not be written.
bool leave(const QString &path, const QString &message);

/// The note at `path`, removed as it is read; nothing when there is none.
std::optional<QString> take(const QString &path);

} // namespace InstallFailure
