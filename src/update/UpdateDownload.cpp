// Downloading a package: three attempts per address, each into a part file of its own.

#include "Failure.h"
#include "HttpClient.h"
#include "Logging.h"
#include "UpdateService.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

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

/// A time limit of the download expired (headers, silence within the body, the whole attempt).
class DownloadTimeout : public ExternalFailure
{
public:
    using ExternalFailure::ExternalFailure;
};

/// Writing the part file or renaming it failed.
class PackageFileFailure : public ExternalFailure
{
public:
    using ExternalFailure::ExternalFailure;
};

/// How an attempt ended: its error, and whether another attempt may help. Time-outs, connections that
/// failed before any answer and unusable answers are retried; a body that broke off, file system errors
/// and anything else end the address.
struct FailedAttempt
{
    std::exception_ptr error;
    bool retryable = false;
};

bool isRetryable(const std::exception_ptr &error, bool answered)
{
    try {
        std::rethrow_exception(error);
    } catch (const DownloadTimeout &) {
        return true;
    } catch (const HttpProtocolFailure &) {
        return true;
    } catch (const PackageFileFailure &) {
        return false;
    } catch (const HttpAborted &) {
        return false;
    } catch (...) {
        return !answered; // refused, reset, unknown host, closed before answering
    }
}

UpdateDownloadProgress attemptProgress(UpdateDownloadPhase phase, const QString &message,
                                       TransferProgress counts, int attempt)
{
    return UpdateDownloadProgress{phase, message, counts, attempt, kMaxAttempts};
}

QString seconds(std::chrono::milliseconds limit)
{
    return QString::number(limit.count() / 1000.0);
}

} // namespace

QCoro::Task<QString> UpdateService::downloadPortablePackage(QString url, QString version,
                                                            UpdatePackageType type,
                                                            ProgressCallback onProgress)
{
    qCInfo(lcUpdate).noquote() << QStringLiteral("开始下载便携版更新包: ") + url;
    const std::optional<QString> downloads = m_config.downloadsFolder();
    if (!downloads)
        throw Failure(QStringLiteral("无法定位下载目录"));
    const QUrl address(url);
    const QString target = PackageFiles::resolveAvailableFile(
        *downloads, PackageFiles::resolvePackageFilename(address, version, type));
    const QString partFile = target + QStringLiteral(".part");
    QFile::remove(partFile);

    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        if (attempt >= 2)
            onProgress(attemptProgress(
                UpdateDownloadPhase::retrying,
                QStringLiteral("下载中断，正在进行第 %1/%2 次重试...").arg(attempt).arg(kMaxAttempts), {},
                attempt));
        bool retryable = false;
        try {
            QString file = co_await m_lifetime.guard(
                downloadPortablePackageAttempt(attempt, address, target, partFile, onProgress));
            qCInfo(lcUpdate).noquote() << QStringLiteral("便携版更新包下载完成: ") + file;
            co_return file;
        } catch (const FailedAttempt &failed) {
            lastError = failed.error;
            retryable = failed.retryable;
        }
        QFile::remove(partFile);
        if (!retryable)
            break;
    }
    if (lastError)
        std::rethrow_exception(lastError);
    throw Failure(QStringLiteral("下载失败：未知错误"));
}

QCoro::Task<QString> UpdateService::downloadPortablePackageAttempt(int attempt, QUrl url, QString target,
                                                                   QString partFile,
                                                                   ProgressCallback onProgress)
{
    onProgress(attemptProgress(UpdateDownloadPhase::connecting, QStringLiteral("正在连接下载服务器..."), {},
                               attempt));

    // Each attempt writes through its own handle, truncating the part file when the answer begins. A
    // time limit aborts the transfer, which closes that handle before the next attempt starts, so no
    // abandoned attempt can write into the next one's file.
    QFile part(partFile);
    TransferProgress counts;
    bool answered = false;
    HttpAbort abort;
    std::optional<QString> timedOut;
    QTimer silence;
    QTimer whole;
    const auto expire = [&](QTimer &timer, const QString &text) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &abort, [&abort, &timedOut, text] {
            timedOut = text;
            abort.abort();
        });
    };
    expire(silence, QStringLiteral("下载超时：%1 秒内没有收到数据。").arg(seconds(m_config.chunkTimeout)));
    expire(whole, QStringLiteral("下载超时：%1 秒内未完成。").arg(seconds(m_config.attemptTimeout)));

    HttpStreamRequest request;
    request.url = url;
    request.abort = &abort;
    request.onHead = [&, chunkTimeout = m_config.chunkTimeout](const HttpHead &head) {
        answered = true;
        silence.setInterval(chunkTimeout);
        silence.start();
        if (head.status != 200)
            throw HttpProtocolFailure(QStringLiteral("下载失败: HTTP %1").arg(head.status));
        if (head.contentLength && *head.contentLength > 0)
            counts.totalBytes = head.contentLength;
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw PackageFileFailure(part.errorString());
        onProgress(attemptProgress(UpdateDownloadPhase::downloading, QStringLiteral("正在下载更新包..."),
                                   counts, attempt));
    };
    request.onChunk = [&](QByteArrayView chunk) {
        silence.start();
        if (part.write(chunk.data(), chunk.size()) != chunk.size())
            throw PackageFileFailure(part.errorString());
        counts.receivedBytes += chunk.size();
        onProgress(attemptProgress(UpdateDownloadPhase::downloading, QStringLiteral("正在下载更新包..."),
                                   counts, attempt));
    };

    std::exception_ptr error;
    silence.start(m_config.headerTimeout);
    whole.start(m_config.attemptTimeout);
    try {
        co_await m_lifetime.guard(m_http->getStreamed(std::move(request)));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        error = timedOut ? std::make_exception_ptr(DownloadTimeout(*timedOut)) : std::current_exception();
    }
    silence.stop();
    whole.stop();
    try {
        if (error)
            std::rethrow_exception(error);
        if (!part.flush())
            throw PackageFileFailure(part.errorString());
        part.close();
        if (counts.receivedBytes == 0)
            throw HttpProtocolFailure(QStringLiteral("下载结果为空，请稍后重试。"));

        onProgress(attemptProgress(
            UpdateDownloadPhase::finalizing, QStringLiteral("下载完成，正在整理更新包..."),
            {counts.receivedBytes, counts.totalBytes.value_or(counts.receivedBytes)}, attempt));
        if (QFileInfo::exists(target) && !QFile::remove(target))
            throw PackageFileFailure(QStringLiteral("无法替换 %1").arg(target));
        if (!QFile::rename(partFile, target))
            throw PackageFileFailure(QStringLiteral("无法把 %1 重命名为 %2").arg(partFile, target));
    } catch (...) {
        part.close();
        const std::exception_ptr failure = std::current_exception();
        throw FailedAttempt{failure, isRetryable(failure, answered)};
    }
    co_return target;
}
