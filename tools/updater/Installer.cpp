/*
 * Unpacks a zip archive, finds the program's root in the result, makes an application folder match
 * such a root, and waits for a process to end. The functions share no state and work on the paths
 * they are given: extractArchive() fills a folder, sourceRoot() picks the root inside it, and
 * mirror() takes a root as its source. Extraction and mirroring report failure by throwing
 * std::runtime_error and do not undo what they have already written. waitForProcessExit() answers
 * through its return value instead.
 */
#include "Installer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <zip.h>

#include <memory>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#endif

namespace Installer {

namespace {

// The message is stored as UTF-8, so whoever shows what() must decode it as such.
[[noreturn]] void fail(const QString &reason)
{
    throw std::runtime_error(reason.toStdString());
}

/// A relative path whose every piece stays inside the destination, or an empty text when it does not.
QString safeRelativePath(const QString &entryName)
{
    QString name = entryName;
    // Backslashes become slashes before any check, so "..\x" is caught just like "../x".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name[1] == QLatin1Char(':')))
        return {};
    const QStringList pieces = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A ".." piece is refused even where the path would end up inside, as in "a/../b". Empty
    // pieces are dropped, so "lib//a.so" becomes "lib/a.so".
    if (pieces.isEmpty() || pieces.contains(QStringLiteral("..")))
        return {};
    return pieces.join(QLatin1Char('/'));
}

struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

#ifndef Q_OS_WIN
/// The Unix mode stored for an entry, or 0 when the archive was made elsewhere.
mode_t unixMode(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return 0;
    // The upper 16 bits hold the Unix mode, file type included: 0x81ED0000 gives 0100755, a
    // regular file with permissions 0755.
    return mode_t(attributes >> 16);
}
#endif

} // namespace

// Works in two passes: the first checks the name of every entry, the second writes. An archive
// with one refused entry therefore leaves the destination untouched.
void extractArchive(const QString &zipPath, const QString &destination)
{
    int errorCode = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &errorCode));
    if (!archive) {
        zip_error_t error;
        // A failed zip_open() leaves no archive to ask for the reason, so the text is built from
        // the error code. The text must be copied before zip_error_fini() releases it.
        zip_error_init_with_code(&error, errorCode);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(QStringLiteral("cannot open archive %1: %2").arg(zipPath, reason));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    struct Entry
    {
        zip_uint64_t index;
        QString path;
        bool isFolder;
    };
    QList<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name =
            QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        const QString path = safeRelativePath(name);
        if (path.isEmpty())
            fail(QStringLiteral("refusing archive entry outside the installation: %1").arg(name));
#ifndef Q_OS_WIN
        // The second pass creates only folders and regular files, so a link would otherwise be
        // written out as a file containing its target's path.
        if (S_ISLNK(unixMode(archive.get(), zip_uint64_t(i))))
            fail(QStringLiteral("refusing link in archive: %1").arg(name));
#endif
        // The folder mark is read from the original name, because safeRelativePath() has already
        // dropped the trailing slash: "lib/" is stored as "lib".
        entries.append(
            {zip_uint64_t(i), path, name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))});
    }

    const QDir root(destination);
    for (const Entry &entry : std::as_const(entries)) {
        const QString target = root.filePath(entry.path);
        if (entry.isFolder) {
            if (!QDir().mkpath(target))
                fail(QStringLiteral("cannot create folder %1").arg(target));
            continue;
        }
        // An archive may list a file before its folder, or not list the folder at all, so the
        // parent is created for each file.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            fail(QStringLiteral("cannot create folder for %1").arg(target));
        zip_file_t *source = zip_fopen_index(archive.get(), entry.index, 0);
        if (!source)
            fail(QStringLiteral("cannot read %1: %2")
                     .arg(entry.path, QString::fromUtf8(zip_strerror(archive.get()))));
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // The entry handle has no owner that closes it, so it must be closed before fail()
            // throws.
            zip_fclose(source);
            fail(QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
        }
        char buffer[64 * 1024];
        zip_int64_t read = 0;
        while ((read = zip_fread(source, buffer, sizeof buffer)) > 0) {
            if (file.write(buffer, read) != read)
                break;
        }
        // Only reaching the end of the entry leaves read at 0: a read error makes it negative, and
        // a short write leaves the loop with it still positive.
        const bool complete = read == 0 && file.error() == QFileDevice::NoError;
        zip_fclose(source);
        file.close();
        if (!complete)
            fail(QStringLiteral("cannot extract %1").arg(entry.path));
#ifndef Q_OS_WIN
        // Restores just the permission bits, such as 0755 for a program, and leaves out the
        // set-user-ID and similar bits. An entry without a Unix mode keeps the permissions the
        // file was created with.
        if (const mode_t mode = unixMode(archive.get(), entry.index); mode & 0777)
            ::chmod(QFile::encodeName(target).constData(), mode & 0777);
#endif
    }
}

