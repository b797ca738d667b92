#pragma once

#include <QString>
#include <QStringList>

/// The steps of installing an update archive, shared by the updater program and the application (which
/// extracts for the script updater and repairs an interrupted swap at its start). Each throws
/// std::runtime_error with a reason in the user's words.
namespace Installer {

/// The journal of a swap in progress, inside the application folder. While it names the phase "swap",
/// the folder may hold a mix of old and new entries; recover() makes it whole again.
inline constexpr char kJournalName[] = ".velora-update-journal";
/// A file whose presence says the folder belongs to a package manager (the .deb ships it); no updater
/// installs there.
inline constexpr char kPackageManagedMarker[] = "installed-by-package-manager";

/// Why an update cannot be installed into `appDir` by this program.
enum class Refusal { none, packageManaged, notWritable };
Refusal refusalFor(const QString &appDir);
/// The refusal in the user's words, empty for none.
QString refusalText(Refusal refusal, const QString &appDir);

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
/// as they were. The new content is staged inside `appDir` first and then swapped in entry by entry, the
/// target program last, under a journal; a failure at any step puts every old entry back, and a kill at
/// any step leaves what recover() turns into the old installation or the new one, whole. Refuses a folder
/// a package manager owns.
void install(const QString &source, const QString &appDir, const QStringList &preserve,
             const QString &targetExe);

/// Finishes what an interrupted install() left in `appDir`: before its target program was swapped in,
/// every old entry goes back (the old installation); after it, the leftovers go (the new one). Leaves a
/// swap alone while its updater still runs. True when it found anything to repair.
bool recover(const QString &appDir);

/// Renames an installation folder named after its version ("Velora-1.2.16") to the name of the new
/// version's folder in the archive (`sourceName`, "Velora-1.2.17"), when both follow that naming and
/// nothing is in the way; the folder the installation ends in.
QString renameToVersion(const QString &appDir, const QString &sourceName);

/// Waits until the process ends or `timeoutMs` passes; false on a time-out.
bool waitForProcessExit(qint64 pid, int timeoutMs);

} // namespace Installer
