#include "MessageRows.h"

#include "Base64.h"
#include "LineageRows.h"
#include "LocalStorageService.h"
#include "SessionRows.h"
#include "SqliteDatabase.h"
#include "StoredJson.h"

#include <QHash>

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

/// Writes the message's images; gives them back with their row ids.
QList<GeneratedImageAsset> insertImages(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId,
                                        qint64 messageId, const QString &createdAt)
{
    QList<GeneratedImageAsset> stored;
    for (const auto &image : message.generatedImages()) {
        SqlStatement insert(db.handle(), "INSERT INTO generated_images (session_id, message_id, image_url, "
                                         "image_bytes_base64, file_name, mime_type, created_at) "
                                         "VALUES (?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, sessionId).bind(2, messageId).bind(3, image.imageUrl());
        if (image.hasBytes())
            insert.bindUtf8(4, image.imageBytes()->toBase64());
        else
            insert.bindNull(4);
        insert.bind(5, image.fileName()).bind(6, image.mimeType()).bind(7, createdAt).run();
        stored.append(image.withStoredId(db.lastInsertRowId()));
    }
    return stored;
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

} // namespace

ChatMessage save(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId)
{
    return db.transaction([&] { return insert(db, message, sessionId); });
}

ChatMessage insert(SqliteDatabase &db, const ChatMessage &message, qint64 sessionId)
{
    const QString createdAt = message.createdAt().toString();
    SqlStatement row(db.handle(), "INSERT INTO messages (session_id, role, text, created_at, delivery_state, "
                                  "remote_task_id, client_request_id, generation_options_json, "
                                  "local_images_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind(1, sessionId);
    bindMessageColumns(row, 2, message, createdAt);
    row.run();
    const qint64 messageId = db.lastInsertRowId();
    const QList<GeneratedImageAsset> images = insertImages(db, message, sessionId, messageId, createdAt);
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
        const QList<qint64> replaced = LineageRows::putAside(db, messageId);
        SqlStatement removeImages(db.handle(), "DELETE FROM generated_images WHERE message_id = ?");
        removeImages.bind(1, messageId).run();
        images = insertImages(db, message, sessionId, messageId, createdAt);
        LineageRows::handOver(db, replaced, messageId);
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
    SqlStatement query(db.handle(),
                       QStringLiteral("SELECT id, role, text, created_at, delivery_state, remote_task_id, "
                                      "client_request_id, generation_options_json, local_images_json, "
                                      "u.model, u.usage_json, (SELECT max(r.id) FROM generation_requests r "
                                      "WHERE r.answer_message_id = messages.id) "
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
    while (query.step()) {
        const auto options = StoredJson::decodeGenerationOptions(query.optionalUtf8(10));
        GeneratedImageHistoryEntry entry;
        entry.id = query.integer(0);
        entry.sessionId = query.integer(1);
        entry.asset = GeneratedImageAsset(std::nullopt, query.optionalText(3),
                                          query.optionalText(5).value_or(QStringLiteral("generated.png")),
                                          query.optionalText(6).value_or(QStringLiteral("image/png")));
        entry.hasStoredBytes = query.integer(4) != 0;
        entry.createdAt = SessionRows::requireTimestamp(query, 7);
        entry.position = {query.text(7), entry.id};
        entry.sessionTitle = query.optionalText(8).value_or(QStringLiteral("未命名会话"));
        entry.messageText = query.optionalText(9).value_or(QString());
        entry.usage = usageColumns(query, 11);
        entry.prompt = query.optionalText(13).value_or(QString());
        if (options) {
            entry.size = options->size();
            entry.quality = options->quality();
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

void clearAll(SqliteDatabase &db)
{
    db.transaction([&] {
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
}

} // namespace MessageRows
