/*
 * Exports history images into a new gallery folder, one export at a time. Both public entry points
 * reduce their input to a Choice and go through start(), which sets the busy state and a new
 * cancel flag before exportFlow runs. The flow collects matching entries page by page, then loads
 * and adds the pictures one after another, and at the end either finishes the folder or discards
 * it. Progress, busy state and status text share one change signal, sent by setProgress.
 */
#include "ExportController.h"

#include "BackgroundTask.h"
#include "Draft.h"
#include "FlowGroup.h"
#include "LocalStorageService.h"
#include "WorkspaceDialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

ExportController::ExportController(WorkspaceParts parts, QObject *parent) : QObject(parent), m_parts(parts) {}

QString ExportController::statusText() const
{
    // With 3 of 12 done it reads "正在导出 3/12 张图片...". While the history is still being read it
    // shows 0/0, as the total is not known yet.
    return m_busy ? QStringLiteral("正在导出 %1/%2 张图片...").arg(m_done).arg(m_total) : QString();
}

QString ExportController::folderName(const QDateTime &now)
{
    // The time is written without colons, which Windows does not allow in file names.
    return QStringLiteral("Velora 导出 %1").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

void ExportController::setProgress(int done, int total)
{
    m_done = done;
    m_total = total;
    // Also announces m_busy, which has no signal of its own: change m_busy first, then call this.
    Q_EMIT changed();
}

void ExportController::exportEntries(const QVariantList &ids, const QUrl &folder)
{
    Choice choice;
    // A set, so an id listed twice is exported once.
    for (const QVariant &id : ids)
        choice.ids.insert(id.toLongLong());
    if (!choice.ids.isEmpty())
        start(std::move(choice), folder);
}

void ExportController::exportSession(qint64 sessionId, const QUrl &folder)
{
    // With a session id set, Choice::takes ignores the empty id set.
    start(Choice{{}, sessionId}, folder);
}

void ExportController::start(Choice choice, const QUrl &folder)
{
    // A second request during an export is dropped silently, as is a folder that is not on the
    // local file system.
    if (m_busy || !folder.isLocalFile())
        return;
    m_busy = true;
    // A new flag for each export, so an earlier cancel cannot stop this one. It must exist before
    // exportFlow starts, because the flow takes its own share of it.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    setProgress(0, 0);
    const QString target = QDir(folder.toLocalFile()).filePath(folderName(QDateTime::currentDateTime()));
    m_parts.flows.start(exportFlow(std::move(choice), target));
}

void ExportController::cancel()
{
    // Null until the first export. The flow looks at the flag between images, so the one being
    // written is completed first.
    if (m_cancelled)
        *m_cancelled = true;
}

QCoro::Task<> ExportController::exportFlow(Choice choice, QString target)
{
    const WorkspaceParts parts = m_parts;
    const auto alive = m_lifetime.token();
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    // Read once, so changing the setting midway does not give one folder mixed images.
    const bool embedStory = parts.draft.embedImageStory();
    try {
        // The entries chosen, newest first, read page by page from the whole history.
        QList<GeneratedImageHistoryEntry> chosen;
        std::optional<HistoryCursor> after;
        while (chosen.size() < kMaxImages) {
            const QList<GeneratedImageHistoryEntry> page = co_await alive.guard(
                parts.storage.loadGeneratedImageHistory(LocalStorageService::kHistoryPageSize * 4, after));
            for (const GeneratedImageHistoryEntry &entry : page) {
                // The limit is tested per entry too: with 4990 chosen and 30 matches on the page,
                // 10 are taken and the outer loop ends.
                if (choice.takes(entry) && chosen.size() < kMaxImages)
                    chosen.append(entry);
            }
            // A short page is the last one. Leaving here also keeps page.back() below from running
            // on an empty page.
            if (page.size() < LocalStorageService::kHistoryPageSize * 4)
                break;
            after = page.back().position;
        }
        if (chosen.isEmpty()) {
            parts.dialogs.showNotice(QStringLiteral("没有可导出的图片。"));
            // This early return bypasses the reset at the end of the function, so it has to clear
            // the busy state itself.
            m_busy = false;
            setProgress(0, 0);
            co_return;
        }

        // The shared pointer lets each background step capture the same holder by value; the first
        // step fills it and a cancel empties it.
        auto folder = std::make_shared<std::unique_ptr<GalleryFolder>>();
        co_await alive.guard(runInBackground([folder, target] {
            *folder = std::make_unique<GalleryFolder>(target);
            return true;
        }));
        QList<ExportedImage> written;
        int withoutBytes = 0;
        setProgress(0, int(chosen.size()));
        for (const GeneratedImageHistoryEntry &entry : chosen) {
            if (*cancelled)
                break;
            const std::optional<QByteArray> bytes =
                co_await alive.guard(parts.storage.loadGeneratedImageBytes(entry.id));
            const QList<ImageLink> parents =
                co_await alive.guard(parts.storage.loadImageParents(StoredImageRef::generated(entry.id)));
            if (!bytes || bytes->isEmpty()) {
                ++withoutBytes; // kept only as an address: nothing to put in the folder
                // Skipped images count as progress too, otherwise the bar would never reach its
                // end.
                setProgress(m_done + 1, m_total);
                continue;
            }
            ExportedImage image;
            image.entry = entry;
            image.bytes = *bytes;
            const ImageGenerationOptions options(entry.size.value_or(QStringLiteral("auto")),
                                                 entry.quality.value_or(QStringLiteral("auto")));
            image.story = ImageStory{entry.prompt,       entry.usage ? entry.usage->model : QString(),
                                     options.size(),     options.size(),
                                     options.quality(),  entry.createdAt.toString(),
                                     entry.sessionTitle, ImageStory::parentsOf(parents)};
            // Awaited before the next image is loaded, so the folder is used by one background
            // step at a time.
            co_await alive.guard(
                runInBackground([folder, image, embedStory] { return (*folder)->add(image, embedStory); }));
            // The bytes are already in the folder. Without this, `written` would hold up to
            // kMaxImages full pictures in memory.
            image.bytes.clear();
            written.append(std::move(image));
            setProgress(m_done + 1, m_total);
        }
        // Tested again after the loop, so a cancel during the last image still discards the
        // folder. Once finish() has begun, a cancel changes nothing.
        if (*cancelled) {
            co_await alive.guard(runInBackground([folder] {
                folder->reset();
                return true;
            }));
            parts.dialogs.showNotice(QStringLiteral("已取消导出，未留下文件。"));
        } else {
            co_await alive.guard(runInBackground([folder, written] {
                (*folder)->finish(written);
                return true;
            }));
            // If 10 entries were chosen and 2 have only an address, this reports 8 exported and
            // adds a sentence about the 2. Only the folder's own name is shown, not its path.
            parts.dialogs.showNotice(QStringLiteral("已导出 %1 张图片到“%2”。")
                                         .arg(written.size())
                                         .arg(QFileInfo(target).fileName()) +
                                     (withoutBytes > 0
                                          ? QStringLiteral("%1 张只有网址的图片未导出。").arg(withoutBytes)
                                          : QString()));
        }
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("导出失败："));
    }
    // Reached after success, cancel and failure alike, so a new export can start.
    m_busy = false;
    setProgress(0, 0);
}
