// Downloading a package: three attempts per address, each into a part file of its own.

#include "Failure.h"
#include "HttpClient.h"
#include "UpdateLog.h"
#include "UpdateService.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kMaxAttempts = 3;

/// A refusal the download raises itself for an answer it cannot use (a bad status, an empty body);
/// worth another attempt.
class HttpProtocolFailure : public Failure
{
public:
    using Failure::Failure;
    QString textForm() const override { return QStringLiteral("HttpException: ") + message(); }
};

/// Time-outs, connections that never answered and unusable answers are retried; a body that broke off,
/// file system errors and anything else end the address.
bool isRetryable(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpTimeoutFailure &) {
        return true;
    } catch (const HttpConnectionFailure &) {
        return true;
    } catch (const HttpProtocolFailure &) {
        return true;
    } catch (...) {
        return false;
    }
}

UpdateDownloadProgress attemptProgress(UpdateDownloadPhase phase, const QString &message,
                                       TransferCounts counts, int attempt)
{
    return UpdateDownloadProgress{phase, message, counts, attempt, kMaxAttempts};
}

} // namespace

QCoro::Task<QString> UpdateService::downloadPortablePackage(QString url, QString version,
                                                            UpdatePackageType type,
                                                            ProgressCallback onProgress)
{
    UpdateLog::diagnostic(QStringLiteral("开始下载便携版更新包: ") + url);
    const std::optional<QString> downloads = PackageFiles::resolveDownloadsDirectory();
    if (!downloads)
        throw Failure(QStringLiteral("无法定位下载目录"));
    const QUrl address(url);
    const QString target = PackageFiles::resolveAvailableFile(
        *downloads, PackageFiles::resolvePackageFilename(address, version, type));
    const QString partFile = target + QStringLiteral(".part");
    QFile::remove(partFile);

    const std::shared_ptr<const bool> alive = m_alive;
    HttpClient http; // one client for all attempts of this address
    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        if (attempt >= 2)
            onProgress(attemptProgress(
                UpdateDownloadPhase::retrying,
                QStringLiteral("下载中断，正在进行第 %1/%2 次重试...").arg(attempt).arg(kMaxAttempts), {},
                attempt));
        try {
            QString file =
                co_await downloadPortablePackageAttempt(attempt, http, address, target, partFile, onProgress);
            UpdateLog::diagnostic(QStringLiteral("便携版更新包下载完成: ") + file);
            co_return file;
        } catch (...) {
            lastError = std::current_exception();
        }
        if (!*alive)
            std::rethrow_exception(lastError);
        QFile::remove(partFile);
        if (!isRetryable(lastError))
            break;
    }
    if (lastError)
        std::rethrow_exception(lastError);
    throw Failure(QStringLiteral("下载失败：未知错误"));
}

QCoro::Task<QString> UpdateService::downloadPortablePackageAttempt(int attempt, HttpClient &http, QUrl url,
                                                                   QString target, QString partFile,
                                                                   ProgressCallback onProgress)
{
    onProgress(attemptProgress(UpdateDownloadPhase::connecting, QStringLiteral("正在连接下载服务器..."), {},
                               attempt));

    // Each attempt writes through its own handle, truncating the part file when the answer begins; a
    // transfer that is stopped (time limit, failure) closes that handle before the next attempt starts,
    // so no abandoned attempt can write into the next one's file.
    QFile part(partFile);
    TransferCounts counts;
    const auto onHead = [&](const HttpResponseHead &head) {
        if (head.status != 200)
            throw HttpProtocolFailure(QStringLiteral("下载失败: HTTP %1").arg(head.status));
        if (head.contentLength && *head.contentLength > 0)
            counts.totalBytes = head.contentLength;
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ExternalFailure(part.errorString());
        onProgress(attemptProgress(UpdateDownloadPhase::downloading, QStringLiteral("正在下载更新包..."),
                                   counts, attempt));
    };
    const auto sink = [&](QByteArrayView chunk) {
        if (part.write(chunk.data(), chunk.size()) != chunk.size())
            throw ExternalFailure(part.errorString());
        counts.receivedBytes += chunk.size();
        onProgress(attemptProgress(UpdateDownloadPhase::downloading, QStringLiteral("正在下载更新包..."),
                                   counts, attempt));
    };
    try {
        co_await http.getStreamed(
            url, {m_config.headerTimeout, m_config.chunkTimeout, m_config.attemptTimeout}, onHead, sink);
    } catch (...) {
        part.close();
        throw;
    }
    if (!part.flush()) {
        part.close();
        throw ExternalFailure(part.errorString());
    }
    part.close();
    if (counts.receivedBytes == 0)
        throw HttpProtocolFailure(QStringLiteral("下载结果为空，请稍后重试。"));

    onProgress(attemptProgress(UpdateDownloadPhase::finalizing, QStringLiteral("下载完成，正在整理更新包..."),
                               {counts.receivedBytes, counts.totalBytes.value_or(counts.receivedBytes)},
                               attempt));
    if (QFileInfo::exists(target) && !QFile::remove(target))
        throw ExternalFailure(QStringLiteral("无法替换 %1").arg(target));
    if (!QFile::rename(partFile, target))
        throw ExternalFailure(QStringLiteral("无法把 %1 重命名为 %2").arg(partFile, target));
    co_return target;
}
