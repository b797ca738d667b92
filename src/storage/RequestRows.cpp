#include "RequestRows.h"

#include "LineageRows.h"
#include "MessageRows.h"
#include "SessionRows.h"
#include "SqliteDatabase.h"
#include "StoredJson.h"

namespace RequestRows {

namespace {

std::optional<QByteArray> encodedImage(const std::optional<ChatImageAttachment> &image)
{
    return image ? std::optional(StoredJson::encodeImage(*image)) : std::nullopt;
}

/// A request row that does not give back what was sent.
class DamagedRequest : public Failure
{
public:
    DamagedRequest() : Failure(QStringLiteral("这次生成的请求记录已损坏，无法重新发送。")) {}
};

/// The query of the rows readRequest() reads that meet `condition` (with its ordering).
QString requestQuery(const char *condition)
{
    return QStringLiteral("SELECT id, session_id, user_message_id, route, prompt, options_json, "
                          "reference_images_json, source_image_json, mask_image_json, started_at, "
                          "answer_message_id, reference_count FROM generation_requests ") +
           QLatin1String(condition);
}

/// id, session_id, user_message_id, route, prompt, options_json, reference_images_json, source_image_json,
/// mask_image_json, started_at, answer_message_id, reference_count
GenerationRequest readRequest(const SqlStatement &row)
{
    const auto route = parseRoute(row.text(3));
    const auto options = StoredJson::decodeGenerationOptions(row.optionalUtf8(5));
    const auto references = StoredJson::decodeImagesExactly(row.optionalUtf8(6));
    const auto startedAt = Timestamp::parse(row.text(9));
    if (!route || !options || !references || !startedAt)
        throw DamagedRequest();
    GenerationRequest request{
        .id = row.integer(0),
        .sessionId = row.integer(1),
        .userMessageId = row.optionalInteger(2),
        .route = *route,
        .prompt = row.text(4),
        .options = *options,
        .referenceImages = *references,
        .startedAt = *startedAt,
        .answerMessageId = row.optionalInteger(10),
    };
    // Rows of earlier builds do not know how many were sent: as many as they kept.
    request.referenceCount = int(row.optionalInteger(11).value_or(request.referenceImages.size()));
    if (request.isEdit()) {
        if (row.isNull(7) || row.isNull(8))
            throw DamagedRequest();
        request.sourceImage = StoredJson::decodeImageExactly(row.utf8View(7));
        request.maskImage = StoredJson::decodeImageExactly(row.utf8View(8));
        if (!request.sourceImage || !request.maskImage)
            throw DamagedRequest();
    }
    return request;
}

void linkAnswer(SqliteDatabase &db, qint64 requestId, qint64 messageId)
{
    SqlStatement link(db.handle(), "UPDATE generation_requests SET answer_message_id = ? WHERE id = ?");
    link.bind(1, messageId).bind(2, requestId).run();
}

} // namespace

GenerationRequest record(SqliteDatabase &db, const GenerationRequest &request, Start start)
{
    return db.transaction([&] {
        SessionRows::requireExisting(db, request.sessionId);
        SqlStatement insert(
            db.handle(),
            "INSERT INTO generation_requests (session_id, user_message_id, route, prompt, "
            "options_json, reference_images_json, source_image_json, mask_image_json, started_at, "
            "reference_count, queued) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, request.sessionId)
            .bind(2, request.userMessageId)
            .bind(3, routeName(request.route))
            .bind(4, request.prompt);
        insert.bindUtf8(5, StoredJson::encodeGenerationOptions(request.options));
        insert.bindUtf8(6, StoredJson::encodeLocalImages(request.referenceImages));
        insert.bindUtf8(7, encodedImage(request.sourceImage));
        insert.bindUtf8(8, encodedImage(request.maskImage));
        insert.bind(9, request.startedAt.toString()).bind(10, qint64(request.referenceCount));
        insert.bind(11, start == Start::queued ? std::optional<qint64>(1) : std::nullopt).run();
        GenerationRequest recorded = request;
        recorded.id = db.lastInsertRowId();
        recorded.answerMessageId.reset();
        recorded.parents = LineageRows::recordRequestParents(db, *recorded.id, request.parents);
        return recorded;
    });
}

ChatMessage saveAnswer(SqliteDatabase &db, const ChatMessage &answer, qint64 sessionId, qint64 requestId)
{
    return db.transaction([&] {
        const ChatMessage stored = MessageRows::insert(db, answer, sessionId);
        // A later answer to the same request (a second window that found it open and answered it as
        // interrupted, say) takes the link: the newest answer is the one sent again.
        linkAnswer(db, requestId, *stored.id());
        LineageRows::recordAnswer(db, requestId, *stored.id());
        return stored.withRequestId(requestId);
    });
}

std::optional<GenerationRequest> loadForAnswer(SqliteDatabase &db, qint64 messageId)
{
    SqlStatement query(db.handle(), requestQuery("WHERE answer_message_id = ? ORDER BY id DESC LIMIT 1"));
    query.bind(1, messageId);
    if (!query.step())
        return std::nullopt;
    GenerationRequest request = readRequest(query);
    request.parents = LineageRows::requestParents(db, *request.id);
    return request;
}

void markStarted(SqliteDatabase &db, qint64 requestId)
{
    SqlStatement update(db.handle(), "UPDATE generation_requests SET queued = NULL WHERE id = ?");
    update.bind(1, requestId).run();
}

QList<GenerationRequest> loadQueued(SqliteDatabase &db)
{
    QList<GenerationRequest> queued;
    QList<qint64> damaged;
    {
        SqlStatement query(db.handle(),
                           requestQuery("WHERE queued = 1 AND answer_message_id IS NULL ORDER BY id"));
        while (query.step()) {
            try {
                queued.append(readRequest(query));
            } catch (const DamagedRequest &) {
                damaged.append(query.integer(0));
            }
        }
    }
    for (GenerationRequest &request : queued)
        request.parents = LineageRows::requestParents(db, *request.id);
    if (!damaged.isEmpty()) {
        // Nothing can send them again: they end as interrupted requests do (and would at the next start, were
        // this cut off between the two steps).
        db.transaction([&] {
            for (const qint64 id : std::as_const(damaged))
                markStarted(db, id);
        });
        answerInterrupted(db);
    }
    return queued;
}

void answerInterrupted(SqliteDatabase &db)
{
    db.transaction([&] {
        // A request whose session is gone has no timeline to answer in.
        db.exec("DELETE FROM generation_requests WHERE answer_message_id IS NULL "
                "AND session_id NOT IN (SELECT id FROM sessions)");
        struct Open
        {
            qint64 id;
            qint64 sessionId;
            std::optional<ImageGenerationOptions> options;
            std::optional<Timestamp> startedAt;
        };
        QList<Open> open;
        {
            SqlStatement query(db.handle(), "SELECT id, session_id, options_json, started_at "
                                            "FROM generation_requests WHERE answer_message_id IS NULL "
                                            "AND queued IS NULL ORDER BY id");
            while (query.step()) {
                open.append({query.integer(0), query.integer(1),
                             StoredJson::decodeGenerationOptions(query.optionalUtf8(2)),
                             Timestamp::parse(query.text(3))});
            }
        }
        for (const Open &request : open) {
            // Dated when the request started, so it stands right after what it answers. A damaged row still
            // gets its answer: only the time and the options are read, and both have a fallback.
            const ChatMessage answer({.text = kInterruptedText,
                                      .role = Role::bot,
                                      .createdAt = request.startedAt.value_or(Timestamp::now()),
                                      .generationOptions = request.options,
                                      .deliveryState = MessageDeliveryState::interrupted});
            linkAnswer(db, request.id, *MessageRows::insert(db, answer, request.sessionId).id());
        }
    });
}

} // namespace RequestRows