QString sourceRoot(const QString &extracted)
{
    const QFileInfoList entries =
        QDir(extracted).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A lone folder is taken as the wrapper around the program. Hidden entries count too, so a
    // hidden file beside the folder makes the extraction folder itself the root, as does a lone
    // file.
    if (entries.size() == 1 && entries.first().isDir())
        return entries.first().absoluteFilePath();
    return extracted;
}

// Copies first and deletes afterwards: a failed copy throws before any stale entry is removed. The
// names in preserve are compared with an entry's own file name, not its path, so they match at
// every depth.
void mirror(const QString &source, const QString &appDir, const QStringList &preserve)
{
    const QDir from(source);
    const QDir to(appDir);
    const auto flags = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

    // Copy the new files over the old ones.
    QDirIterator files(source, flags, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo entry(files.next());
        if (preserve.contains(entry.fileName()))
            continue;
        const QString target = to.filePath(from.relativeFilePath(entry.absoluteFilePath()));
        if (entry.isDir()) {
            // An old file where the new version has a folder would make mkpath() fail.
            if (QFileInfo(target).isFile())
                QFile::remove(target);
            if (!QDir().mkpath(target))
                fail(QStringLiteral("cannot create folder %1").arg(target));
            continue;
        }
        if (QFileInfo(target).isDir())
            QDir(target).removeRecursively();
        // QFile::copy() does not overwrite, so the old file must go first.
        if (QFileInfo::exists(target) && !QFile::remove(target))
            fail(QStringLiteral("cannot replace %1").arg(target));
        if (!QFile::copy(entry.absoluteFilePath(), target))
            fail(QStringLiteral("cannot copy %1").arg(target));
    }

    // Remove what the new version does not have, deepest entries first.
    QStringList stale;
    QDirIterator old(appDir, flags, QDirIterator::Subdirectories);
    while (old.hasNext()) {
        const QFileInfo entry(old.next());
        const QString relative = to.relativeFilePath(entry.absoluteFilePath());
        // An entry is stale when the same relative path is absent from the source.
        if (!preserve.contains(entry.fileName()) && !QFileInfo::exists(from.filePath(relative)))
            stale.append(entry.absoluteFilePath());
    }
    // A folder's path is a prefix of the paths inside it, so descending order puts "lib/a.so"
    // before "lib" and the folder is empty by its turn.
    std::sort(stale.begin(), stale.end(), std::greater<>());
    for (const QString &path : std::as_const(stale)) {
        const QFileInfo entry(path);
        // rmdir() removes only empty folders, and its failure is deliberately harmless here. A
        // link to a folder takes the other branch, which removes the link and not the contents it
        // points to.
        if (entry.isDir() && !entry.isSymLink()) {
            // A folder keeps what must be preserved inside it.
            QDir(path).rmdir(path);
        } else {
            QFile::remove(path);
        }
    }
}

bool waitForProcessExit(qint64 pid, int timeoutMs)
{
    // No process to wait for. On Unix, kill() would also take 0 or a negative number as a process
    // group.
    if (pid <= 0)
        return true;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    // A process that cannot be opened is counted as ended.
    if (!process)
        return true;
    const DWORD result = WaitForSingleObject(process, DWORD(timeoutMs));
    CloseHandle(process);
    return result == WAIT_OBJECT_0;
#else
    // Polls every 100 ms: a timeout of 250 checks at about 0, 100 and 200 ms, then gives up after
    // the last sleep. With a timeout of 0 it returns false without checking.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        // Only ESRCH means that the process is gone; a refusal for lack of permission shows that
        // it still exists.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return true;
        // An ended child its parent has not reaped yet still answers kill(); its state says "Z".
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (status.open(QIODevice::ReadOnly)) {
            const QByteArray line = status.readAll();
            // The program name stands in parentheses and may itself contain ")", so the last one
            // is sought. In "42 (a) b) Z 1" the state is two characters after it.
            const qsizetype end = line.lastIndexOf(')');
            if (end >= 0 && line.mid(end + 2, 1) == "Z")
                return true;
        }
        QThread::msleep(100);
    }
    return false;
#endif
}

} // namespace Installer
