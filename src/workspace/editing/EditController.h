#pragma once

#include "ChatMessage.h"
#include "ChatSessionInfo.h"
#include "EditImages.h"
#include "GenerationJob.h"
#include "GenerationRequest.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QHash>
#include <QObject>

class Answers;
class OpenAIChatService;

/// Edits of generated images: inpaint, outpaint, and keeping only the brushed region of an inpaint answer
/// that changed the image outside it.
class EditController : public QObject
{
    Q_OBJECT

public:
    /// The edits are sent and their answers stored through `answers`.
    EditController(WorkspaceParts parts, OpenAIChatService &chatService, Answers &answers,
                   QObject *parent = nullptr);

    /// Asks first; on "继续" closes the preview and starts the inpaint flow.
    void inpaintFromPreview(const GeneratedImageAsset &asset, std::optional<StoredImageRef> source = {});
    /// Repaints or extends `asset`; `source`, the stored image it is, becomes the answer's parent.
    void inpaint(const GeneratedImageAsset &asset, std::optional<StoredImageRef> source = {});
    void outpaint(const GeneratedImageAsset &asset, std::optional<StoredImageRef> source = {});
    /// The same for generated picture `index` of the shown message `messageId`, as the preview offers them;
    /// nothing when it is not shown.
    Q_INVOKABLE void inpaintFromPreview(qint64 messageId, int index);
    Q_INVOKABLE void outpaint(qint64 messageId, int index);
    /// Stores the inpaint answer `messageId` composited into its source through the mask, as a new message;
    /// offered under answers that changed the image outside the brushed region.
    Q_INVOKABLE void keepOnlyBrushedRegion(qint64 messageId);

Q_SIGNALS:
    /// The image preview should close (an action chosen in it goes ahead).
    void closePreviewRequested();
    /// The check of inpaint answer `messageId` against its mask has finished (its note, if any, is shown).
    void answerReviewed(qint64 messageId);

private:
    QCoro::Task<> inpaintFromPreviewFlow(GeneratedImageAsset asset, std::optional<StoredImageRef> source);
    QCoro::Task<> inpaintFlow(GeneratedImageAsset asset, std::optional<StoredImageRef> source);
    QCoro::Task<> outpaintFlow(GeneratedImageAsset asset, std::optional<StoredImageRef> source);
    QCoro::Task<> keepOnlyBrushedRegionFlow(qint64 messageId);
    /// Sends a prepared edit as `job`'s answer in the open session (see Answers::answer) and tells the
    /// user how
    /// `action` ("局部重绘", "扩图") ended, `doneNote` after the notice of success; the stored answer when it
    /// succeeded.
    QCoro::Task<std::optional<ChatMessage>> sendEdit(GenerationJob job, GenerationRequest request,
                                                     QString action, QString doneNote = {});
    /// Stores an edit's answer as one bot message of `session` (the timeline and the lists follow).
    QCoro::Task<ChatMessage> storeEditResult(ChatSessionInfo session, ChatMessage answer);
    /// Fetches the answer's URL images, then compares the answer with the source outside the brush.
    QCoro::Task<> reviewInpaintAnswer(ChatMessage answer, SourceImageInfo source, ChatImageAttachment mask);
    /// Shows why the configured model cannot inpaint or outpaint, and says so; false when it can.
    bool refuseEditForModel();

    WorkspaceParts m_parts;
    OpenAIChatService &m_chatService;
    Answers &m_answers;
    /// Inpaint answers that changed the image outside the brushed region, with what the repair needs.
    struct BrushedEdit
    {
        ChatImageAttachment source;
        ChatImageAttachment mask;
        QByteArray answer;
        ImageGenerationOptions options;
        QString prompt;
    };
    QHash<qint64, BrushedEdit> m_brushedEdits;
    Lifetime m_lifetime; // last: destroyed first
};
