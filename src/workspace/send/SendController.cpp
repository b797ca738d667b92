/*
 * Turns the draft, the request behind an earlier answer, or requests left in the queue into
 * generation jobs. All three routes end in answerAndKeep(), which passes job and request to
 * Answers. Sending and retrying first take a preparing hold, which covers their work in the store,
 * and then trade it for a job through lock.start(). Offered requests need no such preparation and
 * get their jobs directly.
 */
#include "SendController.h"

#include "Answers.h"
#include "Draft.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "LocalPromptFilter.h"
#include "LocalStorageService.h"
#include "OpenAIChatService.h"
#include "QueueOffer.h"
#include "SessionList.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

SendController::SendController(WorkspaceParts parts, OpenAIChatService &chatService, Answers &answers,
                               QObject *parent)
    : QObject(parent), m_parts(parts), m_chatService(chatService), m_answers(answers)
{}

void SendController::handleSend()
{
    // While generations run, the prompt joins the queue; only the storing of another prompt (it belongs to
    // the session shown), an edit being prepared or the clearing of all data make it wait.
    if (m_parts.lock.refuse(QStringLiteral("发送")) || refuseWhenQueueFull())
        return;
    m_parts.flows.start(sendFlow());
}

bool SendController::refuseWhenQueueFull() const
{
    if (!m_parts.queue.isFull())
        return false;
    m_parts.dialogs.showNotice(GenerationQueue::fullText());
    return true;
}

// Session and draft are read before the first await, so later changes on screen do not alter what
// is sent. The draft is cleared only once the message is stored; a refusal or a failed write
// leaves it in place.
QCoro::Task<> SendController::sendFlow()
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    const std::optional<ChatSessionInfo> session = parts.sessions.activeSession();
    const QString prompt = parts.draft.text().trimmed();
    const QList<ChatImageAttachment> references = parts.draft.attachments();
    const QList<ImageParent> parents = parts.draft.referenceParents();
    // Adjusted to the model first, because promptRefusal() judges these options and both the
    // stored message and the request keep them.
    const ImageGenerationOptions options = m_chatService.heldToModel(parts.draft.options());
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
    if (const auto refusal = m_chatService.promptRefusal(!references.isEmpty(), options, prompt)) {
        parts.dialogs.showError(*refusal);
        co_return;
    }

    // With the retain switch off the message keeps no images, while the request still records how
    // many were sent. Three references then give a referenceCount of 3 with empty referenceImages,
    // which is how retryFlow() notices that they are missing.
    const ChatMessage userMessage(
        {.text = prompt,
         .role = Role::user,
         .localImages = parts.draft.retainReferenceImages() ? references : QList<ChatImageAttachment>{},
         .generationOptions = options});
    std::optional<ChatMessage> storedUser;
    std::exception_ptr failure;
    // From the press until the request runs the prompt belongs to the session shown: nothing else starts.
    WorkHold preparation = parts.lock.hold(GenerationLock::Hold::preparing);
    try {
        storedUser = co_await alive.guard(parts.storage.saveMessage(userMessage, session->id));
        co_await alive.guard(parts.storage.maybeUpdateSessionTitleFromMessage(session->id, prompt));
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    // Returning here also destroys `preparation`, so a failed write does not leave the hold
    // behind.
    if (failure) {
        parts.dialogs.showError(QStringLiteral("保存用户消息失败：") + failureText(failure));
        co_return;
    }

    // The timeline shows the stored message already; the session list follows the new title.
    parts.draft.clear();
    parts.timeline.scrollToBottom(true);
    // What is sent again later is what the user message keeps.
    co_await answerAndKeep(parts.lock.start(std::move(preparation)),
                           {.sessionId = session->id,
                            .userMessageId = storedUser->id(),
                            .route = GenerationRequest::Route::generate,
                            .prompt = prompt,
                            .options = options,
                            .referenceImages = userMessage.localImages(),
                            .referenceCount = int(references.size()),
                            .parents = parents},
                           references);
}

// `references` travels apart from the request: it holds the images to use now, whereas
// request.referenceImages holds only those that were kept. The job is moved along, so its
// ownership passes to Answers.
QCoro::Task<> SendController::answerAndKeep(GenerationJob job, GenerationRequest request,
                                            QList<ChatImageAttachment> references)
{
    const Answers::Outcome outcome = co_await m_lifetime.guard(
        m_answers.answer(std::move(job), std::move(request), std::move(references)));
    // The answer is dereferenced only after succeeded(). Keeping its images runs as a separate
    // flow, so this one does not wait for it.
    if (outcome.succeeded())
        m_parts.flows.start(m_answers.keepImages(*outcome.answer));
}

