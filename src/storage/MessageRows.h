#pragma once

#include "ChatMessage.h"
#include "GeneratedImageHistoryEntry.h"

#include <QList>

#include <functional>
#include <optional>

class SqliteDatabase;
class SqlStatement;

/// Rows of messages and generated_images, and the cross-session image history.
namespace MessageRows {

ChatMessage save(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId);
/// save() inside the caller's transaction.
ChatMessage insert(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId);
std::optional<ChatMessage> update(SqliteDatabase &db, const ChatMessage &message, qint64 messageId);
/// A page of at most 36 messages, oldest first; with a cursor, the page just older than that message.
QList<ChatMessage> loadPage(SqliteDatabase &db, qint64 sessionId,
                            const std::optional<Timestamp> &beforeCreatedAt,
                            std::optional<qint64> beforeMessageId);

/// A page of the image history, newest first, without image bytes; with `after`, the page just older than
/// that place. With `words`, only images whose prompt contains every word (ASCII letters in any case); with
/// `familyOf`, only that image, its ancestors and its descendants.
QList<GeneratedImageHistoryEntry> loadHistory(SqliteDatabase &db, int limit,
                                              const std::optional<HistoryCursor> &after,
                                              const QStringList &words = {},
                                              std::optional<qint64> familyOf = std::nullopt);
/// The bytes of one generated image, or nullopt when the row is gone, holds none or holds damaged text.
std::optional<QByteArray> loadImageBytes(SqliteDatabase &db, qint64 imageId);
void deleteHistoryEntries(SqliteDatabase &db, const QList<qint64> &ids);
/// Deletes every row of every table in one transaction, telling `reportShare` the share of images deleted as
/// it goes, then shrinks the file.
void clearAll(SqliteDatabase &db, const std::function<void(double)> &reportShare);

/// The image of one generated_images row: `statement` selects image_url, image_bytes_base64, file_name and
/// mime_type for one id. The Base64 text is decoded straight from the database's buffer (no copy of megabytes
/// of text); damaged text gives an image without bytes.
GeneratedImageAsset readImageById(SqlStatement &statement, qint64 id);

} // namespace MessageRows
