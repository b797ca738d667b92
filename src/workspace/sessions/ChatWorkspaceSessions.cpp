// Session actions: create, open, rename, delete and clear, each refused while a generation runs.
#include "ChatWorkspace.h"

#include "Failure.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

// Call it only from inside a catch block: std::current_exception() yields the exception being
// handled, and a null pointer anywhere else. The prefix comes first, so the user reads which
// action failed and then why.
void ChatWorkspace::showFailure(const QString &prefix)
{
    m_dialogs.showError(prefix + failureText(std::current_exception()));
}

void ChatWorkspace::createSession()
{
    if (!m_lock.refuse(QStringLiteral("新建会话")))
        m_flows.start(createSessionFlow());
}

// Creates the session in the store, then shows it from freshly loaded lists. Nothing on screen
// changes before both awaits have succeeded, so a failure leaves the shown session, the composer
// text and the attachments as they were.
QCoro::Task<> ChatWorkspace::createSessionFlow()
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    try {
        const ChatSessionInfo created = co_await alive.guard(storage.createSession());
        Lists lists = co_await alive.guard(reloadLists());
        // Prefers the row as the reloaded list has it. Should that list lack the new id, the
        // record returned by the creation is shown instead, so the flow does not end without a
        // session.
        const ChatSessionInfo listed = findSessionById(lists.sessions, created.id).value_or(created);
        showEmptySession(listed, std::move(lists.sessions), std::move(lists.history));
        setComposerText(QString());
        setPendingAttachments({});
    } catch (const std::exception &) {
        showFailure(QStringLiteral("新建会话失败："));
    }
}

void ChatWorkspace::openSession(qint64 sessionId)
{
    if (!m_lock.refuse(QStringLiteral("切换会话")))
        m_flows.start(openSessionFlow(sessionId));
}

// Activates the session, reads its messages and the session list, and only then touches the
// workspace's own state. An exception from one of the three storage calls therefore leaves the
// previous session on screen, with an error dialog. The steps after the last await run without
// suspending, so session, messages and flags change together.
QCoro::Task<> ChatWorkspace::openSessionFlow(qint64 sessionId)
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    try {
        co_await alive.guard(storage.activateSession(sessionId));
        QList<ChatMessage> page = co_await alive.guard(storage.loadMessages(sessionId));
        QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
        const auto found = findSessionById(sessions, sessionId);
        // An id missing from the fresh list ends the flow without a notice; nothing shown has
        // changed yet.
        if (!found)
            co_return;
        setActiveSession(found);
        // A page filled to the limit means older messages may exist; one message fewer means the
        // store had no more. The size must be read here, because the next line moves the page
        // away.
        const bool full = page.size() == LocalStorageService::kMessagePageSize;
        m_messages.reset(std::move(page));
        setSessions(std::move(sessions));
        setPendingAttachments({});
        updateState([&] {
            m_hasMoreMessages = full;
            m_isLoadingOlderMessages = false;
            m_isLoadingMoreHistory = false;
        });
        Q_EMIT scrollToBottomRequested(false);
    } catch (const std::exception &) {
        showFailure(QStringLiteral("切换会话失败："));
    }
}

// Shared entry for actions on a row of the list. The lock is asked first, so a refused action
// shows its notice even for an unknown id, while an unknown id alone does nothing. The session is
// handed over by value: the flow keeps its own copy while a dialog waits and the list may be
// replaced.
void ChatWorkspace::runOnListedSession(qint64 sessionId, const QString &verb,
                                       QCoro::Task<> (ChatWorkspace::*flow)(ChatSessionInfo))
{
    if (m_lock.refuse(verb))
        return;
    if (const auto session = sessionById(sessionId))
        m_flows.start((this->*flow)(*session));
}

void ChatWorkspace::renameSession(qint64 sessionId)
{
    runOnListedSession(sessionId, QStringLiteral("重命名会话"), &ChatWorkspace::renameSessionFlow);
}

QCoro::Task<> ChatWorkspace::renameSessionFlow(ChatSessionInfo session)
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    // An empty optional means that no title was given, which differs from an empty answer; both
    // end without a write.
    const std::optional<QString> answer = co_await alive.guard(m_dialogs.askSessionTitle(session.title));
    if (!answer)
        co_return;
    // Cuts before trimming, so leading spaces count towards the limit, and a cut that falls right
    // after a space leaves a shorter title without that space.
    const QString title = answer->left(WorkspaceDialogs::kSessionTitleMaxLength).trimmed();
    if (title.isEmpty() || title == session.title)
        co_return;
    try {
        co_await alive.guard(storage.renameSession(session.id, title));
        QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
        applySessions(std::move(sessions));
        m_dialogs.showNotice(QStringLiteral("会话已重命名。"));
    } catch (const std::exception &) {
        showFailure(QStringLiteral("重命名会话失败："));
    }
}

