#pragma once

#include "ChatMessage.h"
#include "GenerationJob.h"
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
    /// Sends the request behind the answer `answerId` again, as a new answer below; refused while a
    /// generation runs.
    Q_INVOKABLE void retry(qint64 answerId);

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
    QCoro::Task<> keepAnswerImages(ChatMessage answer);

private:
    /// `images` with each URL image replaced by its fetched bytes; one that cannot be fetched stays as it is.
    QCoro::Task<QList<GeneratedImageAsset>> fetchUrlImages(QList<GeneratedImageAsset> images,
                                                           ImageGenerationOptions options);
    QCoro::Task<> sendFlow();
    QCoro::Task<> retryFlow(qint64 answerId);
    /// Says that the references `request` was sent with were not kept, and asks whether to send it without
    /// them; true to go on.
    QCoro::Task<bool> goOnWithoutReferences(GenerationRequest request);
    /// answer(), then keepAnswerImages() of a successful answer in the background.
    QCoro::Task<> answerAndKeep(GenerationJob job, GenerationRequest request,
                                QList<ChatImageAttachment> references);
    /// Shows the lists again unless a newer pair was shown meanwhile.
    QCoro::Task<> refreshListsInBackground();

    WorkspaceParts m_parts;
    OpenAIChatService &m_chatService;
    Lifetime m_lifetime; // last: destroyed first
};
