/*
 * Finds the folder for downloads and writes bytes into it as a new file, leaving files already
 * there untouched. saveNewFile() runs the whole path: the name is sanitized, a free candidate is
 * claimed by creating it, and the bytes are written and synced before the path is returned.
 * Failures to create or write surface as ExternalFailure.
 */
#include "DownloadFolder.h"

#include "Failure.h"
#include "ImageDownloadMetadata.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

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

std::optional<QString> ensureFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return std::nullopt;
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
    // The limit counts UTF-8 bytes, not characters: 100 Chinese characters of three bytes each
    // make 300, so 34 are chopped and 66 (198 bytes) stay.
    while (stem.toUtf8().size() > kMaxStemBytes) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem;
}

void flushToDisk(QFile &file)
{
    // QFile's own buffer has to reach the system first, since the sync below covers only what the
    // system already holds.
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

} // namespace

std::optional<QString> resolveDownloadsDirectory(const std::optional<QString> &platformFolder,
                                                 const QString &userProfile)
{
    // A known platform folder that cannot be made gives nullopt; the profile is tried only when
    // the platform names no folder.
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
    // Path separators are among the replaced characters, so the result stays a single name:
    // "a/b:c.png" becomes "a_b_c.png".
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c))
            c = u'_';
    }
    const QString extension = DownloadMetadata::extensionOf(name);
    name = shortened(name.left(name.size() - extension.size())) + extension;
    // Matches the empty name as well, which becomes "_"; a device name such as "con.txt" becomes
    // "_con.txt".
    static const QRegularExpression onlyDots(QStringLiteral("^\\.*$"));
    if (isReservedDeviceName(name) || onlyDots.match(name).hasMatch())
        name.prepend(u'_');
    return name;
}

std::unique_ptr<QFile> resolveAvailableFile(const QString &directory, const QString &fileName)
{
    const QDir folder(directory);
    const QString name = sanitizeFileName(fileName);
    const QString extension = DownloadMetadata::extensionOf(name);
    const QString stem = name.left(name.size() - extension.size());
    for (qint64 n = 0;; ++n) {
        const QString candidate = n == 0 ? name : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(extension);
        auto file = std::make_unique<QFile>(folder.filePath(candidate));
        // NewOnly creates exclusively: a file another save made a moment ago is never opened.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        // A taken name leads to the next number: "cat.png", "cat_1.png", "cat_2.png". The link
        // check is needed because exists() follows links and denies a dangling one. Any other
        // failure would repeat for every number, so it ends the search.
        const QFileInfo taken(file->fileName());
        if (!taken.exists() && !taken.isSymLink())
            throw ExternalFailure(file->errorString());
    }
}

QString saveNewFile(const QString &directory, const QString &fileName, const QByteArray &bytes)
{
    const std::unique_ptr<QFile> file = resolveAvailableFile(directory, fileName);
    try {
        if (file->write(bytes) != bytes.size())
            throw ExternalFailure(file->errorString());
        flushToDisk(*file);
        file->close();
    } catch (...) {
        // This call created the file, so removing it deletes nobody else's and leaves no partial
        // image behind.
        file->remove();
        throw;
    }
    return file->fileName();
}

} // namespace DownloadFolder
