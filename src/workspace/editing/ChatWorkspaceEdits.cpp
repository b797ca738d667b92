// Edits of generated images: inpaint, outpaint, and keeping only the brushed region of an inpaint answer.
#include "ChatWorkspace.h"

#include "BackgroundTask.h"
#include "EditImages.h"
#include "Failure.h"
#include "LocalStorageService.h"
#include "MaskRespect.h"
#include "WorkspaceDialogs.h"

#include <QDateTime>

void ChatWorkspace::handleInpaintFromGeneratedImage(const GeneratedImageAsset &asset)
{
    m_flows.start(inpaintFlow(asset));
}

void ChatWorkspace::handleOutpaintFromGeneratedImage(const GeneratedImageAsset &asset)
{
    m_flows.start(outpaintFlow(asset));
}

void ChatWorkspace::keepOnlyBrushedRegion(qint64 messageId)
{
    m_flows.start(keepOnlyBrushedRegionFlow(messageId));
}

// Shows the reason itself, so a caller only has to stop when this returns true.
bool ChatWorkspace::refuseEditForModel()
{
    const auto refusal = m_chatService.refusalBeforeSending(1, true);
    if (refusal)
        m_dialogs.showError(*refusal);
    return refusal.has_value();
}

QCoro::Task<> ChatWorkspace::inpaintFlow(GeneratedImageAsset asset)
{
    // A copy, because the active session can change while the editor is open or the service works.
    // The answer is stored in the session where the edit began.
    const std::optional<ChatSessionInfo> session = m_activeSession;
    // Evaluated left to right: the model is asked only when a session is open and the lock does
    // not refuse.
    if (!session || m_lock.refuse(QStringLiteral("编辑")) || refuseEditForModel())
        co_return;
    const auto alive = m_lifetime.token();
    const std::optional<InpaintRequest> request = co_await alive.guard(m_dialogs.openInpaintEditor(asset));
    if (!request)
        co_return;
    // Checked before the lock is taken, so this return has nothing to release.
    if (const auto refusal = evaluateLocalSafety(true, request->prompt)) {
        m_dialogs.showNotice(*refusal);
        co_return;
    }

    // Read after the editor closes, so options changed while it was open apply to this edit.
    const ImageGenerationOptions options = m_generationOptions.normalized();
    // From here on a co_return would leave the workspace locked; both success and a caught failure
    // have to run on to setSending(false) at the end.
    m_lock.setSending(true);
    try {
        const std::optional<SourceImageInfo> source =
            co_await alive.guard(EditImages::loadGeneratedImageInfo(asset, m_http));
        // Thrown rather than returned, so that an unreadable picture takes the same way out as a
        // failed request: a message, then the unlock.
        if (!source)
            throw Failure(QStringLiteral("无法读取原图内容。"));
        const ChatImageAttachment mask =
            co_await alive.guard(EditImages::buildInpaintMask(request->points, *source, request->brushRatio));
        const ChatResponse response = co_await alive.guard(
            m_chatService.editGeneratedImage(source->attachment, mask, options, request->prompt));
        const ChatMessage stored =
            co_await storeEditResult(*session, response.botMessage(options, request->prompt));
        // Runs as a flow of its own, with copies of the picture and mask, so the notice and the
        // unlock do not wait for the comparison.
        m_flows.start(reviewInpaintAnswer(stored, *source, mask));
        m_dialogs.showNotice(QStringLiteral("局部重绘已完成。"));
    } catch (const std::exception &) {
        showFailure(QStringLiteral("局部重绘失败："));
    }
    m_lock.setSending(false);
}

QCoro::Task<> ChatWorkspace::outpaintFlow(GeneratedImageAsset asset)
{
    const std::optional<ChatSessionInfo> session = m_activeSession;
    if (!session || m_lock.refuse(QStringLiteral("编辑")) || refuseEditForModel())
        co_return;
    // Asked before the dialog opens, so nobody fills it in for a picture that has neither bytes
    // nor an address to load from.
    if (!asset.hasBytes() && !asset.hasUrl()) {
        m_dialogs.showNotice(QStringLiteral("当前图片暂时无法用于扩图。"));
        co_return;
    }
    const auto alive = m_lifetime.token();
    const std::optional<OutpaintRequest> request = co_await alive.guard(m_dialogs.askOutpaintRequest());
    if (!request)
        co_return;
    if (const auto refusal = evaluateLocalSafety(true, request->prompt)) {
        m_dialogs.showNotice(*refusal);
        co_return;
    }

    const ImageGenerationOptions options = m_generationOptions.normalized();
    m_lock.setSending(true);
    try {
        const std::optional<SourceImageInfo> source =
            co_await alive.guard(EditImages::loadGeneratedImageInfo(asset, m_http));
        if (!source)
            throw Failure(QStringLiteral("无法读取原图内容。"));
        // Unlike an inpaint, the service gets a prepared canvas instead of the original picture,
        // along with the mask made for that canvas.
        const PreparedEditImages prepared = co_await alive.guard(EditImages::prepareOutpaintImages(
            *source, request->leftRatio, request->rightRatio, request->topRatio, request->bottomRatio));
        const ChatResponse response = co_await alive.guard(m_chatService.editGeneratedImage(
            prepared.sourceCanvas, prepared.maskImage, options, request->prompt));
        const ChatMessage stored =
            co_await storeEditResult(*session, response.botMessage(options, request->prompt));
        // Dereferencing the id relies on saveMessage() returning the message with its id set.
        // There is no mask check here; the images are only persisted.
        m_flows.start(persistMessageImagesInBackground(stored, *stored.id()));
        m_dialogs.showNotice(QStringLiteral("扩图已完成。"));
    } catch (const std::exception &) {
        showFailure(QStringLiteral("扩图失败："));
    }
    m_lock.setSending(false);
}

