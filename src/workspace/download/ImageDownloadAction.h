#pragma once

#include "GeneratedImageAsset.h"
#include "ImageDownloadProgress.h"
#include "ImageDownloader.h"
#include "ImageStorySource.h"
#include "Lifetime.h"

#include <QHash>
#include <QObject>
#include <QQmlEngine>

#include <qcoro/qcorotask.h>

#include <optional>

class Desktop;
class Timeline;
class WorkspaceDialogs;

/// What the download controls of one screen share: the downloader, the message bar, the timeline's images and
/// the stories written into them (none without a source), and the files saved, which the desktop shows in
/// their folder (offered only with a desktop).
class ImageDownloadService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace screen")

public:
    ImageDownloadService(Timeline &timeline, WorkspaceDialogs &dialogs, ImageStorySource *stories,
                         Desktop *desktop, ImageDownloader::FolderResolver downloadsFolder = {},
                         QObject *parent = nullptr);

    ImageDownloader &downloader() { return m_downloader; }
    void showMessage(const QString &text);
    /// Saves the generated image `index` of the timeline's message `messageId` (its bytes read from the store
    /// when the timeline left them there), with its story written in; does nothing when it is not shown. An
    /// image whose story cannot be read is saved bare, not refused. Goes on when the control that asked goes
    /// away; `onProgress` then does nothing.
    /// The message that says it was saved offers "打开所在文件夹".
    QCoro::Task<> download(qint64 messageId, int index, ImageDownloader::OnProgress onProgress);
    /// download() with no control showing its progress.
    void save(qint64 messageId, int index);
    /// Where the image was last saved, while that file is still there; empty otherwise.
    QString savedFile(qint64 messageId, int index) const;
    /// Shows `path` in the file manager, selected where the platform can.
    void revealFile(const QString &path);

private:
    QCoro::Task<std::optional<ImageStory>> storyOf(qint64 messageId, int index);

    Timeline &m_timeline;
    WorkspaceDialogs &m_dialogs;
    ImageStorySource *m_stories;
    Desktop *m_desktop;
    ImageDownloader m_downloader;
    /// The files saved, by message id and image index.
    QHash<std::pair<qint64, int>, QString> m_saved;
    Lifetime m_lifetime; // last: destroyed first
};

/// The download control under one generated image: idle ("下载图片") or running, with the progress it shows.
class ImageDownloadAction : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ImageDownloadService *service MEMBER m_service NOTIFY changed)
    Q_PROPERTY(qint64 messageId MEMBER m_messageId NOTIFY changed)
    Q_PROPERTY(int imageIndex MEMBER m_imageIndex NOTIFY changed)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    /// 0 to 1, or -1 while the total is unknown (the bar and the icon spin).
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

public:
    /// How long a completed save stays on screen before the control returns to idle.
    static constexpr std::chrono::milliseconds kCompletedHold{500};

    explicit ImageDownloadAction(QObject *parent = nullptr);
    ~ImageDownloadAction() override;

    bool isDownloading() const { return m_isDownloading; }
    QString buttonText() const;
    bool hasProgress() const { return m_progress.has_value(); }
    double progressValue() const;
    /// "{message} · {progressLabel}" of the progress held.
    QString statusText() const;
    const std::optional<ImageDownloadProgress> &progress() const { return m_progress; }

    /// Starts saving the image; does nothing while a download of this control runs.
    Q_INVOKABLE void handleDownload();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> downloadFlow(ImageDownloadService *service);
    void setProgress(std::optional<ImageDownloadProgress> progress);

    ImageDownloadService *m_service = nullptr;
    qint64 m_messageId = -1;
    int m_imageIndex = -1;
    bool m_isDownloading = false;
    std::optional<ImageDownloadProgress> m_progress;
    Lifetime m_lifetime; // last: destroyed first
};
