#pragma once

#include "ChatMessage.h"
#include "GenerationRequest.h"

#include <QList>

#include <optional>

class SqliteDatabase;

/// Rows of generation_requests: what each generation or edit asked for, and whether it was answered.
namespace RequestRows {

/// The text of the answer stored for a request the application was closed during.
inline const QString kInterruptedText = QStringLiteral("上次生成未完成（应用已关闭）");

/// Whether a request recorded is sent at once or waits in the queue for its turn.
enum class Start { now, queued };

/// Records `request` as started, or as waiting in the queue (no answer yet), in one transaction; returns it
/// with its id, its parents as kept.
GenerationRequest record(SqliteDatabase &db, const GenerationRequest &request, Start start = Start::now);
/// Marks the queued request `requestId` as started: from now on, an end of the application leaves it
/// interrupted instead of queued.
void markStarted(SqliteDatabase &db, qint64 requestId);
/// The requests still waiting in the queue, in the order they joined it, with their parents. A row that
/// cannot give its request back gets its interrupted answer instead, in one transaction.
QList<GenerationRequest> loadQueued(SqliteDatabase &db);
/// Stores `answer` in `sessionId` and links it to the request `requestId`, in one transaction.
ChatMessage saveAnswer(SqliteDatabase &db, const ChatMessage &answer, qint64 sessionId, qint64 requestId);
/// The request the message `messageId` answers; nullopt when it answers none. A row that cannot give the
/// request back exactly fails with a Failure that says so.
std::optional<GenerationRequest> loadForAnswer(SqliteDatabase &db, qint64 messageId);
/// Stores an interrupted answer for every started request left without one, linked to it, in one
/// transaction; those still queued stay as they are (see loadQueued()). A second call finds nothing left.
void answerInterrupted(SqliteDatabase &db);

} // namespace RequestRows
