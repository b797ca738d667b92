// Sending a prompt: the user message, the placeholder, the generation and what follows it.
#include "ChatWorkspace.h"

#include "Failure.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "WorkspaceDialogs.h"

#include <QDateTime>

#include <qcoro/qcorofuture.h>

void ChatWorkspace::handleSend()
{
    // One generation or edit at a time, whatever the view offers: a second one would answer into the
    // session the first one is filling.
    if (m_lock.refuse(QStringLiteral("发送")))
        return;
    m_flows.start(sendFlow());
}

// Works in two stages. First the prompt is stored, and until that succeeds the composer keeps its
// text and attachments. Then a pending placeholder stands in the timeline until the stored answer,
// or a stored error message, takes its place.
QCoro::Task<> ChatWorkspace::sendFlow()
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    // Session, prompt, references and options are copied before the first await. Whatever the user
    // selects or types while the flow is suspended then changes neither what is sent nor the
    // session the answer is stored under.
    const std::optional<ChatSessionInfo> session = m_activeSession;
    const QString prompt = m_composerText.trimmed();
    const QList<ChatImageAttachment> references = m_pendingAttachments;
    const ImageGenerationOptions options = m_generationOptions.normalized();
    // Images alone are enough to send. A prompt of blanks is trimmed to nothing and, without
    // images, ends the flow silently.
    if (!session || (prompt.isEmpty() && references.isEmpty()))
        co_return;
    // Both refusals come before anything is stored, so a refused prompt leaves no message behind
    // and stays in the composer.
    if (const auto refusal = evaluateLocalSafety(!references.isEmpty(), prompt)) {
        m_dialogs.showNotice(*refusal);
        co_return;
    }
    if (const auto refusal = m_chatService.refusalBeforeSending(references.size(), false)) {
        m_dialogs.showError(*refusal);
        co_return;
    }

    // The switch decides only what the stored message keeps. The request below gets the full
    // `references` either way.
    const ChatMessage userMessage(
        {.text = prompt,
         .role = Role::user,
         .localImages = m_retainReferenceImages ? references : QList<ChatImageAttachment>{},
         .generationOptions = options});
    std::optional<ChatMessage> storedUser;
    QList<ChatSessionInfo> sessions;
    std::exception_ptr failure;
    m_lock.setStoringPrompt(true);
    try {
        storedUser = co_await alive.guard(storage.saveMessage(userMessage, session->id));
        co_await alive.guard(storage.maybeUpdateSessionTitleFromMessage(session->id, prompt));
        sessions = co_await alive.guard(storage.loadSessions());
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    // Cleared after the handler, so that success and failure both pass here. On success the flow
    // is not suspended again before setSending(true) takes over.
    m_lock.setStoringPrompt(false);
    if (failure) {
        m_dialogs.showError(QStringLiteral("保存用户消息失败：") + failureText(failure));
        co_return;
    }

    applySessions(std::move(sessions));
    m_messages.append(*storedUser);
    setComposerText(QString());
    setPendingAttachments({});
    m_lock.setSending(true);
    Q_EMIT scrollToBottomRequested(true);

    // Shown while the generation runs; never stored.
    const ChatMessage placeholder({.text = QString(),
                                   .role = Role::bot,
                                   .generationOptions = options,
                                   .deliveryState = MessageDeliveryState::pending});
    // The placeholder is not in the store and so has no stored id to be found by; its creation
    // time, captured here, identifies it together with the pending state.
    const auto isPlaceholder = [time = placeholder.createdAt()](const ChatMessage &message) {
        return message.deliveryState() == MessageDeliveryState::pending && message.createdAt() == time;
    };
    m_messages.append(placeholder);
    Q_EMIT scrollToBottomRequested(true);

    try {
        // The timeline changes only after the request, the saving of the answer and the reload
        // have all succeeded. If one of them throws, the placeholder is still pending for the
        // error message to replace.
        const ChatResponse response =
            co_await alive.guard(m_chatService.sendMessage(references, options, prompt));
        const ChatMessage storedBot =
            co_await alive.guard(storage.saveMessage(response.botMessage(options, prompt), session->id));
        Lists lists = co_await alive.guard(reloadLists());
        m_messages.replaceOrAppend(isPlaceholder, storedBot);
        applySessions(std::move(lists.sessions));
        setHistory(std::move(lists.history));
        // A flow of its own, so the sending state ends without waiting for image downloads.
        m_flows.start(persistMessageImagesInBackground(storedBot, *storedBot.id()));
        Q_EMIT scrollToBottomRequested(true);
    } catch (const std::exception &) {
        // A request abandoned because the workspace closed is no failure worth storing: it ends the flow.
        failure = std::current_exception();
    }

    // Handled outside the catch block because storing the error message needs co_await, which a
    // handler does not allow.
    if (failure) {
        // Stored as an ordinary bot message, so the failure is still there when the session is
        // loaded again.
        const ChatMessage errorMessage({.text = QStringLiteral("生成失败：") + failureText(failure),
                                        .role = Role::bot,
                                        .generationOptions = options});
        std::exception_ptr storeFailure;
        try {
            const ChatMessage storedError =
                co_await alive.guard(storage.saveMessage(errorMessage, session->id));
            QList<ChatSessionInfo> reloaded = co_await alive.guard(storage.loadSessions());
            m_messages.replaceOrAppend(isPlaceholder, storedError);
            applySessions(std::move(reloaded));
        } catch (const std::exception &) {
            storeFailure = std::current_exception();
        }
        if (storeFailure)
            m_dialogs.showError(QStringLiteral("保存错误消息失败：") + failureText(storeFailure));
        Q_EMIT scrollToBottomRequested(true);
    }
    // Reached after an answer and after a failure alike; the early returns above all come before
    // setSending(true).
    m_lock.setSending(false);
}

