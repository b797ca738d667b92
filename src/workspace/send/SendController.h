#pragma once

#include "ChatMessage.h"
#include "GenerationJob.h"
#include "GenerationRequest.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>

class Answers;
class OpenAIChatService;

/// Sending a prompt: the user message, then its generation as a job whose answer is stored; sending a
/// request again.
class SendController : public QObject
{
    Q_OBJECT

public:
    /// The answers are sent and stored through `answers`.
    SendController(WorkspaceParts parts, OpenAIChatService &chatService, Answers &answers,
                   QObject *parent = nullptr);

    /// Sends the draft; while generations run, it joins the queue.
    Q_INVOKABLE void handleSend();
    /// Sends the request behind the answer `answerId` again, as a new answer below; it joins the queue.
    Q_INVOKABLE void retry(qint64 answerId);
    /// Offers the generations an earlier run left waiting in the queue; those the user goes on with join
    /// the queue in their order.
    void offerQueuedGenerations();

private:
    QCoro::Task<> sendFlow();
    QCoro::Task<> offerFlow();
    /// True, after telling the user, when the queue takes no more jobs.
    bool refuseWhenQueueFull() const;
    QCoro::Task<> retryFlow(qint64 answerId);
    /// Says that the references `request` was sent with were not kept, and asks whether to send it without
    /// them; true to go on.
    QCoro::Task<bool> goOnWithoutReferences(GenerationRequest request);
    /// Answers::answer(), then Answers::keepImages() of a successful answer in the background.
    QCoro::Task<> answerAndKeep(GenerationJob job, GenerationRequest request,
                                QList<ChatImageAttachment> references);

    WorkspaceParts m_parts;
    OpenAIChatService &m_chatService;
    Answers &m_answers;
    Lifetime m_lifetime; // last: destroyed first
};
