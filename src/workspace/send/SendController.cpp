#include "SendController.h"

#include "Draft.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "ImageCache.h"
#include "LocalPromptFilter.h"
#include "LocalStorageService.h"
#include "OpenAIChatService.h"
#include "SessionList.h"
#include "StoredLists.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <QDateTime>

#include <qcoro/qcorofuture.h>

SendController::SendController(WorkspaceParts parts, OpenAIChatService &chatService, QObject *parent)
    : QObject(parent), m_parts(parts), m_chatService(chatService)
{}

void SendController::handleSend()
{
    // One generation or edit at a time, whatever the view offers: a second one would answer into the
    // session the first one is filling.
    if (m_parts.lock.refuse(QStringLiteral("发送")))
        return;
    m_parts.flows.start(sendFlow());
}

QCoro::Task<> SendController::sendFlow()
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    const std::optional<ChatSessionInfo> session = parts.sessions.activeSession();
    const QString prompt = parts.draft.text().trimmed();
    const QList<ChatImageAttachment> references = parts.draft.attachments();
    const ImageGenerationOptions options = parts.draft.options().normalized();
    if (!session || (prompt.isEmpty() && references.isEmpty()))
        co_return;
    if (const auto refusal = LocalPromptFilter::evaluateLocalSafety(!references.isEmpty(), prompt)) {
        parts.dialogs.showNotice(*refusal);
        co_return;
    }
    if (const auto refusal = m_chatService.refusalBeforeSending(references.size(), false)) {
        parts.dialogs.showError(*refusal);
        co_return;
    }

    const ChatMessage userMessage(
        {.text = prompt,
         .role = Role::user,
         .localImages = parts.draft.retainReferenceImages() ? references : QList<ChatImageAttachment>{},
         .generationOptions = options});
    std::optional<ChatMessage> storedUser;
    QList<ChatSessionInfo> sessions;
    std::exception_ptr failure;
    parts.lock.setStoringPrompt(true);
    try {
        storedUser = co_await alive.guard(parts.storage.saveMessage(userMessage, session->id));
        co_await alive.guard(parts.storage.maybeUpdateSessionTitleFromMessage(session->id, prompt));
        sessions = co_await alive.guard(parts.storage.loadSessions());
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    parts.lock.setStoringPrompt(false);
    if (failure) {
        parts.dialogs.showError(QStringLiteral("保存用户消息失败：") + failureText(failure));
        co_return;
    }

    MessageListModel &messages = *parts.timeline.model();
    parts.sessions.apply(std::move(sessions));
    messages.append(*storedUser);
    parts.draft.clear();
    parts.lock.setSending(true);
    parts.timeline.scrollToBottom(true);

    // Shown while the generation runs; never stored.
    const ChatMessage placeholder({.text = QString(),
                                   .role = Role::bot,
                                   .generationOptions = options,
                                   .deliveryState = MessageDeliveryState::pending});
    const auto isPlaceholder = [time = placeholder.createdAt()](const ChatMessage &message) {
        return message.deliveryState() == MessageDeliveryState::pending && message.createdAt() == time;
    };
    messages.append(placeholder);
    parts.timeline.scrollToBottom(true);

    try {
        const ChatResponse response =
            co_await alive.guard(m_chatService.sendMessage(references, options, prompt));
        const ChatMessage storedBot = co_await alive.guard(
            parts.storage.saveMessage(response.botMessage(options, prompt), session->id));
        StoredLists lists = co_await StoredLists::load(parts.storage, parts.history, alive);
        messages.replaceOrAppend(isPlaceholder, storedBot);
        std::move(lists).show(parts.sessions, parts.history);
        parts.flows.start(keepAnswerImages(storedBot));
        parts.timeline.scrollToBottom(true);
    } catch (const std::exception &) {
        // A request abandoned because the workspace closed is no failure worth storing: it ends the flow.
        failure = std::current_exception();
    }

    if (failure) {
        const ChatMessage errorMessage({.text = QStringLiteral("生成失败：") + failureText(failure),
                                        .role = Role::bot,
                                        .generationOptions = options});
        try {
            const ChatMessage storedError =
                co_await alive.guard(parts.storage.saveMessage(errorMessage, session->id));
            QList<ChatSessionInfo> reloaded = co_await alive.guard(parts.storage.loadSessions());
            messages.replaceOrAppend(isPlaceholder, storedError);
            parts.sessions.apply(std::move(reloaded));
        } catch (const std::exception &) {
            parts.dialogs.showFailure(QStringLiteral("保存错误消息失败："));
        }
        parts.timeline.scrollToBottom(true);
    }
    parts.lock.setSending(false);
}

QCoro::Task<> SendController::keepAnswerImages(ChatMessage answer)
{
    const QList<GeneratedImageAsset> images = answer.generatedImages();
    const bool needsFetch = std::any_of(
        images.begin(), images.end(), [](const auto &image) { return !image.hasBytes() && image.hasUrl(); });
    if (!needsFetch || !answer.id())
        co_return;
    const auto alive = m_lifetime.token();
    const qint64 messageId = *answer.id();
    const ImageGenerationOptions options =
        answer.generationOptions().value_or(m_parts.draft.options().normalized());

    const QList<GeneratedImageAsset> persisted = co_await alive.guard(fetchUrlImages(images, options));
    bool fetchedAny = false;
    for (qsizetype i = 0; i < images.size() && persisted.size() == images.size(); ++i)
        fetchedAny = fetchedAny || (!images[i].hasBytes() && persisted[i].hasBytes());
    if (!fetchedAny)
        co_return;

    std::optional<ChatMessage> stored;
    try {
        stored = co_await alive.guard(
            m_parts.storage.updateMessage(answer.withGeneratedImages(persisted), messageId));
    } catch (const std::exception &) {
        co_return; // the URL images stay as they were
    }
    if (stored)
        m_parts.timeline.model()->replaceById(messageId, *stored);
    m_parts.flows.start(refreshListsInBackground());
}

QCoro::Task<QList<GeneratedImageAsset>> SendController::fetchUrlImages(QList<GeneratedImageAsset> images,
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
        const QByteArray fetched = co_await alive.guard(m_parts.images.fetchRemote(*image.imageUrl()));
        if (fetched.isEmpty()) {
            result.append(image);
            continue;
        }
        const QString name = image.fileName().isEmpty() ? QStringLiteral("generated_%1_%2.png")
                                                              .arg(options.size())
                                                              .arg(QDateTime::currentMSecsSinceEpoch())
                                                        : image.fileName();
        result.append(GeneratedImageAsset::fromBytes(fetched, name, image.mimeType()));
    }
    co_return result;
}

QCoro::Task<> SendController::refreshListsInBackground()
{
    const quint64 shownBefore = m_parts.sessions.listsShown();
    const auto alive = m_lifetime.token();
    StoredLists lists;
    try {
        lists = co_await StoredLists::load(m_parts.storage, m_parts.history, alive);
    } catch (const std::exception &) {
        co_return;
    }
    // A flow that showed lists meanwhile (clearing all data, say) may have read after this reload.
    if (m_parts.sessions.listsShown() != shownBefore)
        co_return;
    std::move(lists).show(m_parts.sessions, m_parts.history);
}
