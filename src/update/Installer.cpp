#include "Installer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <zip.h>

#include <memory>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace Installer {

namespace {

constexpr auto kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

[[noreturn]] void fail(const QString &reason)
{
    throw std::runtime_error(reason.toStdString());
}

/// A relative path whose every piece stays inside the destination, or an empty text when it does not.
QString safeRelativePath(const QString &entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name[1] == QLatin1Char(':')))
        return {};
    const QStringList pieces = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.contains(QStringLiteral("..")))
        return {};
    return pieces.join(QLatin1Char('/'));
}

struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// The Unix file type and permission bits as zip tools store them.
constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kSymlinkType = 0120000;

/// The Unix mode stored for an entry, or 0 when the archive was made elsewhere.
quint32 unixMode(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return 0;
    return attributes >> 16;
}

/// The permissions an installed file gets from its stored mode: never writable by group or others, never
/// setuid, setgid or sticky, always readable and writable by its owner.
QFileDevice::Permissions installedPermissions(quint32 mode)
{
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    if (mode & 0100)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 0040)
        permissions |= QFileDevice::ReadGroup;
    if (mode & 0010)
        permissions |= QFileDevice::ExeGroup;
    if (mode & 0004)
        permissions |= QFileDevice::ReadOther;
    if (mode & 0001)
        permissions |= QFileDevice::ExeOther;
    return permissions;
}

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

void copyFile(const QString &from, const QString &to)
{
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from, to))
        fail(QStringLiteral("无法复制 %1").arg(QDir::toNativeSeparators(to)));
}

/// Fills `staging` with the new version and, at their old places, the preserved files of `appDir`.
void stage(const QString &source, const QString &appDir, const QString &staging, const QStringList &preserve,
           const QStringList &ownFolders)
{
    const QDir from(source);
    const QDir to(staging);
    QDirIterator files(source, kAllEntries, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo entry(files.next());
        const QString target = to.filePath(from.relativeFilePath(entry.absoluteFilePath()));
        if (entry.isDir()) {
            if (!QDir().mkpath(target))
                fail(QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(target)));
        } else if (!preserve.contains(entry.fileName())) {
            copyFile(entry.absoluteFilePath(), target);
        }
    }

    const QDir old(appDir);
    QStringList kept;
    QDirIterator oldFiles(appDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (oldFiles.hasNext()) {
        const QString relative = old.relativeFilePath(oldFiles.next());
        if (!ownFolders.contains(relative.section(QLatin1Char('/'), 0, 0)) &&
            preserve.contains(QFileInfo(relative).fileName()))
            kept.append(relative);
    }
    for (const QString &relative : std::as_const(kept)) {
        const QString target = to.filePath(relative);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            fail(QStringLiteral("无法保留 %1：新版本在同一位置有同名的文件夹").arg(relative));
        copyFile(old.filePath(relative), target);
    }
}

/// Moves every old entry of `appDir` into `backup` and every staged entry into `appDir`; on a failure
/// moves them all back. Returns the failure's reason, empty when the new version is in place; sets
/// `restored` to false when the old entries could not all be put back.
QString swapIn(const QString &appDir, const QString &staging, const QString &backup, bool &restored)
{
    const QDir app(appDir);
    const QDir staged(staging);
    const QDir aside(backup);
    const QStringList ownFolders = {QFileInfo(staging).fileName(), QFileInfo(backup).fileName()};
    QStringList movedOut;
    QStringList movedIn;
    const auto undo = [&] {
        restored = true;
        for (auto name = movedIn.crbegin(); name != movedIn.crend(); ++name)
            restored &= QDir().rename(app.filePath(*name), staged.filePath(*name));
        for (auto name = movedOut.crbegin(); name != movedOut.crend(); ++name)
            restored &= QDir().rename(aside.filePath(*name), app.filePath(*name));
    };

    for (const QString &name : app.entryList(kAllEntries)) {
        if (ownFolders.contains(name))
            continue;
        if (!QDir().rename(app.filePath(name), aside.filePath(name))) {
            undo();
            return QStringLiteral("无法移走旧文件 %1").arg(name);
        }
        movedOut.append(name);
    }
    for (const QString &name : staged.entryList(kAllEntries)) {
        if (!QDir().rename(staged.filePath(name), app.filePath(name))) {
            undo();
            return QStringLiteral("无法放入新文件 %1").arg(name);
        }
        movedIn.append(name);
    }
    restored = true;
    return {};
}

} // namespace

