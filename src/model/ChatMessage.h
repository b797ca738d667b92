#pragma once

#include "ChatImageAttachment.h"
#include "GeneratedImageAsset.h"
#include "ImageGenerationOptions.h"
#include "ImageUsage.h"
#include "Timestamp.h"

#include <QList>

#include <optional>

enum class Role { user, bot };

/// Declared in this order. "failed" comes only from rows of earlier releases; "interrupted" marks the answer
/// stored in place of a request the application was closed during.
enum class MessageDeliveryState { completed, pending, failed, interrupted };

/// One message of a session. Immutable: a change builds a new record.
class ChatMessage
{
public:
    /// Construction arguments; use designated initializers. createdAt defaults to the time of construction.
    struct Fields
    {
        std::optional<qint64> id;
        QString text;
        Role role = Role::user;
        Timestamp createdAt = Timestamp::now();
        QList<GeneratedImageAsset> generatedImages;
        QList<ChatImageAttachment> localImages;
        std::optional<ImageGenerationOptions> generationOptions;
        MessageDeliveryState deliveryState = MessageDeliveryState::completed;
        std::optional<QString> remoteTaskId;
        std::optional<QString> clientRequestId;
        /// What the answer that made this bot message was billed for, when it said.
        std::optional<ImageUsage> usage;
        /// For a bot message: the prompt of the request it answers (the user's text of a generation, the
        /// prompt typed for an inpaint or outpaint). Stored beside the message for the image history.
        std::optional<QString> prompt;
        /// For a bot message: the recorded request it answers, which can be sent again; none for answers
        /// stored without one (earlier releases).
        std::optional<qint64> requestId;
        /// For a placeholder (pending, never stored): the running job it shows, by which its row is found.
        std::optional<quint64> jobId;
    };

    explicit ChatMessage(Fields fields) : m(std::move(fields)) {}

    const std::optional<qint64> &id() const { return m.id; }
    const QString &text() const { return m.text; }
    Role role() const { return m.role; }
    const Timestamp &createdAt() const { return m.createdAt; }
    const QList<GeneratedImageAsset> &generatedImages() const { return m.generatedImages; }
    const QList<ChatImageAttachment> &localImages() const { return m.localImages; }
    const std::optional<ImageGenerationOptions> &generationOptions() const { return m.generationOptions; }
    MessageDeliveryState deliveryState() const { return m.deliveryState; }
    const std::optional<QString> &remoteTaskId() const { return m.remoteTaskId; }
    const std::optional<QString> &clientRequestId() const { return m.clientRequestId; }
    const std::optional<ImageUsage> &usage() const { return m.usage; }
    const std::optional<QString> &prompt() const { return m.prompt; }
    const std::optional<qint64> &requestId() const { return m.requestId; }
    const std::optional<quint64> &jobId() const { return m.jobId; }

    bool hasImages() const { return !m.generatedImages.isEmpty() || !m.localImages.isEmpty(); }

    ChatMessage withId(qint64 id) const
    {
        Fields f = m;
        f.id = id;
        return ChatMessage(std::move(f));
    }
    ChatMessage withRequestId(qint64 requestId) const
    {
        Fields f = m;
        f.requestId = requestId;
        return ChatMessage(std::move(f));
    }
    ChatMessage withJobId(quint64 jobId) const
    {
        Fields f = m;
        f.jobId = jobId;
        return ChatMessage(std::move(f));
    }
    ChatMessage withGeneratedImages(QList<GeneratedImageAsset> images) const
    {
        Fields f = m;
        f.generatedImages = std::move(images);
        return ChatMessage(std::move(f));
    }

private:
    Fields m;
};

QString roleName(Role role);
QString deliveryStateName(MessageDeliveryState state);
/// "user" reads as user; every other text as bot.
Role parseRole(const QString &text);
/// Unknown texts read as completed.
MessageDeliveryState parseDeliveryState(const QString &text);