// Saves an edit's answer and brings the view up to date. The lists are reloaded before anything
// shown is changed, so if saving or reloading throws, the messages and lists on screen stay as
// they were, and the caller's handler reports it.
QCoro::Task<ChatMessage> ChatWorkspace::storeEditResult(ChatSessionInfo session, ChatMessage answer)
{
    LocalStorageService &storage = m_storage;
    const ChatMessage stored = co_await m_lifetime.guard(storage.saveMessage(answer, session.id));
    Lists lists = co_await reloadLists();
    m_messages.append(stored);
    // Must come before the lists are moved from. The reloaded entry is preferred because saving
    // may have changed it; the caller's copy stands in when the session is not in the list.
    setActiveSession(findSessionById(lists.sessions, session.id).value_or(session));
    setSessions(std::move(lists.sessions));
    setHistory(std::move(lists.history));
    Q_EMIT scrollToBottomRequested(true);
    co_return stored;
}

QCoro::Task<> ChatWorkspace::reviewInpaintAnswer(ChatMessage answer, SourceImageInfo source,
                                                 ChatImageAttachment mask)
{
    const auto alive = m_lifetime.token();
    const qint64 id = *answer.id();
    // Waited for here, unlike after an outpaint, because the comparison below needs the picture's
    // bytes.
    co_await alive.guard(persistMessageImagesInBackground(answer, id));
    // The answer as shown now: URL images have been replaced by their bytes where they could be fetched.
    QByteArray answerBytes;
    // Looks the message up again by id, since the copy passed in predates the fetch. Only its
    // first image counts. If the message is gone or the image has no bytes, answerBytes stays
    // empty and the comparison is skipped.
    for (const ChatMessage &message : m_messages.messages()) {
        if (message.id() == id && !message.generatedImages().isEmpty() &&
            message.generatedImages().front().hasBytes())
            answerBytes = *message.generatedImages().front().imageBytes();
    }
    bool changed = false;
    if (!answerBytes.isEmpty()) {
        // The task captures its own copies of the images and mask, so it reads no workspace state
        // while it runs in the background.
        changed =
            co_await alive.guard(runInBackground([source = source.image, answerBytes, mask = mask.bytes()] {
                return MaskRespect::answerChangedOutsideMask(source, answerBytes, mask);
            }));
    }
    if (changed) {
        // Holds all that keepOnlyBrushedRegionFlow() needs, so the repair can be made later
        // without loading the images again. Having an entry here is also what makes that repair
        // possible for this message.
        m_brushedEdits.insert(
            id, BrushedEdit{source.attachment, mask, answerBytes,
                            answer.generationOptions().value_or(m_generationOptions.normalized()),
                            answer.prompt().value_or(QString())});
        m_messages.setNote(id, QStringLiteral("服务商修改了涂抹区域以外的内容"));
    }
    // Emitted whatever the outcome, also when nothing could be compared, so it means the review
    // has ended and not that a change was found.
    Q_EMIT editAnswerReviewed(id);
}

QCoro::Task<> ChatWorkspace::keepOnlyBrushedRegionFlow(qint64 messageId)
{
    const std::optional<ChatSessionInfo> session = m_activeSession;
    const auto edit = m_brushedEdits.constFind(messageId);
    if (!session || edit == m_brushedEdits.cend() || m_lock.refuse(QStringLiteral("编辑")))
        co_return;
    // Copied out of the hash, because an entry added or removed during the waits below could
    // invalidate the iterator.
    const BrushedEdit brushed = *edit;
    const auto alive = m_lifetime.token();
    m_lock.setSending(true);
    try {
        // Decoding, compositing and encoding all happen in the background task, which works on its
        // own copy of the edit.
        const QByteArray png = co_await alive.guard(runInBackground([brushed] {
            return EditImages::encodePng(MaskRespect::compositeThroughMask(
                QImage::fromData(brushed.source.bytes()), QImage::fromData(brushed.answer),
                QImage::fromData(brushed.mask.bytes())));
        }));
        if (png.isEmpty())
            throw Failure(QStringLiteral("生成合成图片失败。"));
        const QString name = QStringLiteral("inpaint_kept_%1.png").arg(QDateTime::currentMSecsSinceEpoch());
        // Wrapped as a response so that the composite is stored the same way as an answer from the
        // service, as a new message with its own image.
        const ChatResponse composite{
            QStringLiteral("已只保留涂抹区域。"),
            {GeneratedImageAsset::fromBytes(png, name, QStringLiteral("image/png"))}};
        // The kept picture is still the answer to the inpaint prompt.
        co_await storeEditResult(*session, composite.botMessage(brushed.options, brushed.prompt));
        // The repair is done; the answer stays as it was, without the offer.
        m_brushedEdits.remove(messageId);
        // Reached only once the composite is stored. If an earlier step throws, the entry and the
        // note both remain, and the repair can be tried again.
        m_messages.setNote(messageId, QString());
    } catch (const std::exception &) {
        showFailure(QStringLiteral("只保留涂抹区域失败："));
    }
    m_lock.setSending(false);
}
