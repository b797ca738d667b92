#pragma once

#include "ChatMessage.h"
#include "GeneratedImageHistoryEntry.h"

#include <QList>

#include <functional>
#include <optional>

class SqliteDatabase;

/// Rows of messages and generated_images, and the cross-session image history.
namespace MessageRows {

ChatMessage save(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId);
/// save() inside the caller's transaction.
ChatMessage insert(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId);
std::optional<ChatMessage> update(SqliteDatabase &db, const ChatMessage &message, qint64 messageId);
/// A page of at most 36 messages, oldest first; with a cursor, the page just older than that message. Its
/// generated images carry their row ids and leave their bytes in the store (see loadImageBytes).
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
/// The small copy kept of one generated image, or nullopt when none was made yet.
std::optional<QByteArray> loadThumbnail(SqliteDatabase &db, qint64 imageId);
/// Keeps `thumbnail` as the small copy of the image `imageId`, unless the image is gone meanwhile.
void saveThumbnail(SqliteDatabase &db, qint64 imageId, const QByteArray &thumbnail);
void deleteHistoryEntries(SqliteDatabase &db, const QList<qint64> &ids);
/// Deletes every row of every table in one transaction, telling `reportShare` the share of images deleted as
/// it goes, then shrinks the file.
void clearAll(SqliteDatabase &db, const std::function<void(double)> &reportShare);

} // namespace MessageRows
