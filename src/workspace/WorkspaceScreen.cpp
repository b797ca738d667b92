#include "WorkspaceScreen.h"

#include "ComposerRules.h"
#include "GenerationQueue.h"
#include "ImageCache.h"
#include "ShownImages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

WorkspaceScreen::WorkspaceScreen(WorkspaceServices services, QObject *parent)
    : QObject(parent), m_storage(services.storage),
      m_pictureFolderUrl(QUrl::fromLocalFile(services.pictureFolder)),
      m_workspace(std::make_unique<ChatWorkspace>(services, m_dialogs)),
      m_sessionsView(*m_workspace->sessionList(), *m_workspace->historyList(), *m_workspace->lock(),
                     *m_workspace->queue(), m_workspace->prices()),
      m_composerView(*m_workspace->draft(), *m_workspace->lock(), *m_workspace->sessionList(),
                     services.images, m_workspace->chatService()),
      m_timelineView(*m_workspace->timeline(), *m_workspace->queue(), services.images)
{
    ChatWorkspace *workspace = m_workspace.get();
    m_shownImages =
        std::make_unique<ShownImages>(*workspace->timeline(), *workspace->draft(), services.images);
    m_stories = std::make_unique<ImageStorySource>(m_storage, *workspace->sessionList(), *workspace->draft());
    m_downloads = std::make_unique<ImageDownloadService>(*workspace->timeline(), m_dialogs, m_stories.get());
    m_dialogs.setPreviewClient(workspace->chatService().http());
    // Queued: the preview that asks closes first, so the sheet opens over the workspace, not the preview.
    connect(workspace->family(), &ImageFamily::historyRequested, this, &WorkspaceScreen::openFamilyHistory,
            Qt::QueuedConnection);

    const GenerationLock *lock = workspace->lock();
    const auto showStartup = [this, workspace] {
        m_sessionsView.setStartup(workspace->isInitializing(), workspace->upgradeStatus());
        m_composerView.setInitializing(workspace->isInitializing());
    };
    showStartup();
    connect(workspace, &ChatWorkspace::initializationChanged, this, showStartup);
    connect(workspace, &ChatWorkspace::upgradeStatusChanged, this, showStartup);
    connect(workspace, &ChatWorkspace::clearingStatusChanged, this,
            [this, workspace] { m_sessionsView.setClearingStatus(workspace->clearingStatus()); });

    connect(workspace->history(), &HistoryController::sheetRequested, this,
            &WorkspaceScreen::openHistorySheet);
    connect(workspace, &ChatWorkspace::initializationChanged, this, [this](bool initializing) {
        if (!initializing)
            Q_EMIT promptFocusRequested();
    });
    connect(lock, &GenerationLock::sendingChanged, this, [this, lock] {
        if (!lock->isSending())
            Q_EMIT promptFocusRequested();
    });
}

void WorkspaceScreen::openHistorySheet()
{
    if (m_historySheet)
        return;
    m_historySheet = new GeneratedImageHistorySheet(*m_workspace->historyList(), *m_workspace->history(),
                                                    m_workspace->prices(), m_storage, this);
    connect(m_historySheet, &GeneratedImageHistorySheet::exportRequested, m_workspace->exports(),
            &ExportController::exportEntries);
    connect(m_historySheet, &GeneratedImageHistorySheet::sessionChosen, m_workspace->sessionActions(),
            &SessionActions::openSession);
    // The sheet's selection and search live as long as it is open; it goes once the view has closed it, so a
    // closing sheet keeps showing its cards.
    connect(m_historySheet, &GeneratedImageHistorySheet::closed, this, [this] {
        if (!m_historySheet)
            return;
        m_historySheet->deleteLater();
        m_historySheet = nullptr;
        Q_EMIT historySheetChanged();
    });
    Q_EMIT historySheetChanged();
}

void WorkspaceScreen::openFamilyHistory(const StoredImageRef &image)
{
    openHistorySheet();
    m_historySheet->showFamily(image);
}

WorkspaceScreen::~WorkspaceScreen() = default;

QString WorkspaceScreen::versionText() const
{
    return QStringLiteral("v") + QCoreApplication::applicationVersion();
}

int WorkspaceScreen::reservedHeight(double screenWidth, bool hasPendingImages, double composerHeight)
{
    return ComposerRules::measureComposerReservedHeight(screenWidth, hasPendingImages, composerHeight);
}

void WorkspaceScreen::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    m_dialogs.showNoticeFor(QStringLiteral("文字已复制"), 4000);
}

QString WorkspaceScreen::queueLine(double jobId, double nowMs) const
{
    const GenerationQueue &queue = *m_workspace->queue();
    const GenerationQueue::Job *job = queue.find(quint64(jobId));
    if (!job)
        return {};
    static constexpr int kPromptShown = 12;
    const std::optional<ChatSessionInfo> session = m_workspace->sessionList()->byId(job->sessionId);
    const QString prompt = job->prompt.simplified();
    QStringList parts{session ? session->title : QStringLiteral("会话"),
                      prompt.size() > kPromptShown ? prompt.left(kPromptShown) + u'…' : prompt};
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(nowMs));
    QString status = queue.statusText(job->id, now);
    if (status.isEmpty()) {
        const QString elapsed = TimelineView::elapsedText(int(job->startedAt.secsTo(now)));
        status = elapsed.isEmpty() ? QStringLiteral("生成中") : QStringLiteral("生成中，") + elapsed;
    }
    parts << status;
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

void WorkspaceScreen::openJobSession(double jobId)
{
    if (const GenerationQueue::Job *job = m_workspace->queue()->find(quint64(jobId)))
        m_workspace->sessionActions()->openSession(job->sessionId);
}
