/*
 * Saves generated images and shows how each save is going. The service fetches the picture, adds
 * its story, hands both to the downloader and remembers where the file went. The action is the
 * state of one button: it starts the service's download, mirrors the progress and returns to idle.
 * Each has its own lifetime, so a download belongs to the service and outlives the control that
 * started it.
 */
#include "ImageDownloadAction.h"

#include "Desktop.h"
#include "FlowGroup.h"
#include "ImageFiles.h"
#include "Logging.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <memory>

ImageDownloadService::ImageDownloadService(Timeline &timeline, WorkspaceDialogs &dialogs,
                                           ImageStorySource *stories, Desktop *desktop,
                                           ImageDownloader::FolderResolver downloadsFolder, QObject *parent)
    : QObject(parent), m_timeline(timeline), m_dialogs(dialogs), m_stories(stories), m_desktop(desktop),
      m_downloader(std::move(downloadsFolder))
{}

void ImageDownloadService::save(qint64 messageId, int index)
{
    fireAndForget(download(messageId, index, [](const ImageDownloadProgress &) {}), lcDownload());
}

QString ImageDownloadService::savedFile(qint64 messageId, int index) const
{
    // An image never saved gives an empty path. The entry is kept when the file is missing, so the
    // path counts again if the file comes back.
    const QString path = m_saved.value({messageId, index});
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

void ImageDownloadService::revealFile(const QString &path)
{
    if (m_desktop && !m_desktop->revealFile(path))
        showMessage(QStringLiteral("无法打开文件所在的文件夹。"));
}

void ImageDownloadService::showMessage(const QString &text)
{
    m_dialogs.showNotice(text);
}

QCoro::Task<> ImageDownloadService::download(qint64 messageId, int index,
                                             ImageDownloader::OnProgress onProgress)
{
    const std::optional<GeneratedImageAsset> asset =
        co_await m_lifetime.guard(m_timeline.generatedImage(messageId, index));
    if (!asset)
        co_return;
    std::optional<ImageStory> story = co_await storyOf(messageId, index);
    // The stored options name the size asked for; the file tells the size the picture has.
    if (story && asset->hasBytes()) {
        // A picture whose size cannot be read keeps the size taken from the stored options.
        if (const auto size = ImageFiles::pixelSizeOf(*asset->imageBytes()))
            story->actualSize = *size;
    }
    // The saved file is told in the completed report, just before the message that says so.
    auto saved = std::make_shared<QString>();
    const auto key = std::pair(messageId, index);
    // Touches no member, so unlike tell it needs no lifetime check of its own.
    const auto report = [saved, onProgress = std::move(onProgress)](const ImageDownloadProgress &progress) {
        if (progress.phase == ImageDownloadPhase::completed)
            *saved = progress.savedPath;
        onProgress(progress);
    };
    const auto tell = [this, saved, key](const QString &text) {
        // Without a completed report there is no file to show, so the text appears as a plain
        // notice. The same happens without a desktop, and then savedFile() does not learn of the
        // file either.
        if (saved->isEmpty() || !m_desktop) {
            showMessage(text);
            return;
        }
        m_saved.insert(key, *saved);
        m_dialogs.showNoticeWithAction(text, QStringLiteral("打开所在文件夹"),
                                       m_lifetime.ifAlive([this, path = *saved] { revealFile(path); }));
    };
    co_await m_lifetime.guard(
        m_downloader.downloadImagePlatform(*asset, m_lifetime.ifAlive(tell), report, std::move(story)));
}

QCoro::Task<std::optional<ImageStory>> ImageDownloadService::storyOf(qint64 messageId, int index)
{
    const ChatMessage *message = m_timeline.model()->findById(messageId);
    if (!m_stories || !message)
        co_return std::nullopt;
    try {
        co_return co_await m_lifetime.guard(m_stories->storyOf(*message, index));
    } catch (const OwnerGone &) {
        // Must stay ahead of the general handler, which would otherwise treat a vanished owner as
        // an unreadable story and carry on.
        throw;
    } catch (const std::exception &error) {
        qCWarning(lcDownload) << "The image's story could not be read, it is saved without:" << error.what();
        co_return std::nullopt;
    }
}

ImageDownloadAction::ImageDownloadAction(QObject *parent) : QObject(parent) {}

ImageDownloadAction::~ImageDownloadAction() = default;

QString ImageDownloadAction::buttonText() const
{
    return m_isDownloading ? QStringLiteral("正在下载...") : QStringLiteral("下载图片");
}

double ImageDownloadAction::progressValue() const
{
    // Covers two cases: no progress held, and progress whose total is unknown.
    return m_progress ? m_progress->progress().value_or(-1) : -1;
}

QString ImageDownloadAction::statusText() const
{
    return m_progress ? QStringLiteral("%1 · %2").arg(m_progress->message, m_progress->progressLabel())
                      : QString();
}

void ImageDownloadAction::setProgress(std::optional<ImageDownloadProgress> progress)
{
    m_progress = std::move(progress);
    Q_EMIT changed();
}

void ImageDownloadAction::handleDownload()
{
    if (m_isDownloading || !m_service)
        return;
    // Set before setProgress(), whose changed() then announces the new button text and the first
    // progress together.
    m_isDownloading = true;
    setProgress(ImageDownloadProgress{ImageDownloadPhase::preparing, QStringLiteral("正在准备下载..."), {}});
    fireAndForget(downloadFlow(m_service), lcDownload());
}

QCoro::Task<> ImageDownloadAction::downloadFlow(ImageDownloadService *service)
{
    // The download goes on when the control leaves the screen; only the control's own state stops changing.
    co_await m_lifetime.guard(service->download(
        m_messageId, m_imageIndex,
        m_lifetime.ifAlive([this](const ImageDownloadProgress &progress) { setProgress(progress); })));
    // m_isDownloading stays true during this pause, so a press within those 500 ms starts nothing.
    // A download that did not complete returns to idle at once.
    if (m_progress && m_progress->phase == ImageDownloadPhase::completed)
        co_await m_lifetime.guard(QCoro::sleepFor(kCompletedHold));
    m_isDownloading = false;
    setProgress(std::nullopt);
}
