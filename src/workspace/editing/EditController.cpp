/*
 * Runs the edits of generated images as coroutines handed to the shared flow group. Inpaint and
 * outpaint follow the same path: check session, lock and model, ask the user, start a job, prepare
 * the source and mask, then send through sendEdit. A successful inpaint continues in
 * reviewInpaintAnswer, which compares the picture with its source outside the mask and records a
 * changed one in m_brushedEdits. keepOnlyBrushedRegionFlow later takes that record, stores a
 * composite as a new message and drops the record. The records live in this object's memory, so
 * the repair works only while the controller that made them exists.
 */
#include "EditController.h"

#include "Answers.h"
#include "BackgroundTask.h"
#include "Draft.h"
#include "Failure.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "ImageCache.h"
#include "LocalPromptFilter.h"
#include "LocalStorageService.h"
#include "MaskRespect.h"
#include "OpenAIChatService.h"
#include "RemoteImages.h"
#include "SessionList.h"
#include "StoredImageBytes.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <QDateTime>

#include <qcoro/qcorofuture.h>

EditController::EditController(WorkspaceParts parts, OpenAIChatService &chatService, Answers &answers,
                               QObject *parent)
    : QObject(parent), m_parts(parts), m_chatService(chatService), m_answers(answers)
{}

void EditController::inpaintFromPreview(const GeneratedImageAsset &asset,
                                        std::optional<StoredImageRef> source)
{
    m_parts.flows.start(inpaintFromPreviewFlow(asset, source));
}

void EditController::inpaint(const GeneratedImageAsset &asset, std::optional<StoredImageRef> source)
{
    m_parts.flows.start(inpaintFlow(asset, source));
}

void EditController::outpaint(const GeneratedImageAsset &asset, std::optional<StoredImageRef> source)
{
    m_parts.flows.start(outpaintFlow(asset, source));
}

void EditController::inpaintFromPreview(qint64 messageId, int index)
{
    // The reference built here names the picture's place in its message, and later becomes the
    // parent of the edited answer.
    if (const auto asset = m_parts.timeline.model()->generatedImageAt(messageId, index))
        inpaintFromPreview(*asset, StoredImageRef::inMessage(messageId, index));
}

void EditController::outpaint(qint64 messageId, int index)
{
    if (const auto asset = m_parts.timeline.model()->generatedImageAt(messageId, index))
        outpaint(*asset, StoredImageRef::inMessage(messageId, index));
}

namespace {

/// The picture `asset` shows, ready to edit: an address is read through `images`, as the tile showing it
/// reads it (one request between them); none when it has neither bytes nor an address.
QCoro::Task<std::optional<SourceImageInfo>> loadSource(ImageCache &images, GeneratedImageAsset asset)
{
    // Bytes win over an address: an asset that has both is not fetched again.
    if (!asset.hasBytes() && asset.hasUrl()) {
        const FetchedImage fetched = co_await images.fetchRemoteWithReason(*asset.imageUrl());
        // An empty download counts as a failure even without a reason; the fixed text stands in
        // then. The throw ends in the catch block of the inpaint or outpaint flow.
        if (fetched.bytes.isEmpty())
            throw Failure(fetched.failure.isEmpty() ? QStringLiteral("下载原图失败。") : fetched.failure);
        asset = asset.withBytes(fetched.bytes);
    }
    co_return co_await EditImages::loadGeneratedImageInfo(std::move(asset));
}

/// The parents of an edit of the stored image `source`, if it is one.
QList<ImageParent> editParents(const std::optional<StoredImageRef> &source)
{
    if (!source)
        return {};
    // At most one parent is listed, since an edit starts from a single picture.
    return {{.relation = ImageRelation::source, .image = *source}};
}

} // namespace

void EditController::keepOnlyBrushedRegion(qint64 messageId)
{
    m_parts.flows.start(keepOnlyBrushedRegionFlow(messageId));
}

bool EditController::refuseEditForModel()
{
    // Returns true when the edit must stop, with the reason already shown, so callers can chain it
    // as the last term of their `||` checks and simply leave.
    const auto refusal = m_chatService.refusalBeforeSending(1, true);
    if (refusal)
        m_parts.dialogs.showError(*refusal);
    return refusal.has_value();
}

