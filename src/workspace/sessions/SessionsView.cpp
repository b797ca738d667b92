/*
 * Turns the session list, the history, the lock and the queue into ready-made texts and rows for
 * the views. It owns none of these sources: getters read them anew on each call, and the
 * constructor forwards their change signals as the view's own, which makes bindings read again.
 * Start-up and clearing texts are the exception, pushed in through setters and stored here. A
 * getter that starts to use another source needs a matching connection in the constructor, or its
 * property goes stale.
 */
#include "SessionsView.h"

#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "HistoryList.h"
#include "SessionList.h"
#include "UsageTexts.h"

SessionsView::SessionsView(const SessionList &sessions, const HistoryList &history,
                           const GenerationLock &lock, const GenerationQueue &queue,
                           const ImagePriceTable &prices, QObject *parent)
    : QObject(parent), m_sessions(sessions), m_history(history), m_lock(lock), m_queue(queue),
      m_prices(prices)
{
    // A row tells how many of its session's generations run or wait.
    connect(&queue, &GenerationQueue::jobsChanged, this, &SessionsView::sessionsChanged);
    // A row marks the open session; the hero counts the sessions and welcomes back to the open one.
    for (auto signal : {&SessionList::sessionsChanged, &SessionList::activeSessionChanged}) {
        connect(&sessions, signal, this, &SessionsView::sessionsChanged);
        connect(&sessions, signal, this, &SessionsView::heroChanged);
    }
    // The subtitle and the status strip are bound to this signal alone, including the message
    // count and last-used time they take from the open session.
    connect(&sessions, &SessionList::activeSessionChanged, this, &SessionsView::activeSessionChanged);
    connect(&history, &HistoryList::entriesChanged, this, &SessionsView::heroChanged);
    // busy() reads isPreparing(), not isSending(), yet this signal suffices: the lock emits
    // sendingChanged for a change of either.
    connect(&lock, &GenerationLock::sendingChanged, this, &SessionsView::busyChanged);
    connect(&lock, &GenerationLock::clearingChanged, this, &SessionsView::busyChanged);
    // The hero has texts of its own for clearing, so it must be read again when clearing starts
    // and when it ends.
    connect(&lock, &GenerationLock::clearingChanged, this, &SessionsView::heroChanged);
}

// Builds the whole list anew on each read. The map keys are the names the views use, so renaming
// one here breaks its reader without a compile error.
QVariantList SessionsView::sessions() const
{
    QVariantList list;
    const auto &active = m_sessions.activeSession();
    for (const ChatSessionInfo &session : m_sessions.sessions()) {
        const bool isActive = active && active->id == session.id;
        const QString countText = QStringLiteral("消息 %1 条").arg(session.messageCount);
        const QString timeText = QStringLiteral("最近使用 %1").arg(session.lastUsedAt().toShortText());
        // What a screen reader says after the row's title: the row's other lines, the current one first.
        QStringList details{countText, timeText};
        // Put in front so that it is heard first: an open session with 3 messages reads "当前会话，消息 3
        // 条，最近使用 …".
        if (isActive)
            details.prepend(QStringLiteral("当前会话"));
        list.append(QVariantMap{
            {QStringLiteral("id"), session.id},
            {QStringLiteral("title"), session.title},
            {QStringLiteral("countText"), countText},
            {QStringLiteral("costText"), UsageTexts::totalCostText(session.usageByModel, m_prices)},
            {QStringLiteral("timeText"), timeText},
            {QStringLiteral("accessibleDescription"), details.join(QStringLiteral("，"))},
            {QStringLiteral("isActive"), isActive},
            {QStringLiteral("jobsText"), jobsText(session.id)},
        });
    }
    return list;
}

