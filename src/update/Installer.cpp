#include "Installer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#include <csignal>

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

const QString kStagingPrefix = QStringLiteral(".velora-staging-");
const QString kBackupPrefix = QStringLiteral(".velora-backup-");
const QString kJournalTemp = QLatin1String(kJournalName) + QStringLiteral(".tmp");

/// Counts the steps of a swap; with VELORA_TEST_KILL_AFTER_STEP=k the process is killed after step k, so
/// the tests can interrupt an updater at every step of its work.
void step()
{
    static const int killAfter = qEnvironmentVariableIntValue("VELORA_TEST_KILL_AFTER_STEP");
    static int done = 0;
    if (killAfter > 0 && ++done == killAfter)
        ::raise(SIGKILL);
}

bool moveEntry(const QString &from, const QString &to)
{
    // Replaces a file at `to` in one step (the target program is swapped in this way).
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    return !error;
}

/// What a swap in progress wrote down: its phase, its two folders, the program swapped in last and the
/// entries it moves in. Written by the updater program and by the script updater alike.
struct Journal
{
    QString phase; // "staging" or "swap"
    QString staging;
    QString backup;
    QString target;
    QStringList entries;

    QByteArray text() const
    {
        QByteArray text = "velora-update 1\nphase=" + phase.toUtf8() + "\nstaging=" + staging.toUtf8() +
                          "\nbackup=" + backup.toUtf8() + "\ntarget=" + target.toUtf8() + '\n';
        for (const QString &entry : entries)
            text += "new=" + entry.toUtf8() + '\n';
        return text;
    }

    static std::optional<Journal> parse(const QByteArray &text)
    {
        const QList<QByteArray> lines = text.split('\n');
        if (lines.value(0) != "velora-update 1")
            return std::nullopt;
        Journal journal;
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype equals = line.indexOf('=');
            const QByteArray key = line.left(equals);
            const QString value = QString::fromUtf8(line.mid(equals + 1));
            if (key == "phase")
                journal.phase = value;
            else if (key == "staging")
                journal.staging = value;
            else if (key == "backup")
                journal.backup = value;
            else if (key == "target")
                journal.target = value;
            else if (key == "new")
                journal.entries.append(value);
        }
        const auto ours = [](const QString &name, const QString &prefix) {
            return name.startsWith(prefix) && !name.contains(QLatin1Char('/'));
        };
        if (!ours(journal.staging, kStagingPrefix) || !ours(journal.backup, kBackupPrefix) ||
            journal.target.isEmpty() || journal.target.contains(QLatin1Char('/')))
            return std::nullopt;
        return journal;
    }
};

/// The journal file of one installation, held open and locked while its swap runs: recover() in another
/// process (the program started meanwhile) leaves a locked swap alone. The lock goes with the process,
/// however it ends.
class JournalFile
{
public:
    explicit JournalFile(const QString &appDir)
        : m_path(QDir(appDir).filePath(QLatin1String(kJournalName))),
          m_temp(QDir(appDir).filePath(kJournalTemp))
    {}
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;
    ~JournalFile() { close(); }

    /// Replaces the journal in one step: written aside, locked, then renamed over the old one.
    void write(const Journal &journal)
    {
        const QByteArray text = journal.text();
        const int fd =
            ::open(QFile::encodeName(m_temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail(QStringLiteral("无法写入更新记录 %1").arg(QDir::toNativeSeparators(m_temp)));
        const bool written =
            lock(fd, false) && ::write(fd, text.constData(), size_t(text.size())) == text.size() &&
            ::fsync(fd) == 0 &&
            ::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_path).constData()) == 0;
        if (!written) {
            ::close(fd);
            fail(QStringLiteral("无法写入更新记录 %1").arg(QDir::toNativeSeparators(m_path)));
        }
        close();
        m_fd = fd;
    }
    void remove()
    {
        QFile::remove(m_path);
        close();
    }

    /// Locks an open journal; without `wait`, false when another process holds it.
    static bool lock(int fd, bool wait = true)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(fd)
        Q_UNUSED(wait)
        return true;
#else
        return ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0;
#endif
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    QString m_path;
    QString m_temp;
    int m_fd = -1;
};

/// Puts the old installation back: the entries moved in go back to the staging folder, every entry of the
/// backup back into `appDir`. False when something could not be moved.
bool rollBack(const QString &appDir, const Journal &journal)
{
    const QDir app(appDir);
    const QDir staged(app.filePath(journal.staging));
    const QDir aside(app.filePath(journal.backup));
    bool restored = true;
    for (const QString &name : journal.entries) {
        // An entry is in the application folder when it left the staging folder: that is its only move.
        if (name == journal.target || QFileInfo::exists(staged.filePath(name)) ||
            QFileInfo(staged.filePath(name)).isSymLink())
            continue;
        if (QFileInfo::exists(app.filePath(name)) || QFileInfo(app.filePath(name)).isSymLink())
            restored &= moveEntry(app.filePath(name), staged.filePath(name));
    }
    for (const QString &name : aside.entryList(kAllEntries))
        restored &= moveEntry(aside.filePath(name), app.filePath(name));
    return restored;
}

/// Removes the staging and backup folders of swaps that are over.
bool removeLeftovers(const QString &appDir)
{
    const QDir app(appDir);
    bool found = false;
    for (const QString &name : app.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.startsWith(kStagingPrefix) || name.startsWith(kBackupPrefix)) {
            QDir(app.filePath(name)).removeRecursively();
            found = true;
        }
    }
    return found;
}

QString randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 8; ++i)
        suffix.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]));
    return suffix;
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

