#include "ImageDownloader.h"

#include "DownloadFolder.h"
#include "Failure.h"
#include "ImageDownloadMetadata.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

ImageDownloader::ImageDownloader(FolderResolver downloadsFolder)
    : m_downloadsFolder(downloadsFolder ? std::move(downloadsFolder) : FolderResolver([] {
          return DownloadFolder::resolveDownloadsDirectory();
      }))
{}

ImageDownloader::~ImageDownloader()
{
    *m_alive = false;
}

QCoro::Task<> ImageDownloader::downloadImagePlatform(GeneratedImageAsset asset, ShowMessage showMessage,
                                                     OnProgress onProgress)
{
    const std::shared_ptr<bool> alive = m_alive;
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
            onProgress(
                {ImageDownloadPhase::preparing, QStringLiteral("正在连接图片服务器..."), {0, std::nullopt}});
            std::optional<Fetched> fetched = co_await fetch(url, showMessage, onProgress);
            if (!*alive || !fetched)
                co_return;
            bytes = std::move(fetched->bytes);
            if (!fetched->contentType.isEmpty())
                contentType = fetched->contentType;
            total = fetched->total;
        }
        const qint64 count = bytes.size();
        const TransferProgress done{count, total.value_or(count)};
        const QString fileName = DownloadMetadata::resolveImageDownloadMetadata(
                                     bytes, contentType, asset.fileName(), asset.imageUrl())
                                     .fileName;
        onProgress({ImageDownloadPhase::finalizing, QStringLiteral("正在保存图片..."), done});
        const QString path = co_await save(*folder, fileName, std::move(bytes));
        onProgress({ImageDownloadPhase::completed, QStringLiteral("图片保存完成"), done});
        showMessage(QStringLiteral("图片已保存：") + QFileInfo(path).fileName());
    } catch (...) {
        showMessage(QStringLiteral("下载失败：") + failureText(std::current_exception()));
    }
}

QCoro::Task<QString> ImageDownloader::save(QString folder, QString fileName, QByteArray bytes)
{
    // Creating, writing and flushing megabytes to disk stays off the UI thread.
    QFuture<std::pair<QString, QString>> saved = QtConcurrent::run([folder, fileName, bytes] {
        try {
            return std::pair(DownloadFolder::saveNewFile(folder, fileName, bytes), QString());
        } catch (...) {
            return std::pair(QString(), failureText(std::current_exception()));
        }
    });
    const auto [path, error] = co_await saved;
    if (path.isEmpty())
        throw ExternalFailure(error);
    co_return path;
}

QCoro::Task<std::optional<ImageDownloader::Fetched>> ImageDownloader::fetch(QUrl url, ShowMessage showMessage,
                                                                            OnProgress onProgress)
{
    const HttpResult result = co_await m_http.get(url);
    if (result.status != 200) {
        showMessage(QStringLiteral("下载失败：HTTP %1").arg(result.status));
        co_return std::nullopt;
    }
    onProgress({ImageDownloadPhase::downloading,
                QStringLiteral("正在下载图片..."),
                {result.body.size(), std::nullopt}});
    co_return Fetched{result.body, QString(), std::nullopt};
}
