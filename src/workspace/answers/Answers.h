#pragma once

#include "ChatMessage.h"
#include "GenerationJob.h"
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
        bool succeeded() const { return answer && !failure; }
    };
    /// Records `request` (what a retry sends again), shows `job`'s placeholder, sends it (a generation with
    /// `references`) through the job's stop, and stores what comes back as its answer: the images, the
    /// failure, or that it was stopped. The job ends with it; the answer's URL images are left to the caller.
    QCoro::Task<Outcome> answer(GenerationJob job, GenerationRequest request,
                                QList<ChatImageAttachment> references);
    /// Fetches the answer's URL images in the background and stores their bytes with it; waits for that.
    QCoro::Task<> keepImages(ChatMessage answer);

private:
    /// `images` with each URL image replaced by its fetched bytes; one that cannot be fetched stays as it is.
    QCoro::Task<QList<GeneratedImageAsset>> fetchUrlImages(QList<GeneratedImageAsset> images,
                                                           ImageGenerationOptions options);

    WorkspaceParts m_parts;
    OpenAIChatService &m_chatService;
    Lifetime m_lifetime; // last: destroyed first
};