// Replaces images known only by URL with their bytes, in the store first and then in the timeline.
// The message is taken by value because this flow runs on after the one that started it.
QCoro::Task<> ChatWorkspace::persistMessageImagesInBackground(ChatMessage message, qint64 messageId)
{
    const QList<GeneratedImageAsset> images = message.generatedImages();
    // An image with neither bytes nor URL does not count, as there is nothing to fetch it from.
    const bool needsFetch = std::any_of(
        images.begin(), images.end(), [](const auto &image) { return !image.hasBytes() && image.hasUrl(); });
    if (!needsFetch)
        co_return;
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    const ImageGenerationOptions options =
        message.generationOptions().value_or(m_generationOptions.normalized());

    // The fetch outlives the workspace, and the store may have gone with it.
    const QList<GeneratedImageAsset> persisted = co_await persistGeneratedImagesLocally(images, options);
    bool fetchedAny = false;
    // Compares the lists index by index; should their sizes differ, the loop does not run and
    // nothing is written. Example: one image with bytes and one URL image that was fetched give
    // false, then true, so the message is updated. If the fetch failed, both are false and the
    // store is left alone.
    for (qsizetype i = 0; i < images.size() && persisted.size() == images.size(); ++i)
        fetchedAny = fetchedAny || (!images[i].hasBytes() && persisted[i].hasBytes());
    if (!fetchedAny)
        co_return;

    std::optional<ChatMessage> stored;
    try {
        stored =
            co_await alive.guard(storage.updateMessage(message.withGeneratedImages(persisted), messageId));
    } catch (const std::exception &) {
        co_return; // the URL images stay as they were
    }
    if (stored)
        m_messages.replaceById(messageId, *stored);
    m_flows.start(refreshSessionsAndHistoryInBackground());
}

// Appends exactly one entry for each input image, in the same order, whether fetched, already
// complete or failed. The caller's comparison by index depends on this.
QCoro::Task<QList<GeneratedImageAsset>>
ChatWorkspace::persistGeneratedImagesLocally(QList<GeneratedImageAsset> images,
                                             ImageGenerationOptions options)
{
    const auto alive = m_lifetime.token();
    QList<GeneratedImageAsset> result;
    for (const GeneratedImageAsset &image : images) {
        if (image.hasBytes() || !image.hasUrl()) {
            result.append(image);
            continue;
        }
        // The same fetch as the tile showing the image: one request between them. Empty bytes: the fetch
        // failed, not reported, and the image stays a URL image.
        const QByteArray fetched = co_await alive.guard(m_images.fetchRemote(*image.imageUrl()));
        if (fetched.isEmpty()) {
            result.append(image);
            continue;
        }
        // An image without a file name gets one made of the size option and the current time in
        // milliseconds.
        const QString name = image.fileName().isEmpty() ? QStringLiteral("generated_%1_%2.png")
                                                              .arg(options.size())
                                                              .arg(QDateTime::currentMSecsSinceEpoch())
                                                        : image.fileName();
        result.append(GeneratedImageAsset::fromBytes(fetched, name, image.mimeType()));
    }
    co_return result;
}

QCoro::Task<> ChatWorkspace::refreshSessionsAndHistoryInBackground()
{
    // Remembers the count of applied lists so that a stale reload can be dropped: if it is 7 here
    // and 8 after the reload, another flow has applied lists meanwhile and its result stands.
    const quint64 appliedBefore = m_sessionListsApplied;
    Lists lists;
    try {
        lists = co_await reloadLists();
    } catch (const std::exception &) {
        // Nobody asked for this refresh, so a failure goes unreported and the lists shown stay.
        co_return;
    }
    // A flow that applied lists meanwhile (clearing all data, say) may have read after this reload.
    if (m_sessionListsApplied != appliedBefore)
        co_return;
    applySessions(std::move(lists.sessions));
    setHistory(std::move(lists.history));
}
