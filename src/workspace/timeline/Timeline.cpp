/*
 * Keeps the open session's messages in step with the store. showPage replaces everything with a
 * newest page plus placeholders for the session's jobs, while loadOlderFlow puts earlier pages in
 * front. Between those, follow applies single stored messages directly and has m_follower read the
 * page again after a rewrite. Both reads wait on storage while the user may open another session,
 * so each checks the active session again before it touches the model. The partial image is
 * separate state: one is kept at a time, tagged with its job.
 */
#include "Timeline.h"

#include "FlowGroup.h"
#include "GenerationQueue.h"
#include "LocalStorageService.h"
#include "SessionList.h"
#include "StoredImageBytes.h"

#include <qcoro/qcorofuture.h>

Timeline::Timeline(ImageCache &images, const ImagePriceTable &prices, LocalStorageService &storage,
                   const SessionList &sessions, const GenerationQueue &queue, FlowGroup &flows,
                   QObject *parent)
    : QObject(parent), m_storage(storage), m_sessions(sessions), m_queue(queue), m_flows(flows),
      m_messages(images, prices),
      m_follower(flows, [this](Lifetime::Token alive) { return readNewestPage(alive); })
{
    connect(&storage.changes(), &StoreChanges::changed, this, &Timeline::follow);
}

void Timeline::follow(const StoreChange &change)
{
    const auto &active = m_sessions.activeSession();
    if (!active || !change.touchesMessagesOf(active->id))
        return;
    switch (change.messages) {
    case StoreChange::Messages::added:
        // A job's result takes the place of its placeholder. Other messages are first looked up by
        // id, so one that a page read already brought in is replaced and not shown twice.
        if (const auto job = change.message->jobId())
            m_messages.replacePlaceholder(*job, *change.message);
        else if (!m_messages.replaceById(*change.message->id(), *change.message))
            m_messages.append(*change.message);
        break;
    case StoreChange::Messages::updated:
        m_messages.replaceById(*change.message->id(), *change.message);
        break;
    case StoreChange::Messages::rewritten:
        m_follower.readAgain();
        break;
    case StoreChange::Messages::none:
        break;
    }
}

QCoro::Task<> Timeline::readNewestPage(Lifetime::Token alive)
{
    if (!m_sessions.activeSession())
        co_return;
    const qint64 sessionId = m_sessions.activeSession()->id;
    QList<ChatMessage> page = co_await alive.guard(m_storage.loadMessages(sessionId));
    const auto &now = m_sessions.activeSession();
    if (now && now->id == sessionId)
        showPage(std::move(page));
}

void Timeline::showPage(QList<ChatMessage> page)
{
    // Counted before the placeholders are appended, since they would make a short page look full
    // or a full one too long.
    m_hasMoreMessages = page.size() == LocalStorageService::kMessagePageSize;
    // An older page still on its way belongs to the previous content. Its flow may leave without
    // resetting this flag, so it has to be cleared here or no further page could be requested.
    m_isLoadingOlderMessages = false;
    // The session's jobs come after everything stored: they answer prompts already in the page.
    if (const auto &active = m_sessions.activeSession()) {
        for (const GenerationQueue::Job &job : m_queue.jobs()) {
            if (job.sessionId == active->id)
                page.append(placeholder(job.id, job.options));
        }
    }
    m_messages.reset(std::move(page));
    Q_EMIT stateChanged();
}

ChatMessage Timeline::placeholder(quint64 jobId, const ImageGenerationOptions &options)
{
    return ChatMessage({.text = QString(),
                        .role = Role::bot,
                        .generationOptions = options,
                        .deliveryState = MessageDeliveryState::pending,
                        .jobId = jobId});
}

void Timeline::setLoadingOlder(bool loading)
{
    m_isLoadingOlderMessages = loading;
    Q_EMIT stateChanged();
}

void Timeline::loadOlderMessages()
{
    m_flows.start(loadOlderFlow());
}

QCoro::Task<> Timeline::loadOlderFlow()
{
    const auto &active = m_sessions.activeSession();
    // The first message serves as the cursor for the read. It has no id when only placeholders are
    // shown, and then there is nothing to read before.
    if (!active || m_messages.isEmpty() || m_isLoadingOlderMessages || !m_hasMoreMessages ||
        !m_messages.messages().front().id())
        co_return;
    const auto alive = m_lifetime.token();
    // Copied before the wait, because the active session and the message list can both change
    // during it, and the references to them must not be used afterwards.
    const qint64 sessionId = active->id;
    const ChatMessage &oldest = m_messages.messages().front();
    const Timestamp cursorTime = oldest.createdAt();
    const qint64 cursorId = *oldest.id();
    setLoadingOlder(true);

    QList<ChatMessage> page;
    bool failed = false;
    try {
        page = co_await alive.guard(m_storage.loadMessages(sessionId, cursorTime, cursorId));
    } catch (const std::exception &) {
        failed = true;
    }
    // Another session, or the same one shown again from its newest page: this page no longer fits.
    const auto &now = m_sessions.activeSession();
    if (!now || now->id != sessionId || m_messages.isEmpty() ||
        m_messages.messages().front().id() != cursorId)
        co_return;
    if (failed) {
        // Silent: hasMoreMessages stays set, so the next scroll near the top tries again.
        setLoadingOlder(false);
        co_return;
    }
    const int count = int(page.size());
    m_messages.prepend(page);
    // A short page ends the paging. When the number of stored messages is an exact multiple of the
    // page size, one more read returns nothing, clears the flag and announces no insertion.
    m_hasMoreMessages = count == LocalStorageService::kMessagePageSize;
    setLoadingOlder(false);
    if (count > 0)
        Q_EMIT olderMessagesInserted(count);
}

QCoro::Task<std::optional<GeneratedImageAsset>> Timeline::generatedImage(qint64 messageId, int index)
{
    const ChatMessage *message = m_messages.findById(messageId);
    if (!message || index < 0 || index >= message->generatedImages().size())
        co_return std::nullopt;
    co_return co_await m_lifetime.guard(withStoredBytes(m_storage, message->generatedImages()[index]));
}

void Timeline::showPartialImage(quint64 jobId, int index, QImage image)
{
    m_partialImageJobId = jobId;
    m_partialImageIndex = index;
    m_partialImage = std::move(image);
    Q_EMIT partialImageChanged();
}

void Timeline::clearPartialImage(quint64 jobId)
{
    // The image on show may already belong to another job, as the latest to arrive replaces the
    // earlier one; the end of this job must not remove it.
    if (jobId != m_partialImageJobId || m_partialImageIndex < 0)
        return;
    m_partialImageJobId = 0;
    m_partialImageIndex = -1;
    m_partialImage = QImage();
    Q_EMIT partialImageChanged();
}

QString Timeline::partialImageText() const
{
    return m_partialImageIndex < 0 ? QString() : QStringLiteral("预览 %1").arg(m_partialImageIndex + 1);
}
