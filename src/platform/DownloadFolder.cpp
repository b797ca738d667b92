/*
 * Finds or makes the Downloads folder and writes new files into it without overwriting what is
 * there. A save runs from name cleaning through exclusive creation to write, flush and close.
 * Failures leave as ExternalFailure, with the system's error turned into a sentence for the user
 * where the cause is recognised.
 */
#include "DownloadFolder.h"

#include "Failure.h"
#include "ImageFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace DownloadFolder {

namespace {

/// Longest stem kept, in UTF-8 bytes: file systems allow 255 bytes a name, and "_{n}" and the extension
/// follow.
constexpr qsizetype kMaxStemBytes = 200;

/// Why the file system refused to make a folder or a file, in the user's words.
QString refusalReason(const std::error_code &error)
{
    // Comparing with std::errc conditions rather than raw numbers lets the same tests cover
    // Windows and POSIX error codes.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return QStringLiteral("没有写入权限");
    if (error == std::errc::read_only_file_system)
        return QStringLiteral("所在磁盘是只读的");
    if (error == std::errc::no_space_on_device)
        return QStringLiteral("磁盘空间已满");
    if (error == std::errc::not_a_directory || error == std::errc::file_exists)
        return QStringLiteral("路径上已有同名的文件");
    return QString::fromLocal8Bit(error.message());
}

QString ensureFolder(const QString &path)
{
    std::error_code error;
    // A folder that already exists is no error here, so repeated calls are harmless.
    std::filesystem::create_directories(path.toStdU16String(), error);
    if (error) {
        throw ExternalFailure(QStringLiteral("无法创建下载文件夹“%1”：%2。")
                                  .arg(QDir::toNativeSeparators(path), refusalReason(error)));
    }
    return QDir(path).absolutePath();
}

bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Windows ignores what follows the first dot, and trailing blanks, when it matches device names.
    return reserved.match(name.section(u'.', 0, 0).trimmed()).hasMatch();
}

QString shortened(QString stem)
{
    // The limit is in UTF-8 bytes while chop() removes UTF-16 units, so the size is measured again
    // each round. Seventy three-byte characters (210 bytes) end as 66 (198 bytes).
    while (stem.toUtf8().size() > kMaxStemBytes) {
        stem.chop(1);
        // A high surrogate left at the end has just lost its other half; it goes too, or the name
        // would hold a broken character.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem;
}

void flushToDisk(QFile &file)
{
    // Qt's own buffer must reach the system first, since the sync below covers only what the
    // system has already received.
    if (!file.flush())
        throw ExternalFailure(file.errorString());
#ifdef Q_OS_WIN
    const int synced = ::_commit(file.handle());
#else
    const int synced = ::fsync(file.handle());
#endif
    if (synced != 0)
        throw ExternalFailure(QStringLiteral("无法写入文件：%1").arg(file.fileName()));
}

/// A file could not be made in `directory`: say where, and why, from the folder's state where it tells
/// (gone, not writable), else in the system's words.
QString cannotCreateIn(const QString &directory, const QString &systemText)
{
    const QFileInfo folder(directory);
    QString reason = systemText;
    if (!folder.isDir())
        reason = QStringLiteral("文件夹不存在");
    else if (!folder.isWritable())
        reason = QStringLiteral("没有写入权限");
    return QStringLiteral("无法在文件夹“%1”中创建文件：%2。")
        .arg(QDir::toNativeSeparators(directory), reason);
}

} // namespace

std::optional<QString> resolveDownloadsDirectory(const std::optional<QString> &platformFolder,
                                                 const QString &userProfile)
{
    // The first known folder decides: if it cannot be made, ensureFolder() throws and the profile
    // folder is not tried.
    if (platformFolder && !platformFolder->isEmpty())
        return ensureFolder(*platformFolder);
    if (!userProfile.isEmpty())
        return ensureFolder(userProfile + QDir::separator() + QStringLiteral("Downloads"));
    return std::nullopt;
}

std::optional<QString> resolveDownloadsDirectory()
{
    const QString platform = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return resolveDownloadsDirectory(platform.isEmpty() ? std::nullopt : std::optional(platform),
                                     qEnvironmentVariable("USERPROFILE"));
}

QString sanitizeFileName(const QString &fileName)
{
    QString name = fileName;
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c))
            c = u'_';
    }
    const QString extension = ImageFiles::extensionOf(name);
    // Only the stem is cut, so the extension survives. The name is put together before the checks
    // below, which need to see it whole.
    name = shortened(name.left(name.size() - extension.size())) + extension;
    static const QRegularExpression onlyDots(QStringLiteral("^\\.*$"));
    // "con.txt" becomes "_con.txt" and ".." becomes "_..". An empty name also matches the dots
    // pattern and becomes "_".
    if (isReservedDeviceName(name) || onlyDots.match(name).hasMatch())
        name.prepend(u'_');
    return name;
}

std::unique_ptr<QFile> resolveAvailableFile(const QString &directory, const QString &fileName)
{
    const QDir folder(directory);
    const QString name = sanitizeFileName(fileName);
    const QString extension = ImageFiles::extensionOf(name);
    const QString stem = name.left(name.size() - extension.size());
    // Zero tries the plain name. With "cat.png" and "cat_1.png" taken, the third round makes
    // "cat_2.png". The loop ends only by returning an open file or throwing.
    for (qint64 n = 0;; ++n) {
        const QString candidate = n == 0 ? name : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(extension);
        auto file = std::make_unique<QFile>(folder.filePath(candidate));
        // NewOnly creates exclusively: a file another save made a moment ago is never opened.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        // Tells a taken name, which moves on to the next number, from a folder that refuses new
        // files, which would otherwise loop forever. A dangling link fails exists() yet still
        // occupies the name, hence the second test.
        const QFileInfo taken(file->fileName());
        if (!taken.exists() && !taken.isSymLink())
            throw ExternalFailure(cannotCreateIn(directory, file->errorString()));
    }
}

QString saveNewFile(const QString &directory, const QString &fileName, const QByteArray &bytes)
{
    const std::unique_ptr<QFile> file = resolveAvailableFile(directory, fileName);
    try {
        if (file->write(bytes) != bytes.size())
            throw ExternalFailure(file->errorString());
        // Flushing before close() brings a late write error, such as a full disk, out inside the
        // try block, where the partial file can still be removed.
        flushToDisk(*file);
        file->close();
    } catch (...) {
        // This call created the file exclusively, so removing it cannot delete an earlier save.
        // remove() closes the file first.
        file->remove();
        throw;
    }
    return file->fileName();
}

} // namespace DownloadFolder
