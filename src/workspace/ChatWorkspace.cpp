#include "ChatWorkspace.h"

#include "AppStateKeys.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "ShownSession.h"
#include "WorkspaceDialogs.h"

#include <QCoreApplication>

#include <algorithm>

#include <qcoro/qcorofuture.h>

ChatWorkspace::ChatWorkspace(WorkspaceServices services, WorkspaceDialogs &dialogs, QObject *parent)
    : QObject(parent), m_storage(services.storage), m_images(services.images), m_dialogs(dialogs),
      m_lock(dialogs, m_queue), m_chatService(services.settings),
      m_updateService(services.update, services.desktop),
      m_updates(
          m_updateService, [this](const QString &message) { m_dialogs.showError(message); },
          [](int code) { QCoreApplication::exit(code); }),
      m_prices(ImagePriceTable::withUserFile(services.userSettingsFolder, &m_priceFileProblem)),
      m_sessionList(services.storage, m_flows), m_historyList(services.storage, m_flows),
      m_timeline(services.images, m_prices, services.storage, m_sessionList, m_queue, m_flows),
      m_answers(parts(services), m_chatService), m_sessionActions(parts(services)),
      m_send(parts(services), m_chatService, m_answers), m_composer(parts(services)),
      m_history(parts(services)), m_edits(parts(services), m_chatService, m_answers),
      m_privacy(parts(services), services.desktop), m_backup(parts(services)), m_exports(parts(services)),
      m_templates(parts(services)), m_family(parts(services)), m_comparison(services.storage, services.images)
{
    if (!m_priceFileProblem.isEmpty())
        qCWarning(lcUi).noquote() << m_priceFileProblem;
    // Tiles, cards and the preview read stored images (and their thumbnails) from this store when they are
    // about to show. The cache's threads wait for the store's; a failed read shows the image as unavailable.
    LocalStorageService *store = &m_storage;
    const auto quietly = [](auto read) -> std::optional<QByteArray> {
        try {
            return read().result();
        } catch (...) {
            return std::nullopt;
        }
    };
    m_images.setStoredImages({
        .readBytes = [store, quietly](
                         qint64 id) { return quietly([&] { return store->loadGeneratedImageBytes(id); }); },
        .readThumbnail =
            [store, quietly](qint64 id) {
                return quietly([&] { return store->loadGeneratedImageThumbnail(id); });
            },
        .keepThumbnail =
            [store](qint64 id, QByteArray thumbnail) {
                store->saveGeneratedImageThumbnail(id, std::move(thumbnail)).waitForFinished();
            },
    });
    m_storeWatch.setInterval(100);
    connect(&m_storeWatch, &QTimer::timeout, this, &ChatWorkspace::followStoreProgress);
    connect(&m_lock, &GenerationLock::clearingChanged, this, &ChatWorkspace::watchStoreProgress);
    connect(&m_family, &ImageFamily::sessionRequested, &m_sessionActions, &SessionActions::openSession);
    // The privacy notice is answered before an update is offered.
    connect(&m_privacy, &PrivacyController::noticeClosed, &m_updates,
            [this] { m_updates.setScreenBusy(false); });
    connect(&m_lock, &GenerationLock::sendingChanged, this, [this] {
        if (m_lock.isSending())
            return;
        // Nothing is left to interrupt: the question asked about it goes.
        if (m_askingToExit)
            m_dialogs.withdrawExitQuestion();
        if (m_exitWhenStopped) {
            m_exitWhenStopped = false;
            Q_EMIT exitApproved();
        }
    });
}

ChatWorkspace::~ChatWorkspace()
{
    m_images.setStoredImages({});
}

WorkspaceParts ChatWorkspace::parts(const WorkspaceServices &services)
{
    return {services.storage, services.images, m_dialogs,  m_lock,  m_queue,
            m_sessionList,    m_historyList,   m_timeline, m_draft, m_flows};
}

QString ChatWorkspace::upgradeStatusFor(std::optional<double> progress)
{
    if (!progress)
        return {};
    return QStringLiteral("正在升级本地数据（%1%），会话与图片都在，完成后自动打开")
        .arg(qRound(std::clamp(*progress, 0.0, 1.0) * 100));
}