void extractArchive(const QString &zipPath, const QString &destination)
{
    int errorCode = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &errorCode));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(QStringLiteral("无法打开更新包（%1）").arg(reason));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    struct Entry
    {
        zip_uint64_t index;
        QString path;
        bool isFolder;
        quint32 mode;
    };
    QList<Entry> entries;
    qint64 declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        const QString name = QString::fromUtf8(zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS));
        const QString path = safeRelativePath(name);
        if (path.isEmpty())
            fail(QStringLiteral("更新包含有越界路径：%1").arg(name));
        const quint32 mode = unixMode(archive.get(), index);
        if ((mode & kTypeMask) == kSymlinkType)
            fail(QStringLiteral("更新包含有链接：%1").arg(name));
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            fail(QStringLiteral("无法读取更新包中的 %1").arg(name));
        declared += qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(kMaxExtractedBytes) + 1));
        if (declared > kMaxExtractedBytes)
            fail(QStringLiteral("更新包解压后超过 %1 MB 的上限").arg(megabytes(kMaxExtractedBytes)));
        entries.append(
            {index, path, name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')), mode});
    }

    // The sizes an archive declares can lie: the bytes actually written count against the limit too.
    qint64 written = 0;
    const QDir root(destination);
    if (!root.mkpath(QStringLiteral(".")))
        fail(QStringLiteral("无法创建临时目录"));
    for (const Entry &entry : std::as_const(entries)) {
        const QString target = root.filePath(entry.path);
        if (entry.isFolder) {
            if (!QDir().mkpath(target))
                fail(QStringLiteral("无法创建文件夹 %1").arg(entry.path));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            fail(QStringLiteral("无法创建文件夹 %1").arg(QFileInfo(entry.path).path()));
        zip_file_t *source = zip_fopen_index(archive.get(), entry.index, 0);
        if (!source)
            fail(QStringLiteral("无法读取更新包中的 %1（%2）")
                     .arg(entry.path, QString::fromUtf8(zip_strerror(archive.get()))));
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            zip_fclose(source);
            fail(QStringLiteral("无法写入 %1（%2）").arg(entry.path, file.errorString()));
        }
        char buffer[64 * 1024];
        zip_int64_t read = 0;
        while ((read = zip_fread(source, buffer, sizeof buffer)) > 0) {
            written += read;
            if (written > kMaxExtractedBytes || file.write(buffer, read) != read)
                break;
        }
        const bool complete = read == 0 && file.error() == QFileDevice::NoError;
        zip_fclose(source);
        file.close();
        if (written > kMaxExtractedBytes)
            fail(QStringLiteral("更新包解压后超过 %1 MB 的上限").arg(megabytes(kMaxExtractedBytes)));
        if (!complete)
            fail(QStringLiteral("更新包已损坏，无法解压 %1").arg(entry.path));
        if (entry.mode & 0777)
            file.setPermissions(installedPermissions(entry.mode));
    }
}

QString sourceRoot(const QString &extracted)
{
    const QFileInfoList entries = QDir(extracted).entryInfoList(kAllEntries);
    if (entries.size() == 1 && entries.first().isDir())
        return entries.first().absoluteFilePath();
    return extracted;
}

void checkPayload(const QString &source, const QString &targetExe)
{
    if (QDir(source).isEmpty(kAllEntries))
        fail(QStringLiteral("更新包是空的"));
    const QFileInfo target(QDir(source).filePath(targetExe));
    bool runnable = target.isFile() && !target.isSymLink();
#ifndef Q_OS_WIN
    runnable = runnable && target.isExecutable();
#endif
    if (!runnable)
        fail(QStringLiteral("更新包中没有可启动的 %1").arg(targetExe));
}

void install(const QString &source, const QString &appDir, const QStringList &preserve)
{
    const QDir app(appDir);
    if (!app.exists())
        fail(QStringLiteral("安装目录不存在：%1").arg(QDir::toNativeSeparators(appDir)));
    // Both folders live inside the installation, so every move below is a rename on one volume.
    QTemporaryDir staging(app.filePath(QStringLiteral(".velora-staging-XXXXXX")));
    QTemporaryDir backup(app.filePath(QStringLiteral(".velora-backup-XXXXXX")));
    if (!staging.isValid() || !backup.isValid())
        fail(QStringLiteral("无法在安装目录中准备更新：%1").arg(QDir::toNativeSeparators(appDir)));

    stage(source, appDir, staging.path(), preserve,
          {QFileInfo(staging.path()).fileName(), QFileInfo(backup.path()).fileName()});
    bool restored = true;
    const QString reason = swapIn(appDir, staging.path(), backup.path(), restored);
    if (reason.isEmpty())
        return;
    if (!restored) {
        // What could not be put back stays where it is rather than being deleted with the folder.
        backup.setAutoRemove(false);
        fail(reason +
             QStringLiteral("；部分旧文件未能恢复，保留在 %1").arg(QDir::toNativeSeparators(backup.path())));
    }
    fail(reason);
}

bool waitForProcessExit(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return true;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    const DWORD result = WaitForSingleObject(process, DWORD(timeoutMs));
    CloseHandle(process);
    return result == WAIT_OBJECT_0;
#else
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return true;
        // An ended child its parent has not reaped yet still answers kill(); its state says "Z".
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (status.open(QIODevice::ReadOnly)) {
            const QByteArray line = status.readAll();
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
