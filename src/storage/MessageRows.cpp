#include "MessageRows.h"

#include "Base64.h"
#include "ImageFiles.h"
#include "LineageRows.h"
#include "LocalStorageService.h"
#include "SessionRows.h"
#include "SqliteDatabase.h"
#include "StoredJson.h"

#include <QHash>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include <sqlite3.h>

#include <algorithm>

namespace MessageRows {

namespace {

/// Binds role, text, created_at, delivery_state, remote_task_id, client_request_id,
/// generation_options_json, local_images_json from position `first` on.
void bindMessageColumns(SqlStatement &statement, int first, const ChatMessage &message,
                        const QString &createdAt)
{
    statement.bind(first, roleName(message.role()))
        .bind(first + 1, message.text())
        .bind(first + 2, createdAt)
        .bind(first + 3, deliveryStateName(message.deliveryState()))
        .bind(first + 4, message.remoteTaskId())
        .bind(first + 5, message.clientRequestId());
    statement.bindUtf8(first + 6, StoredJson::encodeGenerationOptions(message.generationOptions()));
    statement.bindUtf8(first + 7, StoredJson::encodeLocalImages(message.localImages()));
}

/// Writes the images; gives them back with their row ids. An image whose bytes stayed in the store takes them
/// from its row there.
QList<GeneratedImageAsset> insertImages(SqliteDatabase &db, const QList<GeneratedImageAsset> &images,
                                        qint64 sessionId, qint64 messageId, const QString &createdAt)
{
    SqlStatement insert(db.handle(), "INSERT INTO generated_images (session_id, message_id, image_url, "
                                     "image_bytes_base64, file_name, mime_type, created_at) "
                                     "VALUES (?1, ?2, ?3, COALESCE(?4, (SELECT image_bytes_base64 FROM "
                                     "generated_images WHERE id = ?8)), ?5, ?6, ?7)");
    QList<GeneratedImageAsset> stored;
    for (const auto &image : images) {
        insert.reset();
        insert.bind(1, sessionId).bind(2, messageId).bind(3, image.imageUrl());
        if (image.hasBytes())
            insert.bindUtf8(4, image.imageBytes()->toBase64());
        else
            insert.bindNull(4);
        insert.bind(5, image.fileName()).bind(6, image.mimeType()).bind(7, createdAt);
        if (image.bytesInStore() && image.storedId())
            insert.bind(8, *image.storedId());
        else
            insert.bindNull(8);
        insert.run();
        stored.append(image.withStoredId(db.lastInsertRowId()));
    }
    return stored;
}

/// Whether the stored Base64 text of the image `imageId` is the encoding of `bytes`. It is read through an
/// incremental handle: a length that differs shows in the row's header alone, and an equal one is compared
/// piece by piece, so the text is neither copied whole nor written.
bool storesBase64Of(SqliteDatabase &db, qint64 imageId, const QByteArray &bytes)
{
    sqlite3_blob *blob = nullptr;
    const int opened =
        sqlite3_blob_open(db.handle(), "main", "generated_images", "image_bytes_base64", imageId, 0, &blob);
    const auto closeBlob = qScopeGuard([&] { sqlite3_blob_close(blob); });
    if (opened != SQLITE_OK || sqlite3_blob_bytes(blob) != (bytes.size() + 2) / 3 * 4)
        return false;
    constexpr qsizetype kPiece = 3 * 64 * 1024; // its encoding is 256 KB
    QByteArray stored;
    for (qsizetype offset = 0; offset < bytes.size(); offset += kPiece) {
        const QByteArray encoded =
            QByteArray::fromRawData(bytes.constData() + offset, std::min(kPiece, bytes.size() - offset))
                .toBase64();
        stored.resize(encoded.size());
        if (sqlite3_blob_read(blob, stored.data(), int(encoded.size()), int(offset / 3 * 4)) != SQLITE_OK ||
            stored != encoded)
            return false;
    }
    return true;
}

/// The small columns of one stored image, as compared with the image that takes its place.
struct StoredImage
{
    qint64 id = 0;
    std::optional<QString> url;
    bool hasBytes = false;
    QString fileName;
    QString mimeType;
    QString createdAt;
};

/// The images of the message `messageId` in the order they were written, read from the image rows table (a
/// name and type that an upgraded file still lacks there come from the image's own row).
QList<StoredImage> storedImagesOf(SqliteDatabase &db, qint64 messageId)
{
    SqlStatement query(db.handle(),
                       "SELECT r.image_id, r.image_url, r.has_bytes, COALESCE(r.file_name, gi.file_name), "
                       "COALESCE(r.mime_type, gi.mime_type), r.created_at FROM generated_image_rows r "
                       "JOIN generated_images gi ON gi.id = r.image_id WHERE r.message_id = ? "
                       "ORDER BY r.image_id");
    query.bind(1, messageId);
    QList<StoredImage> images;
    while (query.step()) {
        images.append({query.integer(0), query.optionalText(1), query.integer(2) != 0,
                       query.optionalText(3).value_or(QStringLiteral("generated.png")),
                       query.optionalText(4).value_or(QStringLiteral("image/png")), query.text(5)});
    }
    return images;
}

/// Brings the stored images of `messageId` to `images`, the n-th row to the n-th image, writing only what
/// differs: an image that stays keeps its row and id (its lineage and its place in the history with them),
/// and its bytes are neither encoded again nor written. Rows beyond the new images go; images beyond the
/// stored rows are added. Gives the images back with their row ids.
QList<GeneratedImageAsset> rewriteImages(SqliteDatabase &db, const QList<GeneratedImageAsset> &images,
                                         qint64 sessionId, qint64 messageId, const QString &createdAt)
{
    const QList<StoredImage> stored = storedImagesOf(db, messageId);
    SqlStatement rewrite(db.handle(), "UPDATE generated_images SET image_url = ?1, file_name = ?2, "
                                      "mime_type = ?3, created_at = ?4, image_bytes_base64 = "
                                      "CASE WHEN ?5 THEN COALESCE(?6, (SELECT image_bytes_base64 FROM "
                                      "generated_images WHERE id = ?8)) ELSE image_bytes_base64 END "
                                      "WHERE id = ?7");
    const qsizetype kept = std::min(stored.size(), images.size());
    QList<GeneratedImageAsset> written;
    for (qsizetype i = 0; i < kept; ++i) {
        const StoredImage &row = stored[i];
        const GeneratedImageAsset &image = images[i];
        written.append(image.withStoredId(row.id));
        // An image whose bytes stayed in the store is read without them: its own row holds them already.
        const bool ownStoredBytes = image.bytesInStore() && image.storedId() == row.id;
        const bool sameBytes = ownStoredBytes ? row.hasBytes
                               : image.hasBytes()
                                   ? row.hasBytes && storesBase64Of(db, row.id, *image.imageBytes())
                                   : !row.hasBytes && !image.bytesInStore();
        if (sameBytes && row.url == image.imageUrl() && row.fileName == image.fileName() &&
            row.mimeType == image.mimeType() && row.createdAt == createdAt)
            continue;
        rewrite.reset();
        rewrite.bind(1, image.imageUrl()).bind(2, image.fileName()).bind(3, image.mimeType());
        rewrite.bind(4, createdAt).bind(5, qint64(!sameBytes));
        if (!sameBytes && image.hasBytes())
            rewrite.bindUtf8(6, image.imageBytes()->toBase64());
        else
            rewrite.bindNull(6);
        rewrite.bind(7, row.id);
        if (image.bytesInStore() && image.storedId())
            rewrite.bind(8, *image.storedId());
        else
            rewrite.bindNull(8);
        rewrite.run();
    }
    SqlStatement remove(db.handle(), "DELETE FROM generated_images WHERE id = ?");
    for (qsizetype i = kept; i < stored.size(); ++i) {
        remove.reset();
        remove.bind(1, stored[i].id).run();
    }
    written.append(insertImages(db, images.mid(kept), sessionId, messageId, createdAt));
    return written;
}

/// Keeps `prompt` as the prompt of every image of the answer `messageId` (the insert trigger gave them the
/// prompt the answer replied to, which an edit's answer does not have).
void writePrompt(SqliteDatabase &db, qint64 messageId, const QString &prompt)
{
    SqlStatement update(db.handle(), "UPDATE generated_image_prompts SET prompt = ? WHERE image_id IN "
                                     "(SELECT id FROM generated_images WHERE message_id = ?)");
    update.bind(1, prompt).bind(2, messageId).run();
}

/// The prompt kept for the images of the answer `messageId`, if it has any.
std::optional<QString> storedPrompt(SqliteDatabase &db, qint64 messageId)
{
    SqlStatement query(db.handle(), "SELECT prompt FROM generated_image_prompts WHERE image_id IN "
                                    "(SELECT id FROM generated_images WHERE message_id = ?) LIMIT 1");
    query.bind(1, messageId);
    return query.step() ? query.optionalText(0) : std::nullopt;
}

/// The usage row of a saved answer: the object as received and the token kinds it is priced by.
void insertUsage(SqliteDatabase &db, qint64 sessionId, qint64 messageId, const ImageUsage &usage)
{
    SqlStatement insert(db.handle(), "INSERT OR REPLACE INTO message_usage (message_id, session_id, model, "
                                     "usage_json, text_input_tokens, image_input_tokens, text_output_tokens, "
                                     "image_output_tokens) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, messageId).bind(2, sessionId).bind(3, usage.model);
    insert.bindUtf8(4, usage.json);
    insert.bind(5, usage.textInputTokens())
        .bind(6, usage.imageInputTokens())
        .bind(7, usage.textOutputTokens())
        .bind(8, usage.imageOutputTokens())
        .run();
}

/// A usage read with its row (model, usage_json from a LEFT JOIN): none without a row; a damaged object
/// reads as none and never fails the read.
std::optional<ImageUsage> usageColumns(const SqlStatement &row, int modelColumn)
{
    if (row.isNull(modelColumn + 1))
        return std::nullopt;
    return ImageUsage::fromJson(row.utf8View(modelColumn + 1),
                                row.optionalText(modelColumn).value_or(QString()));
}

QString placeholders(qsizetype count)
{
    QStringList marks(count, QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

/// Stored Base64 decoded straight from the database's buffer (no copy of megabytes of text); empty or damaged
/// text gives no bytes.
std::optional<QByteArray> decodeStoredBytes(QByteArrayView base64)
{
    if (base64.isEmpty())
        return std::nullopt;
    return Base64::decode(base64);
}

/// The pixel sizes of stored images, read from the start of their Base64 text (the picture's header) through
/// SQLite's incremental reading, so that a history page never loads the megabytes of its images.
class StoredPixelSizes
{
public:
    explicit StoredPixelSizes(sqlite3 *db) : m_db(db) {}
    ~StoredPixelSizes() { sqlite3_blob_close(m_blob); }
    StoredPixelSizes(const StoredPixelSizes &) = delete;
    StoredPixelSizes &operator=(const StoredPixelSizes &) = delete;

    std::optional<QString> of(qint64 imageId)
    {
        // A PNG, GIF or WebP tells its size in its first bytes; a JPEG after its metadata segments.
        for (const int characters : {4 * 1024, 256 * 1024}) {
            const QByteArray start = read(imageId, characters);
            const auto bytes = Base64::decode(QByteArrayView(start).first(start.size() / 4 * 4));
            if (!bytes)
                return std::nullopt;
            if (auto size = ImageFiles::pixelSizeOf(*bytes))
                return size;
            if (start.size() < characters) // that was all of it
                return std::nullopt;
        }
        return std::nullopt;
    }

private:
    QByteArray read(qint64 imageId, int characters)
    {
        const int opened = m_blob ? sqlite3_blob_reopen(m_blob, imageId)
                                  : sqlite3_blob_open(m_db, "main", "generated_images", "image_bytes_base64",
                                                      imageId, 0, &m_blob);
        if (opened != SQLITE_OK) {
            sqlite3_blob_close(m_blob); // a handle that failed to move on is of no further use
            m_blob = nullptr;
            return {};
        }
        QByteArray start(std::min(characters, sqlite3_blob_bytes(m_blob)), Qt::Uninitialized);
        if (sqlite3_blob_read(m_blob, start.data(), int(start.size()), 0) != SQLITE_OK)
            return {};
        return start;
    }

    sqlite3 *m_db;
    sqlite3_blob *m_blob = nullptr;
};

} // namespace

ChatMessage save(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId)
{
    return db.transaction([&] { return insert(db, message, sessionId); });
}

ChatMessage insert(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId)
{
    SessionRows::requireExisting(db, sessionId);
    const QString createdAt = message.createdAt().toString();
    SqlStatement row(db.handle(), "INSERT INTO messages (session_id, role, text, created_at, delivery_state, "
                                  "remote_task_id, client_request_id, generation_options_json, "
                                  "local_images_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind(1, sessionId);
    bindMessageColumns(row, 2, message, createdAt);
    row.run();
    const qint64 messageId = db.lastInsertRowId();
    const QList<GeneratedImageAsset> images =
        insertImages(db, message.generatedImages(), sessionId, messageId, createdAt);
    if (message.prompt())
        writePrompt(db, messageId, *message.prompt());
    if (message.usage())
        insertUsage(db, sessionId, messageId, *message.usage());
    SessionRows::touch(db, sessionId, createdAt);
    return message.withId(messageId).withGeneratedImages(images);
}

std::optional<ChatMessage> update(SqliteDatabase &db, const ChatMessage &message, qint64 messageId)
{
    const QString createdAt = message.createdAt().toString();
    QList<GeneratedImageAsset> images;
    const bool found = db.transaction([&] {
        SqlStatement query(db.handle(), "SELECT session_id FROM messages WHERE id = ? LIMIT 1");
        query.bind(1, messageId);
        if (!query.step())
            return false;
        const qint64 sessionId = query.integer(0);

        SqlStatement rewrite(db.handle(),
                             "UPDATE messages SET role = ?, text = ?, created_at = ?, delivery_state = ?, "
                             "remote_task_id = ?, client_request_id = ?, generation_options_json = ?, "
                             "local_images_json = ? WHERE id = ?");
        bindMessageColumns(rewrite, 1, message, createdAt);
        rewrite.bind(9, messageId).run();

        // A rewrite that brings no prompt (the images' bytes fetched later) keeps the one the images had.
        const std::optional<QString> prompt =
            message.prompt() ? message.prompt() : storedPrompt(db, messageId);
        images = rewriteImages(db, message.generatedImages(), sessionId, messageId, createdAt);
        if (prompt)
            writePrompt(db, messageId, *prompt);
        SessionRows::touch(db, sessionId, Timestamp::now().toString());
        return true;
    });
    if (!found)
        return std::nullopt;
    return message.withId(messageId).withGeneratedImages(images);
}

QList<ChatMessage> loadPage(SqliteDatabase &db, qint64 sessionId,
                            const std::optional<Timestamp> &beforeCreatedAt,
                            std::optional<qint64> beforeMessageId)
{
    QString filter = QStringLiteral("messages.session_id = ?");
    if (beforeCreatedAt)
        filter += QStringLiteral(" AND (created_at < ? OR (created_at = ? AND id < ?))");
    SqlStatement query(
        db.handle(), QStringLiteral("SELECT id, role, text, created_at, delivery_state, remote_task_id, "
                                    "client_request_id, generation_options_json, local_images_json, "
                                    "u.model, u.usage_json, (SELECT max(r.id) FROM generation_requests r "
                                    "WHERE r.answer_message_id = messages.id), "
                                    "(SELECT p.prompt FROM generated_image_prompts p JOIN generated_images g "
                                    "ON g.id = p.image_id WHERE g.message_id = messages.id LIMIT 1) "
                                    "FROM messages LEFT JOIN message_usage u ON u.message_id = messages.id "
                                    "WHERE %1 ORDER BY created_at DESC, id DESC LIMIT %2")
                         .arg(filter)
                         .arg(LocalStorageService::kMessagePageSize));
    query.bind(1, sessionId);
    if (beforeCreatedAt) {
        const QString cursor = beforeCreatedAt->toString();
        query.bind(2, cursor).bind(3, cursor);
        if (beforeMessageId)
            query.bind(4, *beforeMessageId);
        else
            query.bindNull(4);
    }

    QList<ChatMessage::Fields> rows;
    while (query.step()) {
        ChatMessage::Fields row{
            .id = query.integer(0),
            .text = query.optionalText(2).value_or(QString()),
            .role = parseRole(query.optionalText(1).value_or(QStringLiteral("bot"))),
            .createdAt = SessionRows::requireTimestamp(query, 3),
            .generationOptions = StoredJson::decodeGenerationOptions(query.optionalUtf8(7)),
            .deliveryState = parseDeliveryState(query.optionalText(4).value_or(QStringLiteral("completed"))),
            .remoteTaskId = query.optionalText(5),
            .clientRequestId = query.optionalText(6),
            .usage = usageColumns(query, 9),
            .prompt = query.optionalText(12),
            .requestId = query.optionalInteger(11),
        };
        row.localImages = StoredJson::decodeLocalImages(query.optionalUtf8(8));
        rows.prepend(std::move(row));
    }
    if (rows.isEmpty())
        return {};

    // The image rows table holds each image's message, time, address, name and type (see Schema): a page
    // reads those small rows only. The images' bytes (megabytes of Base64 each) stay in the store until a
    // view or a flow asks for them; a name and type missing in a file from an earlier release still being
    // completed are read from the image's own row.
    SqlStatement images(
        db.handle(),
        QStringLiteral("SELECT r.image_id, r.message_id, r.image_url, r.has_bytes, "
                       "COALESCE(r.file_name, gi.file_name), COALESCE(r.mime_type, gi.mime_type) "
                       "FROM generated_image_rows r "
                       "INNER JOIN generated_images gi ON gi.id = r.image_id "
                       "WHERE r.session_id = ? AND r.message_id IN (%1) "
                       "ORDER BY r.created_at ASC, r.image_id ASC")
            .arg(placeholders(rows.size())));
    images.bind(1, sessionId);
    for (qsizetype i = 0; i < rows.size(); ++i)
        images.bind(int(i) + 2, *rows[i].id);
    QHash<qint64, QList<GeneratedImageAsset>> imagesByMessage;
    while (images.step()) {
        imagesByMessage[images.integer(1)].append(
            GeneratedImageAsset::stored(images.integer(0), images.integer(3) != 0, images.optionalText(2),
                                        images.optionalText(4).value_or(QStringLiteral("generated.png")),
                                        images.optionalText(5).value_or(QStringLiteral("image/png"))));
    }

    QList<ChatMessage> messages;
    messages.reserve(rows.size());
    for (auto &row : rows) {
        row.generatedImages = imagesByMessage.value(*row.id);
        messages.append(ChatMessage(std::move(row)));
    }
    return messages;
}

QList<GeneratedImageHistoryEntry> loadHistory(SqliteDatabase &db, int limit,
                                              const std::optional<HistoryCursor> &after,
                                              const QStringList &words, std::optional<qint64> familyOf)
{
    // A page reads the image rows table (see Schema), which holds every column of generated_images read here,
    // so it never reads an image's megabytes; until the store has completed the rows of a file from an
    // earlier release, a name and type missing there are read from the image's own row. A search walks the
    // small prompts table in the same order. A later page starts from the cursor (the order columns of the
    // last entry seen) through the order index, so it costs what the first page costs at any depth; skipping
    // rows with OFFSET ran the joins for every row skipped.
    QString source = QStringLiteral("generated_image_rows r "
                                    "LEFT JOIN generated_image_prompts f ON f.image_id = r.image_id");
    QString orderColumns = QStringLiteral("r.created_at, r.image_id");
    QString order = QStringLiteral("r.created_at DESC, r.image_id DESC");
    QStringList filters;
    if (!words.isEmpty()) {
        // CROSS JOIN keeps the prompts table outside, so the walk follows its order index and stops after a
        // page.
        source = QStringLiteral("generated_image_prompts f CROSS JOIN generated_image_rows r "
                                "ON r.image_id = f.image_id");
        orderColumns = QStringLiteral("f.created_at, f.image_id");
        order = QStringLiteral("f.created_at DESC, f.image_id DESC");
        for (qsizetype i = 0; i < words.size(); ++i)
            filters << QStringLiteral("f.prompt LIKE ? ESCAPE '\\'");
    }
    if (familyOf)
        filters << QStringLiteral("r.image_id IN (%1)").arg(LineageRows::familySql());
    if (after)
        filters.prepend(QStringLiteral("(%1) < (?, ?)").arg(orderColumns));
    const QString where = filters.isEmpty() ? QString() : QStringLiteral("WHERE ") + filters.join(" AND ");
    SqlStatement query(
        db.handle(),
        QStringLiteral(
            "SELECT r.image_id, r.session_id, r.message_id, r.image_url, r.has_bytes, "
            "COALESCE(r.file_name, gi.file_name), COALESCE(r.mime_type, gi.mime_type), r.created_at, "
            "s.title AS session_title, m.text AS message_text, "
            "m.generation_options_json, u.model, u.usage_json, f.prompt "
            "FROM %1 "
            "INNER JOIN generated_images gi ON gi.id = r.image_id "
            "INNER JOIN sessions s ON s.id = r.session_id "
            "INNER JOIN messages m ON m.id = r.message_id "
            "LEFT JOIN message_usage u ON u.message_id = r.message_id %2 "
            "ORDER BY %3 LIMIT ?")
            .arg(source, where, order));
    int index = 1;
    if (after)
        query.bind(index++, after->createdAt).bind(index++, after->id);
    for (QString word : words) {
        word.replace(u'\\', QStringLiteral("\\\\"))
            .replace(u'%', QStringLiteral("\\%"))
            .replace(u'_', QStringLiteral("\\_"));
        query.bind(index++, QStringLiteral("%") + word + QStringLiteral("%"));
    }
    if (familyOf)
        query.bind(index++, *familyOf).bind(index++, *familyOf);
    query.bind(index, limit);
    QList<GeneratedImageHistoryEntry> entries;
    StoredPixelSizes pixelSizes(db.handle());
    while (query.step()) {
        const auto options = StoredJson::decodeGenerationOptions(query.optionalUtf8(10));
        GeneratedImageHistoryEntry entry;
        entry.id = query.integer(0);
        entry.sessionId = query.integer(1);
        entry.asset = GeneratedImageAsset(std::nullopt, query.optionalText(3),
                                          query.optionalText(5).value_or(QStringLiteral("generated.png")),
                                          query.optionalText(6).value_or(QStringLiteral("image/png")));
        entry.hasStoredBytes = query.integer(4) != 0;
        if (entry.hasStoredBytes)
            entry.pixelSize = pixelSizes.of(entry.id);
        entry.createdAt = SessionRows::requireTimestamp(query, 7);
        entry.position = {query.text(7), entry.id};
        entry.sessionTitle = query.optionalText(8).value_or(QStringLiteral("未命名会话"));
        entry.messageText = query.optionalText(9).value_or(QString());
        entry.usage = usageColumns(query, 11);
        entry.prompt = query.optionalText(13).value_or(QString());
        if (options) {
            entry.size = options->size();
            entry.quality = options->quality();
            entry.imagesInAnswer = options->count();
        }
        entries.append(std::move(entry));
    }
    return entries;
}

std::optional<QByteArray> loadImageBytes(SqliteDatabase &db, qint64 imageId)
{
    std::optional<QByteArray> bytes;
    {
        SqlStatement query(db.handle(), "SELECT image_bytes_base64 FROM generated_images WHERE id = ?");
        query.bind(1, imageId);
        if (!query.step())
            return std::nullopt;
        bytes = decodeStoredBytes(query.rawView(0));
    }
    // One picture's text is read once here (for the preview, an edit, its thumbnail): its pages go, so what
    // stays resident is what the screens show.
    db.releaseMappedPages();
    return bytes;
}

std::optional<QByteArray> loadThumbnail(SqliteDatabase &db, qint64 imageId)
{
    SqlStatement query(db.handle(), "SELECT thumbnail FROM generated_image_thumbnails WHERE image_id = ?");
    query.bind(1, imageId);
    if (!query.step())
        return std::nullopt;
    return query.rawView(0).toByteArray();
}

void saveThumbnail(SqliteDatabase &db, qint64 imageId, const QByteArray &thumbnail)
{
    SqlStatement insert(db.handle(),
                        "INSERT OR REPLACE INTO generated_image_thumbnails (image_id, thumbnail) "
                        "SELECT id, ? FROM generated_images WHERE id = ?");
    insert.bindBlob(1, thumbnail).bind(2, imageId).run();
}

void deleteHistoryEntries(SqliteDatabase &db, const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    const QString now = Timestamp::now().toString();
    const QString marks = placeholders(ids.size());
    const auto bindIds = [&](SqlStatement &statement) {
        for (qsizetype i = 0; i < ids.size(); ++i)
            statement.bind(int(i) + 1, ids[i]);
    };
    db.transaction([&] {
        SqlStatement sessions(
            db.handle(),
            QStringLiteral("SELECT DISTINCT session_id FROM generated_images WHERE id IN (%1)").arg(marks));
        bindIds(sessions);
        QList<qint64> sessionIds;
        while (sessions.step()) {
            if (!sessions.isNull(0))
                sessionIds.append(sessions.integer(0));
        }
        // An answer's usage goes with its last image: the cost was the image's.
        SqlStatement messages(
            db.handle(),
            QStringLiteral("SELECT DISTINCT message_id FROM generated_images WHERE id IN (%1)").arg(marks));
        bindIds(messages);
        QList<qint64> messageIds;
        while (messages.step())
            messageIds.append(messages.integer(0));
        SqlStatement remove(db.handle(),
                            QStringLiteral("DELETE FROM generated_images WHERE id IN (%1)").arg(marks));
        bindIds(remove);
        remove.run();
        SqlStatement removeUsage(db.handle(), "DELETE FROM message_usage WHERE message_id = ? AND NOT EXISTS "
                                              "(SELECT 1 FROM generated_images WHERE message_id = ?)");
        for (const qint64 messageId : messageIds) {
            removeUsage.reset();
            removeUsage.bind(1, messageId).bind(2, messageId).run();
        }
        for (const qint64 sessionId : sessionIds)
            SessionRows::touch(db, sessionId, now);
    });
}

void clearAll(SqliteDatabase &db, const std::function<void(double)> &reportShare)
{
    db.transaction([&] {
        // The images are nearly all of the file and of the time (each deleted page is overwritten): they go a
        // few at a time, so that the share done can be told.
        SqlStatement count(db.handle(), "SELECT count(*) FROM generated_image_rows");
        const qint64 total = count.step() ? count.integer(0) : 0;
        SqlStatement batch(db.handle(), "DELETE FROM generated_images WHERE id IN "
                                        "(SELECT id FROM generated_images ORDER BY id LIMIT 8)");
        for (qint64 deleted = 0;;) {
            batch.reset();
            batch.run();
            const int changes = sqlite3_changes(db.handle());
            if (changes == 0)
                break;
            deleted += changes;
            reportShare(total > 0 ? std::min(1.0, double(deleted) / double(total)) : 1.0);
        }
        for (const char *table :
             {"generated_images", "messages", "session_switch_logs", "sessions", "app_state"})
            db.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // The image rows, the usage rows and the lineage went with their images and messages; the counts, all
        // zero now, go too, and so do what rows of requests and lineage outlived theirs.
        db.exec("DELETE FROM session_message_counts");
        db.exec("DELETE FROM generation_requests");
        db.exec("DELETE FROM generation_request_parents");
        db.exec("DELETE FROM image_lineage");
    });
    // The freed pages, overwritten by the deletes, are cut off the file: it keeps the schema and the id
    // counters, a few pages.
    db.exec("VACUUM");
}

} // namespace MessageRows
