#pragma once

#include "ChatMessage.h"
#include "ChatResponse.h"
#include "GenerationQueue.h"
#include "GenerationRequest.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>

class OpenAIChatService;

/// Sending a prompt: the user message, the placeholder, the generation and its stored answer; sending a
/// request again; and keeping the bytes of answers that came as addresses, for sends and edits alike.
class SendController : public QObject
{
    Q_OBJECT

public:
    SendController(WorkspaceParts parts, OpenAIChatService &chatService, QObject *parent = nullptr);

    /// Sends the draft, unless a generation runs.
    Q_INVOKABLE void handleSend();
    /// Sends the request behind the answer `answerId` again, as a new answer below; it joins the queue.
    Q_INVOKABLE void retry(qint64 answerId);
    /// Offers the generations an earlier run left waiting in the queue; those the user goes on with join
    /// the queue in their order.
    void offerQueuedGenerations();

    /// How a request ended: its stored answer (none when even that could not be stored) and, unless it
    /// succeeded, why not.
    struct Outcome
    {
        std::optional<ChatMessage> answer;
        std::exception_ptr failure;
        bool stopped = false;
        /// Taken out of the queue before its turn: nothing was sent.
        bool removed = false;
        bool succeeded() const { return answer && !failure; }
    };
    /// Puts `request` in the queue and records it there (what a retry sends again; a request an earlier run
    /// left queued keeps its record), shows its placeholder in its session, sends it when its turn comes (a
    /// generation with `references`) through `stop`, tries again after a rate limit, and stores what comes
    /// back as its answer: the images, the failure, that it was stopped or taken out of the queue. The
    /// answer's URL images are left to the caller.
    QCoro::Task<Outcome> answer(GenerationRequest request, QList<ChatImageAttachment> references,
                                GenerationStop stop = {});
    /// Fetches the answer's URL images in the background and stores their bytes with it; waits for that.
    QCoro::Task<> keepAnswerImages(ChatMessage answer);

private:
    /// `images` with each URL image replaced by its fetched bytes; one that cannot be fetched stays as it is.
    QCoro::Task<QList<GeneratedImageAsset>> fetchUrlImages(QList<GeneratedImageAsset> images,
                                                           ImageGenerationOptions options);
    /// Sends `request` when `place`'s turn has come (the place belongs to the awaiting flow, which outlives
    /// this one); after a rate limit the job waits in its place and sends
    /// it again, up to GenerationQueue::kMaxRetries times.
    QCoro::Task<ChatResponse> sendWithRetries(GenerationQueue::Place &place, GenerationRequest request,
                                              QList<ChatImageAttachment> references);
    QCoro::Task<> sendFlow();
    QCoro::Task<> offerFlow();
    /// True, after telling the user, when the queue takes no more jobs.
    bool refuseWhenQueueFull() const;
    QCoro::Task<> retryFlow(qint64 answerId);
    /// Says that the references `request` was sent with were not kept, and asks whether to send it without
    /// them; true to go on.
    QCoro::Task<bool> goOnWithoutReferences(GenerationRequest request);
    /// answer(), then keepAnswerImages() of a successful answer in the background.
    QCoro::Task<> answerAndKeep(GenerationRequest request, QList<ChatImageAttachment> references);
    /// Shows the lists again unless a newer pair was shown meanwhile.
    QCoro::Task<> refreshListsInBackground();

    WorkspaceParts m_parts;
    OpenAIChatService &m_chatService;
    Lifetime m_lifetime; // last: destroyed first
};
