#pragma once

#include "ChatMessage.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>

class OpenAIChatService;

/// Sending a prompt: the user message, the placeholder, the generation and its stored answer; and keeping
/// the bytes of answers that came as addresses, for sends and edits alike.
class SendController : public QObject
{
    Q_OBJECT

public:
    SendController(WorkspaceParts parts, OpenAIChatService &chatService, QObject *parent = nullptr);

    /// Sends the draft, unless a generation runs.
    Q_INVOKABLE void handleSend();
    /// Fetches the answer's URL images in the background and stores their bytes with it; waits for that.
    QCoro::Task<> keepAnswerImages(ChatMessage answer);

private:
    /// `images` with each URL image replaced by its fetched bytes; one that cannot be fetched stays as it is.
    QCoro::Task<QList<GeneratedImageAsset>> fetchUrlImages(QList<GeneratedImageAsset> images,
                                                           ImageGenerationOptions options);
    QCoro::Task<> sendFlow();
    /// Shows the lists again unless a newer pair was shown meanwhile.
    QCoro::Task<> refreshListsInBackground();

    WorkspaceParts m_parts;
    OpenAIChatService &m_chatService;
    Lifetime m_lifetime; // last: destroyed first
};
