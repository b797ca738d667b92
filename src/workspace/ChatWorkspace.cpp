#include "ChatWorkspace.h"

#include "Failure.h"
#include "LocalPromptFilter.h"
#include "LocalStorageService.h"
#include "Logging.h"
#include "WorkspaceDialogs.h"

#include <QCoreApplication>

#include <algorithm>

#include <qcoro/qcorofuture.h>

ChatWorkspace::ChatWorkspace(WorkspaceServices services, WorkspaceDialogs &dialogs, QObject *parent)
    : QObject(parent), m_storage(services.storage), m_images(services.images), m_dialogs(dialogs),
      m_lock(dialogs), m_chatService(services.settings), m_updateService(services.update, services.desktop),
      m_updates(
          m_updateService, [this](const QString &message) { m_dialogs.showError(message); },
          [](int code) { QCoreApplication::exit(code); }),
      m_prices(ImagePriceTable::withUserFile(services.userSettingsFolder, &m_priceFileProblem)),
      m_messages(services.images, m_prices), m_desktop(services.desktop)
{
    if (!m_priceFileProblem.isEmpty())
        qCWarning(lcUi).noquote() << m_priceFileProblem;
    m_upgradeWatch.setInterval(100);
    connect(&m_upgradeWatch, &QTimer::timeout, this, &ChatWorkspace::followUpgradeProgress);
    connect(&m_lock, &GenerationLock::sendingChanged, this, &ChatWorkspace::stateChanged);
}

ChatWorkspace::~ChatWorkspace() = default;

void ChatWorkspace::setComposerText(const QString &text)
{
    if (text == m_composerText)
        return;
    m_composerText = text;
    Q_EMIT composerTextChanged();
}

void ChatWorkspace::setDragHovering(bool hovering)
{
    if (hovering != m_isDragHovering)
        updateState([&] { m_isDragHovering = hovering; });
}

void ChatWorkspace::updateState(const std::function<void()> &change)
{
    change();
    Q_EMIT stateChanged();
}

void ChatWorkspace::setSessions(QList<ChatSessionInfo> sessions)
{
    ++m_sessionListsApplied;
    m_sessions = std::move(sessions);
    Q_EMIT sessionsChanged();
}

void ChatWorkspace::applySessions(QList<ChatSessionInfo> sessions)
{
    if (m_activeSession)
        setActiveSession(findSessionById(sessions, m_activeSession->id).value_or(*m_activeSession));
    setSessions(std::move(sessions));
}

void ChatWorkspace::setHistory(HistoryPage history)
{
    m_hasMoreHistory = history.rows.size() == history.limit;
    m_isLoadingMoreHistory = false;
    m_history = std::move(history.rows);
    Q_EMIT historyChanged();
    Q_EMIT stateChanged();
}

QCoro::Task<ChatWorkspace::HistoryPage> ChatWorkspace::reloadHistory()
{
    const int limit = std::max(LocalStorageService::kHistoryPageSize, int(m_history.size()));
    LocalStorageService &storage = m_storage;
    QList<GeneratedImageHistoryEntry> rows = co_await storage.loadGeneratedImageHistory(limit);
    co_return HistoryPage{std::move(rows), limit};
}

QCoro::Task<ChatWorkspace::Lists> ChatWorkspace::reloadLists()
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    Lists lists;
    lists.sessions = co_await alive.guard(storage.loadSessions());
    lists.history = co_await alive.guard(reloadHistory());
    co_return lists;
}

void ChatWorkspace::showEmptySession(const ChatSessionInfo &session, QList<ChatSessionInfo> sessions,
                                     HistoryPage history)
{
    setActiveSession(session);
    m_messages.reset({});
    setSessions(std::move(sessions));
    setHistory(std::move(history));
    updateState([&] {
        m_hasMoreMessages = false;
        m_isLoadingOlderMessages = false;
    });
}

void ChatWorkspace::setActiveSession(std::optional<ChatSessionInfo> session)
{
    m_activeSession = std::move(session);
    Q_EMIT activeSessionChanged();
}

void ChatWorkspace::setPendingAttachments(QList<ChatImageAttachment> attachments)
{
    m_pendingAttachments = std::move(attachments);
    Q_EMIT pendingAttachmentsChanged();
}