// Walks all jobs of the queue once per call, and sessions() calls it for each row.
QString SessionsView::jobsText(qint64 sessionId) const
{
    int running = 0;
    int waiting = 0;
    for (const GenerationQueue::Job &job : m_queue.jobs()) {
        // Every state other than waiting counts as running. The conditional picks the counter
        // itself, which the increment then changes.
        if (job.sessionId == sessionId)
            ++(job.state == GenerationQueue::State::waiting ? waiting : running);
    }
    QStringList parts;
    if (running > 0)
        parts << QStringLiteral("生成中 %1 个").arg(running);
    if (waiting > 0)
        parts << QStringLiteral("排队 %1 个").arg(waiting);
    // One running and two waiting give "生成中 1 个 · 排队 2 个". A zero count adds no part, so one kind
    // alone has no separator, and no jobs give an empty string.
    return parts.join(QStringLiteral(" · "));
}

bool SessionsView::hasActiveSession() const
{
    return m_sessions.activeSession().has_value();
}

// Falls back to an invitation when no session is open, whereas the status texts below become
// empty.
QString SessionsView::panelSubtitle() const
{
    const auto &active = m_sessions.activeSession();
    return active ? active->title : QStringLiteral("准备开始新的图像创作");
}

QString SessionsView::statusTitle() const
{
    const auto &active = m_sessions.activeSession();
    return active ? active->title : QString();
}

QString SessionsView::statusCount() const
{
    const auto &active = m_sessions.activeSession();
    return active ? QStringLiteral("消息 %1 条").arg(active->messageCount) : QString();
}

QString SessionsView::statusTime() const
{
    const auto &active = m_sessions.activeSession();
    return active ? QStringLiteral("最近活跃 %1").arg(active->lastUsedAt().toShortText()) : QString();
}

// Clearing wins over start-up, and start-up over the open session. Each of the first two shows its
// stored status if there is one, and a general text otherwise. heroSessions() and heroImages()
// test in the same order, so the three texts agree.
QString SessionsView::heroTitle() const
{
    if (m_lock.isClearing())
        return m_clearingStatus.isEmpty() ? QStringLiteral("正在清空本地数据…") : m_clearingStatus;
    if (m_initializing)
        return m_upgradeStatus.isEmpty() ? QStringLiteral("正在载入本地会话与图片…") : m_upgradeStatus;
    const auto &active = m_sessions.activeSession();
    return active ? QStringLiteral("欢迎回到「%1」").arg(active->title) : QStringLiteral("欢迎使用 Velora");
}

QString SessionsView::heroSessions() const
{
    if (m_lock.isClearing())
        return QStringLiteral("清空中");
    if (m_initializing)
        return QStringLiteral("载入中");
    return QStringLiteral("%1 个本地会话").arg(m_sessions.sessions().size());
}

QString SessionsView::heroImages() const
{
    if (m_lock.isClearing())
        return QStringLiteral("清空中");
    if (m_initializing)
        return QStringLiteral("载入中");
    // Counts the entries the history list holds at this moment.
    return QStringLiteral("%1 张图片").arg(m_history.entries().size());
}

bool SessionsView::busy() const
{
    // Generations belong to their sessions: one may be made or opened while they run.
    return m_lock.isPreparing() || m_initializing || m_lock.isClearing();
}

// Start-up counts as running from construction, so the view is busy until this is called with
// false. A new status text alone refreshes only the hero; busyChanged follows only when the flag
// flips. Both fields are set before the signals, because the receivers read them back at once.
void SessionsView::setStartup(bool initializing, const QString &upgradeStatus)
{
    const bool initializingChanged = initializing != m_initializing;
    if (!initializingChanged && upgradeStatus == m_upgradeStatus)
        return;
    m_initializing = initializing;
    m_upgradeStatus = upgradeStatus;
    Q_EMIT heroChanged();
    if (initializingChanged)
        Q_EMIT busyChanged();
}

// Only stores the text: heroTitle() shows it while the lock reports clearing, so a status left
// over afterwards is not seen.
void SessionsView::setClearingStatus(const QString &status)
{
    if (status == m_clearingStatus)
        return;
    m_clearingStatus = status;
    Q_EMIT heroChanged();
}
