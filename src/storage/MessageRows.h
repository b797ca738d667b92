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
QList<ChatMessage> loadPage(SqliteDatabase &db, qint64 sessionId,
                            const std::optional<Timestamp> &beforeCreatedAt,
                            std::optional<qint64> beforeMessageId);

QList<GeneratedImageHistoryEntry> loadHistory(SqliteDatabase &db, int limit, int offset);
void deleteHistoryEntries(SqliteDatabase &db, const QList<qint64> &ids);
void clearAll(SqliteDatabase &db);

/// A generated_images row as read, its Base64 text not yet decoded.
struct StoredImageRow
{
    std::optional<QString> url;
    QByteArray base64;
    QString fileName;
    QString mimeType;
};

/// Reads image_url, image_bytes_base64, file_name, mime_type from `firstColumn` on.
StoredImageRow readImageRow(const SqlStatement &row, int firstColumn);
/// Runs `statement` (image_url, image_bytes_base64, file_name, mime_type for one id) for `id`.
StoredImageRow readImageById(SqlStatement &statement, qint64 id);
/// The assets of `rows`, in order; the Base64 texts are decoded in parallel. Damaged text gives no bytes.
QList<GeneratedImageAsset> mapGeneratedImages(const QList<StoredImageRow> &rows);

} // namespace MessageRows