QCoro::Task<> EditController::inpaintFromPreviewFlow(GeneratedImageAsset asset,
                                                     std::optional<StoredImageRef> source)
{
    const bool confirmed = co_await m_lifetime.guard(m_parts.dialogs.confirm(
        QStringLiteral("区域重绘"),
        QStringLiteral("该功能仍在优化中，部分大图可能出现卡顿。是否继续进入区域重绘？"),
        QStringLiteral("继续")));
    if (!confirmed)
        co_return;
    // Emitted only after the user agrees, so declining leaves the preview open.
    Q_EMIT closePreviewRequested();
    inpaint(asset, source);
}

QCoro::Task<> EditController::inpaintFlow(GeneratedImageAsset asset, std::optional<StoredImageRef> origin)
{
    // Copied into the coroutine's frame, so the steps after an await use this copy and not the
    // member.
    const WorkspaceParts parts = m_parts;
    const std::optional<ChatSessionInfo> session = parts.sessions.activeSession();
    // Evaluated left to right: without a session neither the lock nor the model is asked, and the
    // model's error is shown only when the lock did not refuse.
    if (!session || parts.lock.refuse(QStringLiteral("编辑")) || refuseEditForModel())
        co_return;
    const auto alive = m_lifetime.token();
    asset = co_await alive.guard(withStoredBytes(parts.storage, std::move(asset)));
    const std::optional<InpaintRequest> request =
        co_await alive.guard(parts.dialogs.openInpaintEditor(asset));
    // Nothing has been started yet, so closing the editor without a request needs no cleanup.
    if (!request)
        co_return;
    // The local filter sees just the prompt and comes first; promptRefusal below also weighs the
    // generation options.
    if (const auto refusal = LocalPromptFilter::evaluateLocalSafety(true, request->prompt)) {
        parts.dialogs.showNotice(*refusal);
        co_return;
    }

    // An edit asks for one picture: the mask check and the comparison with its source read that one.
    const ImageGenerationOptions options = parts.draft.options().copyWith(std::nullopt, std::nullopt, 1);
    if (const auto refusal = m_chatService.promptRefusal(true, options, request->prompt)) {
        parts.dialogs.showError(*refusal);
        co_return;
    }
    // The job runs from here: reading the source and drawing the mask come first.
    GenerationJob job = parts.lock.start();
    // Declared outside the try because both outlive it: they go into the request and then into the
    // review of the answer.
    std::optional<SourceImageInfo> source;
    ChatImageAttachment mask;
    try {
        source = co_await alive.guard(loadSource(parts.images, asset));
        if (!source)
            throw Failure(QStringLiteral("无法读取原图内容。"));
        mask = co_await alive.guard(
            EditImages::buildInpaintMask(request->strokes, *source, request->brushRatio));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("局部重绘失败："));
        // Leaving here destroys `job` without it having been handed to sendEdit, so no request
        // goes out.
        co_return;
    }
    // The answer belongs to the session that was active when the flow began, even if the user has
    // opened another one while the editor was up. Ownership of the job passes to sendEdit here.
    const std::optional<ChatMessage> answer =
        co_await alive.guard(sendEdit(std::move(job),
                                      {.sessionId = session->id,
                                       .route = GenerationRequest::Route::inpaint,
                                       .prompt = request->prompt,
                                       .options = options,
                                       .sourceImage = source->attachment,
                                       .maskImage = mask,
                                       .parents = editParents(origin)},
                                      QStringLiteral("局部重绘")));
    // The review runs as a flow of its own and takes its arguments by value, so this coroutine can
    // end without waiting for it.
    if (answer)
        parts.flows.start(reviewInpaintAnswer(*answer, *source, mask));
}

