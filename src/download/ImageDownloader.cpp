/*
 * Saves one image per call, from the asset's own bytes or from its URL, and reports on the way.
 * downloadImagePlatform() leads the sequence: find the folder, obtain the bytes, settle the name,
 * write the file. It awaits fetch() and save() through m_lifetime, so the flow ends at that wait
 * once the downloader is gone. Failures travel as exceptions to one handler that words the
 * message, except a status other than 200: fetch() reports that itself and returns nullopt.
 */
#include "ImageDownloader.h"

#include "DownloadFolder.h"
#include "Failure.h"
#include "ImageDownloadMetadata.h"
#include "ImageStoryFiles.h"
#include "Logging.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

/// Stops reading the body of an answer whose status is not 200.
struct UnwantedAnswer
{
};

/// The connection itself failed; the user reads one fixed text, not the socket's.
class ConnectionFailure : public ExternalFailure
{
public:
    ConnectionFailure() : ExternalFailure(QStringLiteral("网络连接异常。")) {}
};

/// Refuses what is not an HTTP address of some host: the download would fail in the network layer with a text
/// that blames the connection, or read a local file.
void requireHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw ExternalFailure(
            scheme.isEmpty()
                ? QStringLiteral("图片地址缺少协议（应以 http:// 或 https:// 开头）。")
                : QStringLiteral("不支持的协议“%1”，图片地址应以 http:// 或 https:// 开头。").arg(scheme));
    }
    if (url.host().isEmpty())
        throw ExternalFailure(QStringLiteral("图片地址缺少主机名。"));
}

} // namespace

// An empty resolver is replaced here, so m_downloadsFolder can be called without a check.
ImageDownloader::ImageDownloader(FolderResolver downloadsFolder)
    : m_downloadsFolder(downloadsFolder ? std::move(downloadsFolder) : FolderResolver([] {
          return DownloadFolder::resolveDownloadsDirectory();
      }))
{}

void ImageDownloader::setTimeLimits(std::chrono::milliseconds headers, std::chrono::milliseconds chunks)
{
    // fetch() copies the limits into its request, so a change affects later downloads and not the
    // ones already running.
    m_headerLimit = headers;
    m_chunkLimit = chunks;
}

ImageDownloader::~ImageDownloader()
{
    // Runs while the members still exist. m_lifetime is destroyed next, and a flow that resumes
    // after that ends with OwnerGone instead of touching the object.
    m_abortAll.abort();
}

QCoro::Task<> ImageDownloader::downloadImagePlatform(GeneratedImageAsset asset, ShowMessage showMessage,
                                                     OnProgress onProgress, std::optional<ImageStory> story)
{
    try {
        const std::optional<QString> folder = m_downloadsFolder();
        if (!folder) {
            showMessage(QStringLiteral("无法定位下载目录，请检查系统配置。"));
            co_return;
        }
        QByteArray bytes;
        QString contentType = asset.mimeType();
        std::optional<qint64> total;
        if (asset.hasBytes()) {
            bytes = *asset.imageBytes();
        } else {
            const QUrl url(asset.imageUrl().value_or(QString()), QUrl::TolerantMode);
            if (!url.isValid() || url.isEmpty()) {
                showMessage(QStringLiteral("图片地址无效，无法下载。"));
                co_return;
            }
            // Throws into the handler below, so a bad address is reported before any connecting is
            // announced.
            requireHttpUrl(url);
            onProgress(
                {ImageDownloadPhase::preparing, QStringLiteral("正在连接图片服务器..."), {0, std::nullopt}});
            std::optional<Fetched> fetched = co_await m_lifetime.guard(fetch(url, showMessage, onProgress));
            // fetch() has already shown the message for this case; another one here would be a
            // duplicate.
            if (!fetched)
                co_return;
            bytes = std::move(fetched->bytes);
            // An answer without a content type keeps the asset's MIME type as the hint.
            if (!fetched->contentType.isEmpty())
                contentType = fetched->contentType;
            total = fetched->total;
        }
        // Counted before the bytes are moved into save(), since `done` is still needed afterwards.
        // Without a declared length the count serves as the total, so 5000 bytes read as 5000 of
        // 5000.
        const qint64 count = bytes.size();
        const TransferProgress done{count, total.value_or(count)};
        const QString fileName = DownloadMetadata::resolveImageDownloadMetadata(
                                     bytes, contentType, asset.fileName(), asset.imageUrl())
                                     .fileName;
        onProgress({ImageDownloadPhase::finalizing, QStringLiteral("正在保存图片..."), done});
        const QString path =
            co_await m_lifetime.guard(save(*folder, fileName, std::move(bytes), std::move(story)));
        onProgress({ImageDownloadPhase::completed, QStringLiteral("图片保存完成"), done, path});
        showMessage(QStringLiteral("图片已保存：") + QFileInfo(path).fileName());
    } catch (const OwnerGone &) {
        // The screen went, and its downloads with it.
    } catch (const std::exception &) {
        const QString error = failureText(std::current_exception());
        qCWarning(lcDownload) << "Image download failed:" << error;
        showMessage(QStringLiteral("下载失败：") + error);
    }
}

