#pragma once

#include "GeneratedImageAsset.h"
#include "HttpClient.h"
#include "ImageDownloadProgress.h"
#include "ImageStory.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// Saves generated images into the Downloads folder: inline bytes directly, others fetched from their URL.
///
/// Every outcome is reported through the message callback (the transient message bar); progress goes to the
/// progress callback. Each download made over the network has an HTTP client of its own, closed when the
/// download ends, however it ends; downloads still running when the downloader goes away are aborted.
class ImageDownloader
{
public:
    using ShowMessage = std::function<void(const QString &)>;
    using OnProgress = std::function<void(const ImageDownloadProgress &)>;
    using FolderResolver = std::function<std::optional<QString>()>;

    /// `downloadsFolder` finds (and creates) the folder, nullopt when none is known, throwing when it cannot
    /// be made; by default the platform's Downloads folder.
    explicit ImageDownloader(FolderResolver downloadsFolder = {});
    ~ImageDownloader();

    /// How long a download waits for the answer's headers, and for each next chunk (30 s each unless set).
    void setTimeLimits(std::chrono::milliseconds headers, std::chrono::milliseconds chunks);

    /// Saves `asset` under a free name, with `story` written into the file when given; never throws, every
    /// failure ends in one message.
    QCoro::Task<> downloadImagePlatform(GeneratedImageAsset asset, ShowMessage showMessage,
                                        OnProgress onProgress, std::optional<ImageStory> story = {});

private:
    struct Fetched
    {
        QByteArray bytes;
        QString contentType;
        std::optional<qint64> total;
    };
    QCoro::Task<std::optional<Fetched>> fetch(QUrl url, ShowMessage showMessage, OnProgress onProgress);
    QCoro::Task<QString> save(QString folder, QString fileName, QByteArray bytes,
                              std::optional<ImageStory> story);

    FolderResolver m_downloadsFolder;
    std::chrono::milliseconds m_headerLimit{std::chrono::seconds(30)};
    std::chrono::milliseconds m_chunkLimit{std::chrono::seconds(30)};
    HttpAbort m_abortAll; // stops every running download when the downloader goes
    Lifetime m_lifetime;  // last: destroyed first
};