QCoro::Task<> EditController::outpaintFlow(GeneratedImageAsset asset, std::optional<StoredImageRef> origin)
{
    const WorkspaceParts parts = m_parts;
    const std::optional<ChatSessionInfo> session = parts.sessions.activeSession();
    if (!session || parts.lock.refuse(QStringLiteral("编辑")) || refuseEditForModel())
        co_return;
    const auto alive = m_lifetime.token();
    asset = co_await alive.guard(withStoredBytes(parts.storage, std::move(asset)));
    // Checked before asking for margins, so the user does not fill in a request that cannot be
    // carried out. The inpaint flow has no such check and relies on loadSource returning nothing.
    if (!asset.hasBytes() && !asset.hasUrl()) {
        parts.dialogs.showNotice(QStringLiteral("当前图片暂时无法用于扩图。"));
        co_return;
    }
    const std::optional<OutpaintRequest> request = co_await alive.guard(parts.dialogs.askOutpaintRequest());
    if (!request)
        co_return;
    if (const auto refusal = LocalPromptFilter::evaluateLocalSafety(true, request->prompt)) {
        parts.dialogs.showNotice(*refusal);
        co_return;
    }

    ImageGenerationOptions options =
        parts.draft.options().copyWith(std::nullopt, std::nullopt, 1); // as inpaint
    // The job runs from here: reading the source and drawing the canvas come first.
    GenerationJob job = parts.lock.start();
    PreparedEditImages prepared;
    QSize canvas;
    try {
        const std::optional<SourceImageInfo> source = co_await alive.guard(loadSource(parts.images, asset));
        if (!source)
            throw Failure(QStringLiteral("无法读取原图内容。"));
        // The canvas size is kept apart from the prepared images because the choice of output size
        // below needs it. Both calls must work from the same request, or the size asked for would
        // not fit the canvas sent.
        canvas = EditImages::placeOutpaint(source->image.size(), *request).canvas;
        prepared = co_await alive.guard(EditImages::prepareOutpaintImages(
            *source, request->leftRatio, request->rightRatio, request->topRatio, request->bottomRatio));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("扩图失败："));
        co_return;
    }
    // The picture asked for has the canvas's shape: a square size for a wide canvas would have the service
    // squeeze or crop it. "auto" leaves the size to the service, which follows the canvas.
    QString doneNote;
    if (options.size() != QLatin1String("auto")) {
        const QString matching = m_chatService.sizeMatching(canvas);
        if (matching != options.size()) {
            // Built before `options` is replaced, since it quotes the size the user chose. With a
            // canvas of 1800x1000, a chosen 1024x1024 and a match of 1536x1024, the note names all
            // three in that order. The last two are filled in by one arg() call, which replaces %3
            // and %4 together.
            doneNote = QStringLiteral("扩图画布为 %1x%2，已按画布的形状改为 %3 发送（所选尺寸 %4）。")
                           .arg(canvas.width())
                           .arg(canvas.height())
                           .arg(matching, options.size());
            options = options.copyWith(matching);
        }
    }
    // Placed after the size change so that the check sees the options that are really sent; in the
    // inpaint flow the options are final earlier. A refusal here drops the job already started.
    if (const auto refusal = m_chatService.promptRefusal(true, options, request->prompt)) {
        parts.dialogs.showError(*refusal);
        co_return;
    }
    const std::optional<ChatMessage> answer =
        co_await alive.guard(sendEdit(std::move(job),
                                      {.sessionId = session->id,
                                       .route = GenerationRequest::Route::outpaint,
                                       .prompt = request->prompt,
                                       .options = options,
                                       .sourceImage = prepared.sourceCanvas,
                                       .maskImage = prepared.maskImage,
                                       .parents = editParents(origin)},
                                      QStringLiteral("扩图"), doneNote));
    // No mask comparison follows an outpaint, so this path adds nothing to m_brushedEdits and does
    // not emit answerReviewed.
    if (answer)
        parts.flows.start(m_answers.keepImages(*answer));
}

QCoro::Task<std::optional<ChatMessage>> EditController::sendEdit(GenerationJob job, GenerationRequest request,
                                                                 QString action, QString doneNote)
{
    const Answers::Outcome outcome =
        co_await m_lifetime.guard(m_answers.answer(std::move(job), std::move(request), {}));
    // A failure is told by the stored "生成失败：…" answer, which offers to send it again.
    if (outcome.succeeded())
        m_parts.dialogs.showNotice(QStringLiteral("%1已完成。").arg(action) + doneNote);
    // An answer that came with a failed outcome is withheld, so callers can take any value they
    // get as a success and start their follow-up on it.
    co_return outcome.succeeded() ? outcome.answer : std::nullopt;
}

QCoro::Task<ChatMessage> EditController::storeEditResult(ChatSessionInfo session, ChatMessage answer)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    // If saving throws, the scroll is skipped and the exception reaches the catch block in
    // keepOnlyBrushedRegionFlow.
    const ChatMessage stored = co_await alive.guard(parts.storage.saveMessage(answer, session.id));
    parts.timeline.scrollToBottom(true);
    co_return stored;
}