QCoro::Task<QString> ImageDownloader::save(QString folder, QString fileName, QByteArray bytes,
                                           std::optional<ImageStory> story)
{
    // Writing the story into megabytes, creating, writing and flushing them stays off the UI thread.
    QFuture<std::pair<QString, QString>> saved = QtConcurrent::run([folder, fileName, bytes, story] {
        // The worker holds copies and no `this`, so a write under way when the downloader goes
        // still runs to its end. A failure travels back as text in the second half of the pair.
        try {
            const QByteArray written = story ? ImageStoryFiles::embed(bytes, *story) : bytes;
            return std::pair(DownloadFolder::saveNewFile(folder, fileName, written), QString());
        } catch (...) {
            return std::pair(QString(), failureText(std::current_exception()));
        }
    });
    const auto [path, error] = co_await saved;
    // saveNewFile() returns the name of a file it created, so an empty path can only mean failure.
    // The text becomes an exception again here, for the caller's handler.
    if (path.isEmpty())
        throw ExternalFailure(error);
    co_return path;
}

QCoro::Task<std::optional<ImageDownloader::Fetched>> ImageDownloader::fetch(QUrl url, ShowMessage showMessage,
                                                                            OnProgress onProgress)
{
    // This download's own client: it goes, with its connections, when this frame ends, however it ends.
    const auto http = std::make_unique<HttpClient>();
    // Filled by the callbacks while this frame waits for the transfer.
    auto fetched = std::make_shared<Fetched>();
    // Stays 0 until a head arrives. It is shared because the callbacks move away with the request
    // while this frame still reads it.
    auto status = std::make_shared<int>(0);
    HttpStreamRequest request;
    request.url = url;
    request.limits.headers = m_headerLimit;
    request.limits.inactivity = m_chunkLimit;
    // One switch serves all downloads of this object, so a single abort() stops every transfer.
    request.abort = &m_abortAll;
    request.onHead = [fetched, status, onProgress](const HttpHead &head) {
        *status = head.status;
        if (head.status != 200)
            return;
        // A length of zero or none leaves the total unknown, and progress then carries only the
        // bytes received.
        if (head.contentLength && *head.contentLength > 0)
            fetched->total = head.contentLength;
        fetched->contentType = QString::fromLatin1(head.header("content-type"));
        onProgress({ImageDownloadPhase::downloading, QStringLiteral("正在下载图片..."), {0, fetched->total}});
    };
    request.onChunk = [fetched, status, onProgress](QByteArrayView chunk) {
        if (*status != 200)
            throw UnwantedAnswer(); // the body of a failed answer is not read
        fetched->bytes.append(chunk);
        onProgress({ImageDownloadPhase::downloading,
                    QStringLiteral("正在下载图片..."),
                    {fetched->bytes.size(), fetched->total}});
    };
    try {
        const HttpHead head = co_await http->getStreamed(std::move(request));
        *status = head.status;
    } catch (const UnwantedAnswer &) {
    } catch (const ConnectionClosed &) {
        throw ConnectionFailure();
    } catch (const NetworkFailure &failure) {
        // Connection trouble gets the fixed text; the bare rethrow below keeps the original
        // exception and its own wording.
        if (failure.isConnectionLevel())
            throw ConnectionFailure(); // the socket's own error: refused, unreachable, reset
        throw;                         // the protocol's: read as it is
    }
    // Reached both by an answer that ended normally and by one cut short in onChunk. For a 404
    // with a body, onHead stores 404, the first chunk throws UnwantedAnswer, the empty handler
    // lets it pass, and the message reads "HTTP 404".
    if (*status != 200) {
        qCWarning(lcDownload) << "Image download answered" << *status;
        showMessage(QStringLiteral("下载失败：HTTP %1").arg(*status));
        co_return std::nullopt;
    }
    co_return std::move(*fetched);
}
