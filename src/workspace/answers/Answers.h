#pragma once

#include "ChatMessage.h"
#include "ChatResponse.h"
#include "GenerationJob.h"
#include "GenerationQueue.h"
#include "GenerationRequest.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>

class OpenAIChatService;

/// The answers of the workspace's jobs, whichever feature prepared them: a request sent as its job and what
/// comes back stored as its answer, then the bytes of the answer's images that came as addresses kept with
/// it.
class Answers : public QObject
{
    Q_OBJECT

public:
    Answers(WorkspaceParts parts, OpenAIChatService &chatService, QObject *parent = nullptr);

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
    /// Puts `job` in the queue and records `request` there (what a retry sends again; a request an earlier
    /// run left queued keeps its record), shows its placeholder in its session, sends it when its turn comes
    /// (a generation with `references`) through the job's stop, tries again after a rate limit, and stores
    /// what comes back as its answer: the images, the failure, that it was stopped or taken out of the queue.
    /// The job ends with it; the answer's URL images are left to the caller.
    QCoro::Task<Outcome> answer(GenerationJob job, GenerationRequest request,
                                QList<ChatImageAttachment> references);
    /// Fetches the answer's URL images in the background and stores their bytes with it; waits for that.
    QCoro::Task<> keepImages(ChatMessage answer);

private:
    /// Sends `request` when `place`'s turn has come (the place belongs to the awaiting flow, which outlives
    /// this one); after a rate limit the job waits in its place and sends it again, up to
    /// GenerationQueue::kMaxRetries times.
    QCoro::Task<ChatResponse> sendWithRetries(GenerationQueue::Place &place, GenerationRequest request,
                                              QList<ChatImageAttachment> references);
    /// `images` with each URL image replaced by its fetched bytes; one that cannot be fetched stays as it is.
    QCoro::Task<QList<GeneratedImageAsset>> fetchUrlImages(QList<GeneratedImageAsset> images,
                                                           ImageGenerationOptions options);

    WorkspaceParts m_parts;
    OpenAIChatService &m_chatService;
    Lifetime m_lifetime; // last: destroyed first
};
