#include "ChatWorkspace.h"

#include "LocalStorageService.h"
#include "WorkspaceDialogs.h"

#include <QCoreApplication>

#include <algorithm>

#include <qcoro/qcorofuture.h>

ChatWorkspace::ChatWorkspace(WorkspaceServices services, WorkspaceDialogs &dialogs, QObject *parent)
    : QObject(parent), m_storage(services.storage), m_dialogs(dialogs), m_lock(dialogs),
      m_chatService(services.settings), m_updateService(services.update, services.desktop),
      m_updates(
          m_updateService, [this](const QString &message) { m_dialogs.showError(message); },
          [](int code) { QCoreApplication::exit(code); }),
      m_prices(ImagePriceTable::withUserFile(services.userSettingsFolder, &m_priceFileProblem)),
      m_timeline(services.images, m_prices, services.storage, m_sessionList, m_flows),
      m_sessionActions(parts(services)), m_send(parts(services), m_chatService), m_composer(parts(services)),
      m_history(parts(services)), m_edits(parts(services), m_chatService, m_send),
      m_privacy(parts(services), services.desktop), m_backup(parts(services)), m_exports(parts(services)),
      m_templates(parts(services)), m_family(parts(services)), m_comparison(services.storage, services.images)
{
    if (!m_priceFileProblem.isEmpty())
        qCWarning(lcUi).noquote() << m_priceFileProblem;
    m_upgradeWatch.setInterval(100);
    connect(&m_upgradeWatch, &QTimer::timeout, this, &ChatWorkspace::followUpgradeProgress);
    connect(&m_family, &ImageFamily::sessionRequested, &m_sessionActions, &SessionActions::openSession);
    connect(&m_lock, &GenerationLock::sendingChanged, this, [this] {
        if (m_exitWhenStopped && !m_lock.isSending()) {
            m_exitWhenStopped = false;
            Q_EMIT exitApproved();
        }
    });
}

ChatWorkspace::~ChatWorkspace() = default;

WorkspaceParts ChatWorkspace::parts(const WorkspaceServices &services)
{
    return {services.storage, services.images, m_dialogs, m_lock, m_sessionList,
            m_historyList,    m_timeline,      m_draft,   m_flows};
}

QString ChatWorkspace::upgradeStatusFor(std::optional<double> progress)
{
    if (!progress)
        return {};
    return QStringLiteral("正在升级本地数据（%1%），会话与图片都在，完成后自动打开")
        .arg(qRound(std::clamp(*progress, 0.0, 1.0) * 100));
}

void ChatWorkspace::followUpgradeProgress()
{
    const std::optional<double> progress = m_storage.upgradeProgress();
    // Whole percents: the text changes only when what it says does.
    const auto percent = [](std::optional<double> value) { return value ? qRound(*value * 100) : -1; };
    if (percent(progress) == percent(m_upgradeProgress))
        return;
    m_upgradeProgress = progress;
    Q_EMIT upgradeStatusChanged();
}

void ChatWorkspace::endInitialization()
{
    m_upgradeWatch.stop();
    if (m_upgradeProgress) {
        m_upgradeProgress.reset();
        Q_EMIT upgradeStatusChanged();
    }
    m_isInitializing = false;
    Q_EMIT initializationChanged(false);
}

void ChatWorkspace::start()
{
    Q_EMIT initializationChanged(true);
    m_upgradeWatch.start();
    m_updates.checkForUpdates(); // not awaited: it runs beside the loading of local state
    m_flows.start(initializeLocalState());
}

QCoro::Task<> ChatWorkspace::initializeLocalState()
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    std::exception_ptr failure;
    try {
        // The store may be gone with the workspace when a wait ends (the window closed during start-up).
        co_await alive.guard(storage.initialize());
        auto [toOpen, sessions] = co_await SessionActions::openLatestOrNewSession(storage, alive);
        QList<ChatMessage> messages = co_await alive.guard(storage.loadMessages(toOpen.id));
        QList<GeneratedImageHistoryEntry> history =
            co_await alive.guard(storage.loadGeneratedImageHistory(LocalStorageService::kHistoryPageSize));
        const std::optional<QString> retain =
            co_await alive.guard(storage.readAppState(PrivacyController::kRetainKey));
        const std::optional<QString> embedStory =
            co_await alive.guard(storage.readAppState(PrivacyController::kEmbedStoryKey));
        const std::optional<QString> acknowledged =
            co_await alive.guard(storage.readAppState(PrivacyController::kAcknowledgedKey));

        m_sessionList.setActive(toOpen);
        m_draft.setRetainReferenceImages(retain != QLatin1String("false"));
        m_draft.setEmbedImageStory(embedStory != QLatin1String("false"));
        m_timeline.showPage(std::move(messages));
        m_sessionList.set(std::move(sessions));
        m_historyList.set({std::move(history), LocalStorageService::kHistoryPageSize});
        endInitialization();
        m_timeline.scrollToBottom(true);
        if (acknowledged != QLatin1String("true"))
            m_privacy.showNotice();
        if (!m_priceFileProblem.isEmpty())
            m_dialogs.showNotice(m_priceFileProblem);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (failure) {
        endInitialization();
        m_dialogs.showError(QStringLiteral("本地数据初始化失败：") + failureText(failure));
    }
}

void ChatWorkspace::requestExit()
{
    m_flows.start(exitFlow());
}

QCoro::Task<> ChatWorkspace::exitFlow()
{
    if (!m_lock.isSending()) {
        Q_EMIT exitApproved();
        co_return;
    }
    switch (co_await m_lifetime.guard(m_dialogs.confirmExitDuringGeneration())) {
    case WorkspaceDialogs::ExitChoice::keepGenerating:
        break;
    case WorkspaceDialogs::ExitChoice::exitAnyway:
        Q_EMIT exitApproved();
        break;
    case WorkspaceDialogs::ExitChoice::stopAndExit:
        // Leaves once the stop is stored as the answer, so the next start finds nothing cut off.
        if (!m_lock.isSending()) {
            Q_EMIT exitApproved();
            break;
        }
        m_exitWhenStopped = true;
        m_lock.stop();
        break;
    }
}