Refusal refusalFor(const QString &appDir)
{
    if (QFileInfo::exists(QDir(appDir).filePath(QLatin1String(kPackageManagedMarker))))
        return Refusal::packageManaged;
#ifndef Q_OS_WIN
    if (::access(QFile::encodeName(appDir).constData(), W_OK) != 0)
        return Refusal::notWritable;
#endif
    return Refusal::none;
}

QString refusalText(Refusal refusal, const QString &appDir)
{
    switch (refusal) {
    case Refusal::none:
        break;
    case Refusal::packageManaged:
        return QStringLiteral("%1 由系统的软件包管理器安装和管理，只能通过软件包管理器更新。")
            .arg(QDir::toNativeSeparators(appDir));
    case Refusal::notWritable:
        return QStringLiteral("没有写入 %1 的权限，无法在这里安装更新。")
            .arg(QDir::toNativeSeparators(appDir));
    }
    return {};
}

void install(const QString &source, const QString &appDir, const QStringList &preserve,
             const QString &targetExe)
{
    const QDir app(appDir);
    if (!app.exists())
        fail(QStringLiteral("安装目录不存在：%1").arg(QDir::toNativeSeparators(appDir)));
    if (const Refusal refusal = refusalFor(appDir); refusal != Refusal::none)
        fail(refusalText(refusal, appDir));
    recover(appDir);
    if (QFileInfo::exists(app.filePath(QLatin1String(kJournalName))))
        fail(QStringLiteral("另一个更新正在安装到 %1").arg(QDir::toNativeSeparators(appDir)));

    // Both folders live inside the installation, so every move below is a rename on one volume. The
    // journal names them before they exist: a folder of this kind without a journal is a leftover.
    const QString suffix = randomSuffix();
    Journal journal{
        QStringLiteral("staging"), kStagingPrefix + suffix, kBackupPrefix + suffix, targetExe, {}};
    const QString staging = app.filePath(journal.staging);
    const QString backup = app.filePath(journal.backup);
    JournalFile journalFile(appDir);
    journalFile.write(journal);
    step();
    const auto abandon = [&](const QString &reason) {
        QDir(staging).removeRecursively();
        QDir(backup).removeRecursively();
        journalFile.remove();
        fail(reason);
    };
    if (!app.mkdir(journal.staging) || !app.mkdir(journal.backup))
        abandon(QStringLiteral("无法在安装目录中准备更新：%1").arg(QDir::toNativeSeparators(appDir)));
    try {
        stage(source, appDir, staging, preserve, {journal.staging, journal.backup});
    } catch (const std::runtime_error &failure) {
        abandon(QString::fromUtf8(failure.what()));
    }
    step();

    journal.phase = QStringLiteral("swap");
    journal.entries = QDir(staging).entryList(kAllEntries);
    journalFile.write(journal);
    step();
    const QStringList own = {journal.staging, journal.backup, QLatin1String(kJournalName), kJournalTemp};
    QString reason;
    for (const QString &name : app.entryList(kAllEntries)) {
        if (own.contains(name) || name == targetExe)
            continue;
        if (!moveEntry(app.filePath(name), QDir(backup).filePath(name))) {
            reason = QStringLiteral("无法移走旧文件 %1").arg(name);
            break;
        }
        step();
    }
    for (const QString &name : journal.entries) {
        if (!reason.isEmpty())
            break;
        if (name == targetExe)
            continue;
        if (!moveEntry(QDir(staging).filePath(name), app.filePath(name)))
            reason = QStringLiteral("无法放入新文件 %1").arg(name);
        else
            step();
    }
    // The program goes last, replacing the old one in one step: until then the old one starts (and repairs
    // the folder first), from then on the new installation is complete.
    if (reason.isEmpty() && !moveEntry(QDir(staging).filePath(targetExe), app.filePath(targetExe)))
        reason = QStringLiteral("无法放入新文件 %1").arg(targetExe);
    if (reason.isEmpty()) {
        step();
        journalFile.remove();
        step();
        QDir(backup).removeRecursively();
        QDir(staging).removeRecursively();
        return;
    }
    if (!rollBack(appDir, journal)) {
        // What could not be put back stays where it is rather than being deleted with the folder.
        fail(reason +
             QStringLiteral("；部分旧文件未能恢复，保留在 %1").arg(QDir::toNativeSeparators(backup)));
    }
    abandon(reason);
}

bool recover(const QString &appDir)
{
    const QDir app(appDir);
    const QString path = app.filePath(QLatin1String(kJournalName));
    bool repaired = false;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !JournalFile::lock(file.handle(), false))
            return false; // its updater is still at work, or the folder is not ours to repair
        const std::optional<Journal> journal = Journal::parse(file.readAll());
        if (!journal)
            return false;
        const bool targetSwapped =
            !QFileInfo::exists(QDir(app.filePath(journal->staging)).filePath(journal->target));
        if (journal->phase == QLatin1String("swap") && !targetSwapped && !rollBack(appDir, *journal))
            return false;
        file.remove();
        repaired = true;
    }
    QFile::remove(app.filePath(kJournalTemp));
    return removeLeftovers(appDir) || repaired;
}

QString renameToVersion(const QString &appDir, const QString &sourceName)
{
    static const QRegularExpression versioned(QStringLiteral("^Velora-\\d+(\\.\\d+)*$"));
    const QFileInfo app(QDir::cleanPath(appDir));
    if (app.fileName() == sourceName || !versioned.match(app.fileName()).hasMatch() ||
        !versioned.match(sourceName).hasMatch())
        return appDir;
    const QString renamed = app.dir().filePath(sourceName);
    if (QFileInfo::exists(renamed) || QFileInfo(renamed).isSymLink() || !moveEntry(app.filePath(), renamed))
        return appDir;
    return renamed;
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