void SendController::retry(qint64 answerId)
{
    // The queue is checked only when the lock does not refuse, so its notice does not come on top
    // of a refusal.
    if (!m_parts.lock.refuse(QStringLiteral("重新生成")) && !refuseWhenQueueFull())
        m_parts.flows.start(retryFlow(answerId));
}

// Loads the stored request, settles missing references with the user, checks it against the
// current model and sends it as a new one. The hold lasts through the question too, and each early
// return releases it.
QCoro::Task<> SendController::retryFlow(qint64 answerId)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    std::optional<GenerationRequest> request;
    // From the press until the request runs: nothing else starts.
    WorkHold preparation = parts.lock.hold(GenerationLock::Hold::preparing);
    try {
        request = co_await alive.guard(parts.storage.loadRequestForAnswer(answerId));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("重新生成失败："));
        co_return;
    }
    // Asks only when fewer images were kept than sent: 2 sent and 0 kept asks, 2 and 2 does not. A
    // missing request skips this test and is reported below.
    if (request && request->referenceCount > request->referenceImages.size() &&
        !co_await alive.guard(goOnWithoutReferences(*request)))
        co_return;
    if (!request) {
        parts.dialogs.showNotice(QStringLiteral("这条回答没有可重新发送的请求。"));
        co_return;
    }
    // The model may have changed since: a prompt it takes no longer is refused before anything is stored.
    if (const auto refusal = m_chatService.promptRefusal(
            !request->referenceImages.isEmpty() || request->isEdit(), request->options, request->prompt)) {
        parts.dialogs.showError(*refusal);
        co_return;
    }
    request->options = m_chatService.heldToModel(request->options);
    // Counts what is sent this time. A request of 3 references continued without them now records
    // 0, so retrying the new answer does not ask again.
    request->referenceCount = int(request->referenceImages.size());
    // Without the old ids the request counts as new, and its answer does not take the place of the
    // earlier one. The user message id stays, so the new answer still belongs to the same prompt.
    request->id.reset();
    request->answerMessageId.reset();
    request->startedAt = Timestamp::now();
    // Copied before the call: the order in which arguments are evaluated is not fixed, so the list
    // could already have been moved out along with the request.
    const QList<ChatImageAttachment> references = request->referenceImages;
    co_await answerAndKeep(parts.lock.start(std::move(preparation)), std::move(*request), references);
}

void SendController::offerQueuedGenerations()
{
    m_parts.flows.start(offerFlow());
}

QCoro::Task<> SendController::offerFlow()
{
    // An empty list means nothing was left, the user gave up or the reading failed; in each case
    // no job is started.
    const QList<GenerationRequest> requests = co_await QueueOffer::ask(m_parts, m_lifetime.token());
    // Each joins the queue before the next one starts: they keep their order.
    for (const GenerationRequest &request : requests)
        m_parts.flows.start(answerAndKeep(m_parts.lock.start(), request, request.referenceImages));
}

QCoro::Task<bool> SendController::goOnWithoutReferences(GenerationRequest request)
{
    const QString missing =
        QStringLiteral(
            "这条回答是用 %1 张参考图生成的，但“本地保存参考图原始数据”已关闭，这些参考图没有保存。")
            .arg(request.referenceCount);
    // Without a prompt nothing would remain to send once the images are gone, so the user gets a
    // notice instead of a choice.
    if (request.prompt.trimmed().isEmpty()) {
        m_parts.dialogs.showNotice(
            missing + QStringLiteral("它只有参考图、没有提示词，无法重新发送；请重新添加参考图后再发送。"));
        co_return false;
    }
    // Needs no guard here: nothing of this object is used afterwards, and retryFlow() guards the
    // whole call.
    co_return co_await m_parts.dialogs.confirm(
        QStringLiteral("参考图未保存"),
        missing + QStringLiteral("继续将只按提示词重新生成，不带参考图，结果会与原来不同；也可以取消，"
                                 "重新添加参考图后再发送。"),
        QStringLiteral("不带参考图继续"));
}
