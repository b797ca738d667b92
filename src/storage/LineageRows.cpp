/*
 * Brings references to images into one stored form and keeps which images were made from which.
 * Parents are first kept against a request; once its answer is stored, recordAnswer() copies them
 * to each of the answer's images as image_lineage rows, which parents() and children() read in the
 * two directions. Both readers, like recordRequestParents(), pass what they are given through
 * resolve() first, so an image named by message and place still finds the rows kept under its id.
 */
#include "LineageRows.h"

#include "ChatMessage.h"
#include "GenerationRequest.h"
#include "SqliteDatabase.h"
#include "StoredJson.h"

namespace LineageRows {

namespace {

/// The place of the image r.image_id among the images of its message (an SQL expression).
const QString kPlaceInMessage = QStringLiteral("(SELECT count(*) FROM generated_image_rows x WHERE "
                                               "x.message_id = r.message_id AND x.image_id < r.image_id)");

/// The generated images of a message in the order they were written.
QList<qint64> imageIdsOf(SqliteDatabase &db, qint64 messageId)
{
    // Ascending image_id is also the order kPlaceInMessage counts in, so a position in this list
    // equals the place that expression gives.
    SqlStatement query(db.handle(),
                       "SELECT image_id FROM generated_image_rows WHERE message_id = ? ORDER BY image_id");
    query.bind(1, messageId);
    QList<qint64> ids;
    while (query.step())
        ids.append(query.integer(0));
    return ids;
}

} // namespace

StoredImageRef resolve(SqliteDatabase &db, const StoredImageRef &image)
{
    // An id decides alone: a message and place given with it are read afresh, since the place
    // shifts when an earlier image is deleted. With images 4, 7 and 9 in a message, 9 has place 2;
    // once 4 is gone it has place 1.
    if (image.generatedImageId) {
        SqlStatement query(db.handle(), QStringLiteral("SELECT r.message_id, %1 FROM generated_image_rows r "
                                                       "WHERE r.image_id = ?")
                                            .arg(kPlaceInMessage));
        query.bind(1, *image.generatedImageId);
        if (!query.step())
            return StoredImageRef::generated(*image.generatedImageId);
        return {image.generatedImageId, query.integer(0), int(query.integer(1))};
    }
    if (!image.messageId)
        return image;
    // The role decides what the index counts. In a user's message it is a place among the attached
    // references, which have no id, so such a reference stays as given, as does one whose message
    // is not found.
    SqlStatement role(db.handle(), "SELECT role FROM messages WHERE id = ?");
    role.bind(1, *image.messageId);
    if (!role.step() || parseRole(role.text(0)) == Role::user)
        return image;
    // The reverse of kPlaceInMessage: index 1 in a message with images 4, 7 and 9 gives id 7. An
    // index past the last image finds no row.
    SqlStatement nth(db.handle(), "SELECT image_id FROM generated_image_rows WHERE message_id = ? "
                                  "ORDER BY image_id LIMIT 1 OFFSET ?");
    nth.bind(1, *image.messageId).bind(2, qint64(image.index));
    if (!nth.step())
        return image;
    return {nth.integer(0), image.messageId, image.index};
}

QList<ImageParent> recordRequestParents(SqliteDatabase &db, qint64 requestId,
                                        const QList<ImageParent> &parents)
{
    SqlStatement insert(db.handle(),
                        "INSERT INTO generation_request_parents (request_id, position, relation, "
                        "parent_image_id, parent_message_id, parent_reference_index) "
                        "VALUES (?, ?, ?, ?, ?, ?)");
    QList<ImageParent> kept;
    for (const ImageParent &parent : parents) {
        const StoredImageRef image = resolve(db, parent.image);
        kept.append({parent.relation,
                     image.generatedImageId ? StoredImageRef::generated(*image.generatedImageId) : image});
        // One prepared statement serves all parents; SQLite refuses new bindings on a statement
        // that has run until it is reset.
        insert.reset();
        // The parent is already in `kept`, so positions count from 1, and requestParents() and
        // recordAnswer() sort by them.
        insert.bind(1, requestId).bind(2, qint64(kept.size())).bind(3, imageRelationName(parent.relation));
        insert.bind(4, image.generatedImageId);
        // A row holds either an image id or a message with an index, and readers tell the two
        // apart by whether parent_image_id is NULL. Both branches set parameters 5 and 6, so
        // nothing of the previous parent carries over.
        if (image.generatedImageId)
            insert.bindNull(5).bindNull(6);
        else
            insert.bind(5, image.messageId).bind(6, qint64(image.index));
        insert.run();
    }
    return kept;
}

QList<ImageParent> requestParents(SqliteDatabase &db, qint64 requestId)
{
    SqlStatement query(db.handle(),
                       "SELECT relation, parent_image_id, parent_message_id, parent_reference_index "
                       "FROM generation_request_parents WHERE request_id = ? ORDER BY position");
    query.bind(1, requestId);
    QList<ImageParent> parents;
    while (query.step()) {
        // A row whose relation name is not recognised is left out instead of failing the whole
        // list; parents() and children() do the same.
        const auto relation = parseImageRelation(query.text(0));
        if (!relation)
            continue;
        parents.append({*relation, query.isNull(1)
                                       ? StoredImageRef::inMessage(query.integer(2), int(query.integer(3)))
                                       : StoredImageRef::generated(query.integer(1))});
    }
    return parents;
}

void recordAnswer(SqliteDatabase &db, qint64 requestId, qint64 messageId)
{
    SqlStatement route(db.handle(), "SELECT route FROM generation_requests WHERE id = ?");
    route.bind(1, requestId);
    // An answer to an unknown request simply gets no lineage.
    if (!route.step())
        return;
    const bool masked = parseRoute(route.text(0)) == GenerationRequest::Route::inpaint;
    // A parent deleted while the request ran is recorded as gone at once.
    SqlStatement fromParents(
        db.handle(),
        "INSERT INTO image_lineage (child_image_id, relation, parent_image_id, parent_message_id, "
        "parent_reference_index, request_id, parent_gone) SELECT ?1, p.relation, p.parent_image_id, "
        "p.parent_message_id, p.parent_reference_index, p.request_id, "
        "CASE WHEN p.parent_image_id IS NOT NULL THEN NOT EXISTS "
        "(SELECT 1 FROM generated_image_rows WHERE image_id = p.parent_image_id) "
        "ELSE NOT EXISTS (SELECT 1 FROM messages WHERE id = p.parent_message_id) END "
        "FROM generation_request_parents p WHERE p.request_id = ?2 ORDER BY p.position");
    // A mask row names no parent image or message. Its request_id is the way back to the mask,
    // which parents() reads from the request.
    SqlStatement mask(db.handle(), "INSERT INTO image_lineage (child_image_id, relation, request_id) "
                                   "VALUES (?, 'mask', ?)");
    for (const qint64 image : imageIdsOf(db, messageId)) {
        // Every image gets its own copy of the request's parents: two images and three parents
        // make six rows, and two mask rows more for an inpaint.
        fromParents.reset();
        fromParents.bind(1, image).bind(2, requestId).run();
        if (masked) {
            mask.reset();
            mask.bind(1, image).bind(2, requestId).run();
        }
    }
}

QList<ImageLink> parents(SqliteDatabase &db, const StoredImageRef &image)
{
    const StoredImageRef child = resolve(db, image);
    if (!child.generatedImageId)
        return {};
    // LEFT JOINs keep a link whose parent image, message or request no longer exists, so it can
    // still be listed as gone. The request is joined for mask rows only, which leaves
    // mask_image_json NULL for every other relation.
    SqlStatement query(
        db.handle(),
        QStringLiteral("SELECT l.relation, l.parent_image_id, l.parent_message_id, "
                       "l.parent_reference_index, l.parent_gone, r.session_id, r.message_id, %1, "
                       "m.session_id, m.local_images_json, q.mask_image_json FROM image_lineage l "
                       "LEFT JOIN generated_image_rows r ON r.image_id = l.parent_image_id "
                       "LEFT JOIN messages m ON m.id = l.parent_message_id "
                       "LEFT JOIN generation_requests q ON q.id = l.request_id "
                       "AND l.relation = 'mask' WHERE l.child_image_id = ? ORDER BY l.id")
            .arg(kPlaceInMessage));
    query.bind(1, *child.generatedImageId);
    QList<ImageLink> links;
    while (query.step()) {
        const auto relation = parseImageRelation(query.text(0));
        if (!relation)
            continue;
        ImageLink link{.relation = *relation, .gone = query.integer(4) != 0};
        if (const auto parentImage = query.optionalInteger(1)) {
            link.image = StoredImageRef::generated(*parentImage);
            // Without a row for the parent image there is no message either, and the link keeps
            // the bare id.
            if (const auto message = query.optionalInteger(6)) {
                link.image = StoredImageRef{parentImage, message, int(query.integer(7))};
                link.sessionId = query.optionalInteger(5);
                link.messageId = message;
            }
        } else if (const auto parentMessage = query.optionalInteger(2)) {
            const int index = int(query.integer(3));
            link.image = StoredImageRef::inMessage(*parentMessage, index);
            const auto references = StoredJson::decodeLocalImages(query.optionalUtf8(9));
            // The index was stored when the link was made, so it is checked against the list the
            // message holds now. Index 2 with two attachments leaves sessionId unset, and the link
            // ends up gone below.
            if (!query.isNull(8) && index >= 0 && index < references.size()) {
                link.sessionId = query.integer(8);
                link.messageId = parentMessage;
                link.attachment = references[index];
            }
        } else if (!query.isNull(10)) {
            link.attachment = StoredJson::decodeImageExactly(query.utf8View(10));
        }
        // A parent that cannot be shown any more counts as gone, however it went; it keeps the id it had.
        link.gone = link.gone || (link.relation == ImageRelation::mask ? !link.attachment : !link.sessionId);
        // A gone link carries no session to open and no picture to show, even if some were filled
        // in above. A reference by message and index keeps both numbers.
        if (link.gone) {
            if (link.image && link.image->generatedImageId)
                link.image = StoredImageRef::generated(*link.image->generatedImageId);
            link.sessionId.reset();
            link.messageId.reset();
            link.attachment.reset();
        }
        links.append(std::move(link));
    }
    return links;
}

QList<ImageLink> children(SqliteDatabase &db, const StoredImageRef &image)
{
    const StoredImageRef parent = resolve(db, image);
    const bool generated = parent.generatedImageId.has_value();
    if (!generated && !parent.messageId)
        return {};
    // The inner JOIN drops children whose own row was deleted, and %2 selects by the columns in
    // which this form of parent is stored. Mask rows never match, as they name no parent.
    SqlStatement query(db.handle(),
                       QStringLiteral("SELECT l.relation, l.child_image_id, r.session_id, r.message_id, %1 "
                                      "FROM image_lineage l JOIN generated_image_rows r "
                                      "ON r.image_id = l.child_image_id WHERE l.parent_gone = 0 AND %2 "
                                      "ORDER BY l.child_image_id")
                           .arg(kPlaceInMessage, generated
                                                     ? QStringLiteral("l.parent_image_id = ?")
                                                     : QStringLiteral("l.parent_message_id = ? "
                                                                      "AND l.parent_reference_index = ?")));
    // The two conditions differ in their number of placeholders, so the bindings must follow the
    // same choice.
    if (generated)
        query.bind(1, *parent.generatedImageId);
    else
        query.bind(1, *parent.messageId).bind(2, qint64(parent.index));
    QList<ImageLink> links;
    while (query.step()) {
        const auto relation = parseImageRelation(query.text(0));
        if (!relation)
            continue;
        links.append({.relation = *relation,
                      .image = StoredImageRef{query.integer(1), query.integer(3), int(query.integer(4))},
                      .sessionId = query.integer(2),
                      .messageId = query.integer(3)});
    }
    return links;
}

QString familySql()
{
    // UNION, unlike UNION ALL, drops ids already found, so the recursion ends even where paths
    // meet or form a circle. The two walks start apart and do not mix, so siblings stay out: if 5
    // led to 6 and 7, the family of 6 is 5 and 6.
    return QStringLiteral(
        "WITH RECURSIVE ancestors(id) AS (SELECT ? UNION SELECT l.parent_image_id FROM image_lineage l "
        "JOIN ancestors a ON l.child_image_id = a.id WHERE l.parent_image_id IS NOT NULL AND l.parent_gone = "
        "0), "
        "descendants(id) AS (SELECT ? UNION SELECT l.child_image_id FROM image_lineage l "
        "JOIN descendants d ON l.parent_image_id = d.id WHERE l.parent_gone = 0) "
        "SELECT id FROM ancestors UNION SELECT id FROM descendants");
}

} // namespace LineageRows
