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

/// Records `request` as started (no answer yet), in one transaction; returns it with its id, its parents as
/// kept.
GenerationRequest record(SqliteDatabase &db, const GenerationRequest &request);
/// Stores `answer` in `sessionId` and links it to the request `requestId`, in one transaction.
ChatMessage saveAnswer(SqliteDatabase &db, const ChatMessage &answer, qint64 sessionId, qint64 requestId);
/// The request the message `messageId` answers; nullopt when it answers none. A row that cannot give the
/// request back exactly fails with a Failure that says so.
std::optional<GenerationRequest> loadForAnswer(SqliteDatabase &db, qint64 messageId);
/// Stores an interrupted answer for every request left without one, linked to it, in one transaction. A
/// second call finds nothing left.
void answerInterrupted(SqliteDatabase &db);

} // namespace RequestRows
