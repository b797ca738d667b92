#pragma once

#include <QList>
#include <QString>

class SqliteDatabase;

/// Creation and evolution of the database schema.
namespace Schema {

constexpr int kVersion = 5;

/// Brings a freshly opened file to the current version in one exclusive transaction; refuses a file of a
/// newer version before writing anything.
void createOrUpgrade(SqliteDatabase &db);
/// Adds whatever tables, columns and indexes of the current schema are missing; runs on every start. It never
/// reads the images of a file from an earlier release: what it cannot take without them is left for
/// readMissingImageNames() and completeImageRows().
void ensureCompatibility(SqliteDatabase &db);

/// Rows of generated_image_rows still without their file name and type.
qint64 incompleteImageRows(SqliteDatabase &db);
/// The name and type of one image, as generated_images holds them.
struct ImageName
{
    qint64 id = 0;
    QString fileName;
    QString mimeType;
};
/// The names and types of up to `count` images after `after` (by id) whose rows in generated_image_rows lack
/// them, reading each image once; only reads, so it commits nothing.
QList<ImageName> readMissingImageNames(SqliteDatabase &db, qint64 after, int count);
/// Writes `names` into generated_image_rows in one transaction.
void completeImageRows(SqliteDatabase &db, const QList<ImageName> &names);
/// Adds `column` to `table` unless PRAGMA table_info already lists it.
void ensureColumnExists(SqliteDatabase &db, const char *table, const char *column, const char *definition);
/// Empties the legacy session_switch_logs table once per database.
void cleanupLegacySessionSwitchLogsIfNeeded(SqliteDatabase &db);

} // namespace Schema
