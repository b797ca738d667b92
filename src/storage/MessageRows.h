#pragma once

#include "ChatMessage.h"
#include "GeneratedImageHistoryEntry.h"

#include <QList>

#include <optional>

class SqliteDatabase;
class SqlStatement;

/// Rows of messages and generated_images, and the cross-session image history.
namespace MessageRows {

ChatMessage save(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId);
std::optional<ChatMessage> update(SqliteDatabase &db, const ChatMessage &message, qint64 messageId);
/// A page of at most 36 messages, oldest first; with a cursor, the page just older than that message.
QList<ChatMessage> loadPage(SqliteDatabase &db, qint64 sessionId, const std::optional<Timestamp> &beforeCreatedAt,
                            std::optional<qint64> beforeMessageId);

QList<GeneratedImageHistoryEntry> loadHistory(SqliteDatabase &db, int limit, int offset);
void deleteHistoryEntries(SqliteDatabase &db, const QList<qint64> &ids);
void clearAll(SqliteDatabase &db);

/// A generated_images row (image_url, image_bytes_base64, file_name, mime_type from `firstColumn` on).
GeneratedImageAsset mapGeneratedImage(const SqlStatement &row, int firstColumn);

} // namespace MessageRows