QString ChatWorkspace::clearingStatusFor(std::optional<double> progress)
{
    if (!progress)
        return {};
    return QStringLiteral("正在清空本地数据（%1%），完成后回到初始状态")
        .arg(qRound(std::clamp(*progress, 0.0, 1.0) * 100));
}

namespace {

/// Moves `shown` to `progress` when the whole percent differs (the texts change only when what they say
/// does); true when it moved.
bool follow(std::optional<double> &shown, std::optional<double> progress)
{
    const auto percent = [](std::optional<double> value) { return value ? qRound(*value * 100) : -1; };
    if (percent(progress) == percent(shown))
        return false;
    shown = progress;
    return true;
}

} // namespace

void ChatWorkspace::followStoreProgress()
{
    if (m_isInitializing && follow(m_upgradeProgress, m_storage.upgradeProgress()))
        Q_EMIT upgradeStatusChanged();
    if (m_lock.isClearing() && follow(m_clearProgress, m_storage.clearProgress()))
        Q_EMIT clearingStatusChanged();
}

void ChatWorkspace::watchStoreProgress()
{
    if (m_isInitializing || m_lock.isClearing()) {
        m_storeWatch.start();
        return;
    }
    m_storeWatch.stop();
    if (follow(m_upgradeProgress, std::nullopt))
        Q_EMIT upgradeStatusChanged();
    if (follow(m_clearProgress, std::nullopt))
        Q_EMIT clearingStatusChanged();
}

void ChatWorkspace::endInitialization()
{
    m_isInitializing = false;
    watchStoreProgress();
    Q_EMIT initializationChanged(false);
}

void ChatWorkspace::start()
{
    Q_EMIT initializationChanged(true);
    watchStoreProgress();
    m_updates.setScreenBusy(true); // until loading shows whether the privacy notice comes first
    m_updates.checkForUpdates();   // not awaited: it runs beside the loading of local state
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
        // The first load of the lists; from here on they follow the store.
        const ChatSessionInfo opened = co_await ShownSession::openLatestOrNew(storage, alive);
        QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
        QList<ChatMessage> messages = co_await alive.guard(storage.loadMessages(opened.id));
        QList<GeneratedImageHistoryEntry> history =
            co_await alive.guard(storage.loadGeneratedImageHistory(LocalStorageService::kHistoryPageSize));
        const std::optional<QString> retain =
            co_await alive.guard(storage.readAppState(AppStateKeys::retainReferenceImages));
        const std::optional<QString> embedStory =
            co_await alive.guard(storage.readAppState(AppStateKeys::embedImageStory));
        const std::optional<QString> acknowledged =
            co_await alive.guard(storage.readAppState(AppStateKeys::privacyAcknowledged));
        const std::optional<QString> concurrency =
            co_await alive.guard(storage.readAppState(AppStateKeys::generationConcurrency));

        m_sessionList.setActive(SessionList::find(sessions, opened.id).value_or(opened));
        m_draft.setRetainReferenceImages(retain != QLatin1String("false"));
        m_draft.setEmbedImageStory(embedStory != QLatin1String("false"));
        m_queue.setConcurrency(GenerationQueue::parseConcurrency(concurrency));
        m_timeline.showPage(std::move(messages));
        m_sessionList.set(std::move(sessions));
        m_historyList.set({std::move(history), LocalStorageService::kHistoryPageSize});
        endInitialization();
        m_timeline.scrollToBottom(true);
        if (acknowledged != QLatin1String("true")) {
            // What an earlier run left queued is offered once the notice is answered.
            connect(&m_privacy, &PrivacyController::noticeClosed, &m_send,
                    &SendController::offerQueuedGenerations, Qt::SingleShotConnection);
            m_privacy.showNotice();
        } else {
            m_updates.setScreenBusy(false);
            m_send.offerQueuedGenerations();
        }
        if (!m_priceFileProblem.isEmpty())
            m_dialogs.showNotice(m_priceFileProblem);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (failure) {
        endInitialization();
        m_updates.setScreenBusy(false);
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
    m_askingToExit = true;
    const WorkspaceDialogs::ExitChoice choice =
        co_await m_lifetime.guard(m_dialogs.confirmExitDuringGeneration());
    m_askingToExit = false;
    switch (choice) {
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
        // Every job ends: the running ones stopped, the waiting ones taken out, each with its stored answer.
        m_exitWhenStopped = true;
        m_lock.stop();
        m_queue.stopAll();
        break;
    }
}
