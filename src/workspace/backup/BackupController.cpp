/*
 * Writes the local store to a backup file and replaces the store from one, each as a coroutine
 * started through the shared flow group. Both entry points ignore a call while the busy flag is
 * set, and that flag with the progress value drives the status text. A restore goes through
 * inspection, confirmation and replacement, then reloads session, messages and settings from the
 * new store before the views are changed.
 */
#include "BackupController.h"

#include "AppStateKeys.h"
#include "Draft.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "SessionList.h"
#include "ShownSession.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>

#include <qcoro/qcorofuture.h>

BackupController::BackupController(WorkspaceParts parts, QObject *parent) : QObject(parent), m_parts(parts) {}

QString BackupController::describe(const StoreContents &contents)
{
    return QStringLiteral("%1 个会话、%2 条消息、%3 张图片")
        .arg(contents.sessions)
        .arg(contents.messages)
        .arg(contents.images);
}

// While busy, a negative progress stands for a restore, which reports no percentage. A backup at
// 0.426 is rounded to 43%.
QString BackupController::statusText() const
{
    if (!m_busy)
        return QString();
    if (m_progress < 0)
        return QStringLiteral("正在从备份恢复...");
    return QStringLiteral("正在备份本地数据... %1%").arg(qRound(m_progress * 100));
}

QString BackupController::suggestedFileName() const
{
    return QStringLiteral("velora-backup-%1.db")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
}

// One signal serves all properties, so it is emitted on each call, even when just the progress
// moved. Leaving out `progress` sets -1, which means a restore when busy and idle otherwise.
void BackupController::setBusy(bool busy, double progress)
{
    m_busy = busy;
    m_progress = progress;
    Q_EMIT changed();
}

void BackupController::backupTo(const QUrl &file)
{
    if (!m_busy && file.isLocalFile())
        m_parts.flows.start(backupFlow(file.toLocalFile()));
}

QCoro::Task<> BackupController::backupFlow(QString path)
{
    const auto alive = m_lifetime.token();
    setBusy(true, 0);
    QFuture<StoreContents> backup = m_parts.storage.backupTo(path);
    // Lives in the coroutine's frame, so it survives the await and goes with the flow; no progress
    // value can then set the busy state again after the flow has cleared it.
    QFutureWatcher<StoreContents> watcher;
    // Connected before the future is set, so that no early progress value is missed.
    connect(&watcher, &QFutureWatcher<StoreContents>::progressValueChanged, this,
            [this](int value) { setBusy(true, double(value) / LocalStorageService::kProgressRange); });
    watcher.setFuture(backup);
    try {
        const StoreContents contents = co_await alive.guard(backup);
        m_parts.dialogs.showNotice(
            QStringLiteral("已备份到 %1：%2。").arg(QFileInfo(path).fileName(), describe(contents)));
    } catch (const std::exception &) {
        m_parts.dialogs.showFailure(QStringLiteral("备份本地数据失败："));
    }
    setBusy(false);
}

void BackupController::restoreFrom(const QUrl &file)
{
    if (m_busy || !file.isLocalFile())
        return;
    // A generation running now would store its answer into a store that no longer has its session.
    if (m_parts.lock.refuseWhileGenerating(QStringLiteral("从备份恢复")))
        return;
    m_parts.flows.start(restoreFlow(file.toLocalFile()));
}

// Up to the confirmation nothing is changed: a file that cannot be inspected or a declined dialog
// ends the flow with the store as it was.
QCoro::Task<> BackupController::restoreFlow(QString path)
{
    const WorkspaceParts parts = m_parts;
    const auto alive = m_lifetime.token();
    StoreContents offered;
    try {
        offered = co_await alive.guard(parts.storage.inspectBackup(path));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("无法从备份恢复："));
        co_return;
    }
    const bool confirmed = co_await alive.guard(parts.dialogs.confirm(
        QStringLiteral("从备份恢复"),
        QStringLiteral(
            "将用备份“%1”中的 %2替换当前全部本地数据（不会合并）。当前数据会先另存一份，恢复成功后删除。"
            "确定继续吗？")
            .arg(QFileInfo(path).fileName(), describe(offered)),
        QStringLiteral("恢复")));
    // The lock is asked a second time because a generation may have started while the dialog was
    // open.
    if (!confirmed || parts.lock.refuseWhileGenerating(QStringLiteral("从备份恢复")))
        co_return;

    // No generation may start while the store is replaced, and none does until its sessions are shown.
    const WorkHold restoring = parts.lock.hold(GenerationLock::Hold::busy);
    // Without a progress value, so the status text speaks of restoring.
    setBusy(true);
    StoreContents restored;
    ChatSessionInfo opened;
    QList<ChatMessage> messages;
    std::optional<QString> retain;
    std::optional<QString> embedStory;
    std::optional<QString> concurrency;
    try {
        restored = co_await alive.guard(parts.storage.restoreFrom(
            path, parts.storage.databasePath() + QStringLiteral(".before-restore")));
        parts.images.forgetRemote();
        opened = co_await ShownSession::openLatestOrNew(parts.storage, alive);
        // This and the reads below go into locals first. The session, timeline and draft are
        // touched only after all of them have succeeded, so a failed read does not leave the views
        // half switched.
        messages = co_await alive.guard(parts.storage.loadMessages(opened.id));
        retain = co_await alive.guard(parts.storage.readAppState(AppStateKeys::retainReferenceImages));
        embedStory = co_await alive.guard(parts.storage.readAppState(AppStateKeys::embedImageStory));
        concurrency = co_await alive.guard(parts.storage.readAppState(AppStateKeys::generationConcurrency));
    } catch (const std::exception &) {
        setBusy(false);
        parts.dialogs.showFailure(QStringLiteral("从备份恢复失败："));
        co_return;
    }
    // The lists follow the restored store.
    parts.sessions.setActive(parts.sessions.byId(opened.id).value_or(opened));
    parts.timeline.showPage(std::move(messages));
    parts.draft.clear();
    // A setting counts as on unless the store holds exactly "false"; a backup without the key
    // therefore turns it on. The next line follows the same rule.
    parts.draft.setRetainReferenceImages(retain != QLatin1String("false"));
    parts.draft.setEmbedImageStory(embedStory != QLatin1String("false"));
    parts.queue.setConcurrency(GenerationQueue::parseConcurrency(concurrency));
    setBusy(false);
    parts.dialogs.showNotice(QStringLiteral("已从备份恢复：%1。").arg(describe(restored)));
}