std::optional<ChatSessionInfo> ChatWorkspace::findSessionById(const QList<ChatSessionInfo> &sessions,
                                                              qint64 id)
{
    for (const auto &session : sessions) {
        if (session.id == id)
            return session;
    }
    return std::nullopt;
}

std::optional<QString> ChatWorkspace::evaluateLocalSafety(bool hasReferenceImages, const QString &prompt)
{
    return LocalPromptFilter::evaluateLocalSafety(hasReferenceImages, prompt);
}

QCoro::Task<ChatWorkspace::OpenedSession> ChatWorkspace::openLatestOrNewSession(LocalStorageService &storage,
                                                                                Lifetime::Token alive)
{
    const std::optional<ChatSessionInfo> latest = co_await alive.guard(storage.loadLatestSession());
    if (!latest) {
        const ChatSessionInfo created = co_await alive.guard(storage.createSession());
        QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
        co_return OpenedSession{findSessionById(sessions, created.id).value_or(created), sessions};
    }
    co_await alive.guard(storage.activateSession(latest->id));
    QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
    co_return OpenedSession{findSessionById(sessions, latest->id).value_or(*latest), sessions};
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
    updateState([&] {
        m_isLoadingOlderMessages = false;
        m_isInitializing = false;
    });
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
        auto [toOpen, sessions] = co_await openLatestOrNewSession(storage, alive);
        QList<ChatMessage> messages = co_await alive.guard(storage.loadMessages(toOpen.id));
        QList<GeneratedImageHistoryEntry> history =
            co_await alive.guard(storage.loadGeneratedImageHistory(LocalStorageService::kHistoryPageSize));
        const std::optional<QString> retain =
            co_await alive.guard(storage.readAppState(QStringLiteral("retain_reference_images_v1")));
        const std::optional<QString> acknowledged =
            co_await alive.guard(storage.readAppState(QStringLiteral("privacy_acknowledged_v1")));

        setActiveSession(toOpen);
        m_retainReferenceImages = retain != QLatin1String("false");
        Q_EMIT retainReferenceImagesChanged();
        m_hasMoreMessages = messages.size() == LocalStorageService::kMessagePageSize;
        m_messages.reset(std::move(messages));
        setSessions(std::move(sessions));
        setHistory({std::move(history), LocalStorageService::kHistoryPageSize});
        endInitialization();
        Q_EMIT scrollToBottomRequested(true);
        if (acknowledged != QLatin1String("true"))
            showPrivacyNoticeDialog();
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

void ChatWorkspace::loadOlderMessagesForActiveSession()
{
    m_flows.start(loadOlderMessages());
}

QCoro::Task<> ChatWorkspace::loadOlderMessages()
{
    if (!m_activeSession || m_messages.isEmpty() || m_isLoadingOlderMessages || !m_hasMoreMessages ||
        !m_messages.messages().front().id())
        co_return;
    const auto alive = m_lifetime.token();
    const qint64 sessionId = m_activeSession->id;
    const ChatMessage &oldest = m_messages.messages().front();
    const Timestamp cursorTime = oldest.createdAt();
    const qint64 cursorId = *oldest.id();
    updateState([&] { m_isLoadingOlderMessages = true; });

    QList<ChatMessage> page;
    bool failed = false;
    try {
        page = co_await alive.guard(m_storage.loadMessages(sessionId, cursorTime, cursorId));
    } catch (const std::exception &) {
        failed = true;
    }
    if (!m_activeSession || m_activeSession->id != sessionId)
        co_return;
    if (failed) {
        // Silent: hasMoreMessages stays set, so the next scroll near the top tries again.
        updateState([&] { m_isLoadingOlderMessages = false; });
        co_return;
    }
    const int count = int(page.size());
    m_messages.prepend(page);
    updateState([&] {
        m_hasMoreMessages = count == LocalStorageService::kMessagePageSize;
        m_isLoadingOlderMessages = false;
    });
    if (count > 0)
        Q_EMIT olderMessagesInserted(count);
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
    if (co_await m_lifetime.guard(m_dialogs.confirmExitDuringGeneration()))
        Q_EMIT exitApproved();
}