void ChatWorkspace::deleteSession(qint64 sessionId)
{
    runOnListedSession(sessionId, QStringLiteral("删除会话"), &ChatWorkspace::deleteSessionFlow);
}

// Deletes after a confirmation, then gathers the sessions, the messages and the history before
// replacing what is shown. The setters wait until the last await is over, so the screen does not
// pass through a half-updated state.
QCoro::Task<> ChatWorkspace::deleteSessionFlow(ChatSessionInfo session)
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    const bool confirmed = co_await alive.guard(
        m_dialogs.confirm(QStringLiteral("删除会话"),
                          QStringLiteral("将永久删除“%1”及其消息和生图历史，确定继续吗？").arg(session.title),
                          QStringLiteral("删除")));
    if (!confirmed)
        co_return;
    // Read after the dialog has closed and before the deletion, so both values describe the
    // session open at that moment. They are copies because the awaits below let other code run.
    const bool wasActive = m_activeSession && m_activeSession->id == session.id;
    const std::optional<ChatSessionInfo> previousActive = m_activeSession;
    try {
        co_await alive.guard(storage.deleteSession(session.id));
        m_images.forgetRemote();
        QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
        std::optional<ChatSessionInfo> next;
        std::optional<QList<ChatMessage>> page;
        // Three cases: if the open session was deleted, another is opened and its page loaded; if
        // a different one is open, its record is looked up again in the fresh list and its
        // messages stay; if none was open, `next` stays empty.
        if (wasActive) {
            OpenedSession opened = co_await openLatestOrNewSession(storage, alive);
            next = opened.session;
            sessions = std::move(opened.sessions);
            page = co_await alive.guard(storage.loadMessages(next->id));
        } else if (previousActive) {
            next = findSessionById(sessions, previousActive->id);
        }
        HistoryPage history = co_await alive.guard(reloadHistory());
        setSessions(std::move(sessions));
        setHistory(std::move(history));
        setActiveSession(next);
        // Without a page the open session was not the deleted one, and its timeline must be left
        // alone. The size is compared before the page is moved.
        if (page) {
            m_hasMoreMessages = page->size() == LocalStorageService::kMessagePageSize;
            m_messages.reset(std::move(*page));
        }
        updateState([&] {
            m_isLoadingOlderMessages = false;
            m_isLoadingMoreHistory = false;
        });
        setPendingAttachments({});
        m_dialogs.showNotice(QStringLiteral("会话已删除。"));
    } catch (const std::exception &) {
        showFailure(QStringLiteral("删除会话失败："));
    }
}

void ChatWorkspace::clearMessages()
{
    // The open session is checked first, so without one there is no notice either. The flow
    // dereferences m_activeSession and relies on this check.
    if (!m_activeSession || m_lock.refuse(QStringLiteral("清空会话")))
        return;
    m_flows.start(clearMessagesFlow());
}

QCoro::Task<> ChatWorkspace::clearMessagesFlow()
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    // Copied before the first await: the confirmation, the clearing and the lookup must all
    // concern the session that was open when the user asked, even if another is opened meanwhile.
    const ChatSessionInfo session = *m_activeSession;
    const bool confirmed = co_await alive.guard(m_dialogs.confirm(
        QStringLiteral("清空当前会话"),
        QStringLiteral("将清空“%1”中的所有消息和生图记录。").arg(session.title), QStringLiteral("清空")));
    if (!confirmed)
        co_return;
    try {
        co_await alive.guard(storage.clearSessionMessages(session.id));
        m_images.forgetRemote();
        Lists lists = co_await alive.guard(reloadLists());
        // The reloaded record carries the state after clearing; the copy taken earlier serves only
        // if the list lacks the id.
        const ChatSessionInfo listed = findSessionById(lists.sessions, session.id).value_or(session);
        showEmptySession(listed, std::move(lists.sessions), std::move(lists.history));
        m_dialogs.showNotice(QStringLiteral("当前会话已清空。"));
    } catch (const std::exception &) {
        showFailure(QStringLiteral("清空会话失败："));
    }
}