QCoro::Task<> EditController::reviewInpaintAnswer(ChatMessage answer, SourceImageInfo source,
                                                  ChatImageAttachment mask)
{
    const auto alive = m_lifetime.token();
    // The answer must already have an id: the timeline lookup, the note and the m_brushedEdits
    // entry all use it as their key.
    const qint64 id = *answer.id();
    // Has to finish before the lookup below; an answer still known only by its address would have
    // no bytes to compare.
    co_await alive.guard(m_answers.keepImages(answer));
    // The answer as shown now: URL images have been replaced by their bytes where they could be fetched.
    const std::optional<GeneratedImageAsset> shown =
        co_await alive.guard(m_parts.timeline.generatedImage(id, 0));
    MessageListModel &messages = *m_parts.timeline.model();
    QByteArray answerBytes;
    // Stays empty when the picture is not found or has no bytes. The comparison is then skipped
    // and the answer counts as unchanged.
    if (shown && shown->hasBytes())
        answerBytes = *shown->imageBytes();
    bool changed = false;
    if (!answerBytes.isEmpty()) {
        // The lambda captures copies of the image, the bytes and the mask, so the background work
        // touches no member of this object.
        changed =
            co_await alive.guard(runInBackground([source = source.image, answerBytes, mask = mask.bytes()] {
                return MaskRespect::answerChangedOutsideMask(source, answerBytes, mask);
            }));
    }
    if (changed) {
        // Recorded before the note is set, so the repair finds its entry as soon as the note
        // shows. An answer without options takes the draft's current ones, and one without a
        // prompt gets an empty string.
        m_brushedEdits.insert(
            id, BrushedEdit{source.attachment, mask, answerBytes,
                            answer.generationOptions().value_or(m_parts.draft.options().normalized()),
                            answer.prompt().value_or(QString())});
        messages.setNote(id, QStringLiteral("服务商修改了涂抹区域以外的内容"));
    }
    // Also emitted when nothing was compared or nothing had changed, so a listener learns that the
    // check is over, not that it found something.
    Q_EMIT answerReviewed(id);
}

QCoro::Task<> EditController::keepOnlyBrushedRegionFlow(qint64 messageId)
{
    const WorkspaceParts parts = m_parts;
    const std::optional<ChatSessionInfo> session = parts.sessions.activeSession();
    const auto edit = m_brushedEdits.constFind(messageId);
    // An id without an entry is ignored: the answer was never found changed, or its repair is
    // already done.
    if (!session || edit == m_brushedEdits.cend() || parts.lock.refuse(QStringLiteral("编辑")))
        co_return;
    // Copied out of the hash because another review may insert during the awaits below, which
    // would invalidate the iterator.
    const BrushedEdit brushed = *edit;
    const auto alive = m_lifetime.token();
    // A named local, so the hold covers compositing and saving and ends with the flow on success
    // and failure alike.
    const WorkHold repairing = parts.lock.hold(GenerationLock::Hold::busy);
    try {
        // Decoding, compositing and encoding all happen off the UI thread. The arguments go in as
        // source, answer, mask; swapping the first two would keep the wrong side of the mask.
        const QByteArray png = co_await alive.guard(runInBackground([brushed] {
            return EditImages::encodePng(MaskRespect::compositeThroughMask(
                QImage::fromData(brushed.source.bytes()), QImage::fromData(brushed.answer),
                QImage::fromData(brushed.mask.bytes())));
        }));
        if (png.isEmpty())
            throw Failure(QStringLiteral("生成合成图片失败。"));
        // The millisecond time keeps the names of successive composites apart.
        const QString name = QStringLiteral("inpaint_kept_%1.png").arg(QDateTime::currentMSecsSinceEpoch());
        const ChatResponse composite{
            QStringLiteral("已只保留涂抹区域。"),
            {GeneratedImageAsset::fromBytes(png, name, QStringLiteral("image/png"))}};
        // The kept picture is still the answer to the inpaint prompt.
        co_await storeEditResult(*session, composite.botMessage(brushed.options, brushed.prompt));
        // The repair is done; the answer stays as it was, without the offer.
        m_brushedEdits.remove(messageId);
        parts.timeline.model()->setNote(messageId, QString());
    } catch (const std::exception &) {
        // When compositing or saving fails, the entry and the note are both still there, so the
        // user can try the repair again.
        parts.dialogs.showFailure(QStringLiteral("只保留涂抹区域失败："));
    }
}
