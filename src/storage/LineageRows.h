#pragma once

#include "ImageLineage.h"

#include <QList>

class SqliteDatabase;

/// Rows of image_lineage: the parents of each generated image.
namespace LineageRows {

/// `image` as the store keeps it: an answer's image by its id, with its message and place filled in; a user's
/// reference by its message and place. An answer's image that is not there is returned as given.
StoredImageRef resolve(SqliteDatabase &db, const StoredImageRef &image);

/// Keeps `parents` as the parents of the request `requestId`, each as resolve() gives it with an answer's
/// image by its id alone (its place may shift when an image before it is deleted); returns them as kept.
QList<ImageParent> recordRequestParents(SqliteDatabase &db, qint64 requestId,
                                        const QList<ImageParent> &parents);
/// The parents of the request `requestId` as kept.
QList<ImageParent> requestParents(SqliteDatabase &db, qint64 requestId);

/// Gives each image of the answer `messageId` the parents of the request `requestId` (and an inpaint's
/// images its mask). Runs inside the caller's transaction.
void recordAnswer(SqliteDatabase &db, qint64 requestId, qint64 messageId);

/// The parents of `image`, in the order they were recorded (a user's reference image has none).
QList<ImageLink> parents(SqliteDatabase &db, const StoredImageRef &image);
/// The generated images made from `image`, oldest first.
QList<ImageLink> children(SqliteDatabase &db, const StoredImageRef &image);

/// The SQL of the ids of the generated images of one family: the image bound to its two placeholders, its
/// ancestors and its descendants, through the links whose parent is still there.
QString familySql();

} // namespace LineageRows
