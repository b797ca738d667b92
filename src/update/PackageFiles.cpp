/*
 * Picks a name and a free path for an update package and checks the finished file against the
 * digest in its metadata. The download takes a name from resolvePackageFilename and passes it
 * through resolveAvailableFile to get its target, while verifyPackageIntegrity relies on
 * computeSha256 for the actual digest. The functions share no state, and failures reach the caller
 * as exceptions.
 */
#include "PackageFiles.h"

#include "BackgroundTask.h"
#include "DownloadFolder.h"
#include "Failure.h"
#include "VersionInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>

namespace PackageFiles {

UpdatePackageType packageTypeOf(const QUrl &url)
{
    const QString path = url.path().toLower();
    if (path.endsWith(QLatin1String(".zip")))
        return UpdatePackageType::zipPackage;
    if (path.endsWith(QLatin1String(".exe")))
        return UpdatePackageType::executable;
    return UpdatePackageType::genericUrl;
}

QString resolvePackageFilename(const QUrl &url, const QString &version, UpdatePackageType type)
{
    // A path ending in a slash, such as "/latest/", has an empty last segment and gets the built
    // name, where genericUrl also ends in ".zip".
    const QString lastSegment = url.path().section(QLatin1Char('/'), -1);
    if (!lastSegment.isEmpty())
        return lastSegment;
    const QString extension =
        type == UpdatePackageType::executable ? QStringLiteral(".exe") : QStringLiteral(".zip");
    return QStringLiteral("Velora_Update_v") + version + extension;
}

QString resolveAvailableFile(const QString &directory, const QString &fileName)
{
    // The name may come straight from a URL, so it is sanitized before being joined to the folder.
    const QString name = DownloadFolder::sanitizeFileName(fileName);
    const QDir folder(directory);
    QString candidate = folder.filePath(name);
    if (!QFileInfo::exists(candidate))
        return candidate;

    // The extension is the part from the last dot on, unless that dot starts the name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "app.tar.gz" splits into "app.tar" and ".gz", giving "app.tar_1.gz"; ".zip" stays whole as
    // the stem, giving ".zip_1".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (qint64 n = 1;; ++n) {
        candidate = folder.filePath(QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(extension));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QCoro::Task<QString> computeSha256(QString path)
{
    // The path is captured by copy because the lambda runs on another thread.
    co_return co_await runInBackground([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ExternalFailure(file.errorString());
        // OpenSSL uses the processor's SHA instructions: several times faster than a portable digest
        // on a package of hundreds of megabytes.
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              EVP_MD_CTX_free);
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
            throw ExternalFailure(QStringLiteral("无法计算 SHA-256。"));
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        qint64 read = 0;
        while ((read = file.read(block.data(), block.size())) > 0)
            EVP_DigestUpdate(context.get(), block.constData(), size_t(read));
        // read() gives 0 at the end of the file and -1 on an error; without this check a file that
        // broke off midway would yield the digest of its first part.
        if (read < 0)
            throw ExternalFailure(file.errorString());
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), digest, &length);
        // The 32 digest bytes become 64 lower-case digits, the form verifyPackageIntegrity
        // compares with.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    });
}

QCoro::Task<> verifyPackageIntegrity(QString path, VersionInfo info,
                                     std::function<void(const UpdateDownloadProgress &)> onProgress)
{
    // A missing digest and a blank one both end up empty here and are refused before any hashing.
    const QString expected = info.sha256.value_or(QString()).trimmed().toLower();
    if (expected.isEmpty())
        throw Failure(QStringLiteral("更新元数据缺少 sha256，已拒绝自动安装。"));
    // The size serves as both received and total count, so the report shows a complete transfer
    // during the check.
    const qint64 length = QFileInfo(path).size();
    onProgress({UpdateDownloadPhase::verifying, QStringLiteral("下载完成，正在校验更新包完整性..."),
                TransferProgress{length, length}});
    const QString actual = co_await computeSha256(path);
    if (actual != expected)
        throw Failure(QStringLiteral("更新包校验失败：期望 sha256 为 %1，实际为 %2。").arg(expected, actual));
}

} // namespace PackageFiles
