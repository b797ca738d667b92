#include "Schema.h"

#include "AppStateRows.h"
#include "SqliteDatabase.h"

#include <sqlite3.h>

namespace Schema {

namespace {

constexpr auto kSessionsColumns =
    "(id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_activated_at TEXT)";
constexpr auto kMessagesColumns =
    "(id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL, role TEXT NOT NULL, text TEXT NOT "
    "NULL, "
    "created_at TEXT NOT NULL, delivery_state TEXT NOT NULL DEFAULT 'completed', remote_task_id TEXT, "
    "client_request_id TEXT, generation_options_json TEXT, local_images_json TEXT, "
    "FOREIGN KEY(session_id) REFERENCES sessions(id) ON DELETE CASCADE)";
constexpr auto kGeneratedImagesColumnsStrict =
    "(id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL, message_id INTEGER NOT NULL, "
    "image_url TEXT, image_bytes_base64 TEXT, file_name TEXT NOT NULL, mime_type TEXT NOT NULL, "
    "created_at TEXT NOT NULL, FOREIGN KEY(session_id) REFERENCES sessions(id) ON DELETE CASCADE, "
    "FOREIGN KEY(message_id) REFERENCES messages(id) ON DELETE CASCADE)";
constexpr auto kGeneratedImagesColumnsWithDefaults =
    "(id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL, message_id INTEGER NOT NULL, "
    "image_url TEXT, image_bytes_base64 TEXT, file_name TEXT NOT NULL DEFAULT 'generated.png', "
    "mime_type TEXT NOT NULL DEFAULT 'image/png', created_at TEXT NOT NULL, "
    "FOREIGN KEY(session_id) REFERENCES sessions(id) ON DELETE CASCADE, "
    "FOREIGN KEY(message_id) REFERENCES messages(id) ON DELETE CASCADE)";
constexpr auto kSwitchLogsColumns = "(id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL, "
                                    "switched_at TEXT NOT NULL, "
                                    "FOREIGN KEY(session_id) REFERENCES sessions(id) ON DELETE CASCADE)";
constexpr auto kAppStateColumns = "(key TEXT PRIMARY KEY, value TEXT NOT NULL)";

constexpr const char *kIndexes[][2] = {
    {"idx_messages_session_created", "ON messages(session_id, created_at)"},
    {"idx_generated_images_created", "ON generated_images(created_at DESC)"},
    {"idx_session_switch_logs_session", "ON session_switch_logs(session_id)"},
};

void createTable(SqliteDatabase &db, const char *verb, const char *name, const char *columns)
{
    db.exec(QStringLiteral("%1 %2 %3").arg(QLatin1String(verb), QLatin1String(name), QLatin1String(columns)));
}

/// The five tables; `generatedImagesColumns` differs between a new file and the compatibility pass.
void createTables(SqliteDatabase &db, const char *verb, const char *generatedImagesColumns)
{
    createTable(db, verb, "sessions", kSessionsColumns);
    createTable(db, verb, "messages", kMessagesColumns);
    createTable(db, verb, "generated_images", generatedImagesColumns);
    createTable(db, verb, "session_switch_logs", kSwitchLogsColumns);
    createTable(db, verb, "app_state", kAppStateColumns);
}

void createSchema(SqliteDatabase &db)
{
    createTables(db, "CREATE TABLE", kGeneratedImagesColumnsStrict);
    for (const auto &index : kIndexes)
        db.exec(QStringLiteral("CREATE INDEX %1 %2").arg(QLatin1String(index[0]), QLatin1String(index[1])));
}

void upgradeSchema(SqliteDatabase &db, int oldVersion)
{
    if (oldVersion < 2)
        createTable(db, "CREATE TABLE IF NOT EXISTS", "app_state", kAppStateColumns);
    if (oldVersion < 3)
        ensureColumnExists(db, "messages", "delivery_state", "TEXT NOT NULL DEFAULT 'completed'");
    if (oldVersion < 4)
        ensureColumnExists(db, "messages", "remote_task_id", "TEXT");
    if (oldVersion < 5)
        ensureColumnExists(db, "messages", "client_request_id", "TEXT");
}

} // namespace

void createOrUpgrade(SqliteDatabase &db)
{
    const int version = db.userVersion();
    if (version == kVersion)
        return;
    db.transaction(
        [&] {
            if (version == 0)
                createSchema(db);
            else if (version < kVersion)
                upgradeSchema(db, version);
            // A file from a newer release keeps everything it has; only the version is set back.
            db.setUserVersion(kVersion);
        },
        "BEGIN EXCLUSIVE");
}

void ensureCompatibility(SqliteDatabase &db)
{
    db.transaction([&] {
        createTables(db, "CREATE TABLE IF NOT EXISTS", kGeneratedImagesColumnsWithDefaults);

        ensureColumnExists(db, "messages", "delivery_state", "TEXT NOT NULL DEFAULT 'completed'");
        ensureColumnExists(db, "messages", "remote_task_id", "TEXT");
        ensureColumnExists(db, "messages", "client_request_id", "TEXT");
        ensureColumnExists(db, "messages", "generation_options_json", "TEXT");
        ensureColumnExists(db, "messages", "local_images_json", "TEXT");
        ensureColumnExists(db, "generated_images", "image_bytes_base64", "TEXT");
        ensureColumnExists(db, "generated_images", "file_name", "TEXT NOT NULL DEFAULT 'generated.png'");
        ensureColumnExists(db, "generated_images", "mime_type", "TEXT NOT NULL DEFAULT 'image/png'");

        for (const auto &index : kIndexes) {
            db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 %2")
                        .arg(QLatin1String(index[0]), QLatin1String(index[1])));
        }
    });
}

void ensureColumnExists(SqliteDatabase &db, const char *table, const char *column, const char *definition)
{
    SqlStatement info(db.handle(), QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
    while (info.step()) {
        if (info.text(1) == QLatin1String(column))
            return;
    }
    db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                .arg(QLatin1String(table), QLatin1String(column), QLatin1String(definition)));
}

void cleanupLegacySessionSwitchLogsIfNeeded(SqliteDatabase &db)
{
    const QString marker = QStringLiteral("legacy_session_switch_logs_cleaned_v1");
    if (AppStateRows::read(db, marker) == QLatin1String("true"))
        return;
    db.transaction([&] {
        db.exec("DELETE FROM session_switch_logs");
        AppStateRows::write(db, marker, QStringLiteral("true"));
    });
}

} // namespace Schema
