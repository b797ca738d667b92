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
    // A timeline page finds its images by message; created_at sorts them without reading the rows.
    {"idx_generated_images_message", "ON generated_images(message_id, created_at)"},
    // The history in its order with every small column: a page never reads a row's megabytes of Base64, nor
    // walks past them to the columns stored after it.
    {"idx_generated_images_history", "ON generated_images(created_at DESC, id DESC, session_id, message_id, "
                                     "image_url, file_name, mime_type)"},
    {"idx_session_switch_logs_session", "ON session_switch_logs(session_id)"},
};

/// The prompt an answer replied to, for the answer message `id` (an SQL expression): the text of the message
/// just before it in its session when that is the user's. A generation's answer follows the user message it
/// answers; an edit stores no user message, so its answer follows another answer and gets no prompt here.
QString answeredPromptOf(const char *messageId)
{
    return QStringLiteral("COALESCE((SELECT CASE WHEN p.role = 'user' THEN p.text END "
                          "FROM messages a JOIN messages p ON p.session_id = a.session_id "
                          "AND p.created_at <= a.created_at AND (p.created_at < a.created_at OR p.id < a.id) "
                          "WHERE a.id = %1 ORDER BY p.created_at DESC, p.id DESC LIMIT 1), '')")
        .arg(QLatin1String(messageId));
}

/// The prompt that produced each image, beside the image's place in the history order: the history shows it
/// on the cards and searches it in one small table. Triggers keep it in step with generated_images for every
/// writer (earlier releases included); a new image starts with the prompt its answer replied to, and the
/// store then writes the prompt it was given, which is how an edit's prompt (held by no message) is kept.
/// Replaces the table of answer texts that the search read before.
void ensureImagePromptTable(SqliteDatabase &db)
{
    SqlStatement exists(
        db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'generated_image_prompts'");
    const bool fill = !exists.step();
    for (const char *trigger : {"generated_image_search_insert", "generated_image_search_update",
                                "generated_image_search_delete", "generated_image_search_retext"})
        db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    db.exec("DROP TABLE IF EXISTS generated_image_search");

    db.exec("CREATE TABLE IF NOT EXISTS generated_image_prompts (image_id INTEGER PRIMARY KEY, "
            "created_at TEXT NOT NULL, prompt TEXT NOT NULL)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_generated_image_prompts_order "
            "ON generated_image_prompts(created_at DESC, image_id DESC, prompt)");
    db.exec(
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS generated_image_prompts_insert "
                       "AFTER INSERT ON generated_images BEGIN "
                       "INSERT OR REPLACE INTO generated_image_prompts VALUES (NEW.id, NEW.created_at, %1); "
                       "END")
            .arg(answeredPromptOf("NEW.message_id")));
    db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS generated_image_prompts_update "
                           "AFTER UPDATE OF created_at, message_id ON generated_images BEGIN "
                           "UPDATE generated_image_prompts SET created_at = NEW.created_at, "
                           "prompt = CASE WHEN NEW.message_id = OLD.message_id THEN prompt ELSE %1 END "
                           "WHERE image_id = NEW.id; END")
                .arg(answeredPromptOf("NEW.message_id")));
    db.exec("CREATE TRIGGER IF NOT EXISTS generated_image_prompts_delete AFTER DELETE ON generated_images "
            "BEGIN DELETE FROM generated_image_prompts WHERE image_id = OLD.id; END");
    if (fill) {
        db.exec(QStringLiteral("INSERT INTO generated_image_prompts SELECT gi.id, gi.created_at, %1 "
                               "FROM generated_images gi")
                    .arg(answeredPromptOf("gi.message_id")));
    }
}

/// Message counts per session, kept in step with messages by triggers: the session list reads 200 small rows
/// instead of counting every message of the file at each start.
void ensureMessageCountTable(SqliteDatabase &db)
{
    SqlStatement exists(
        db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'session_message_counts'");
    const bool fill = !exists.step();
    db.exec("CREATE TABLE IF NOT EXISTS session_message_counts (session_id INTEGER PRIMARY KEY, "
            "message_count INTEGER NOT NULL)");
    db.exec("CREATE TRIGGER IF NOT EXISTS session_message_counts_insert AFTER INSERT ON messages BEGIN "
            "INSERT INTO session_message_counts VALUES (NEW.session_id, 1) ON CONFLICT(session_id) "
            "DO UPDATE SET message_count = message_count + 1; END");
    db.exec("CREATE TRIGGER IF NOT EXISTS session_message_counts_delete AFTER DELETE ON messages BEGIN "
            "UPDATE session_message_counts SET message_count = message_count - 1 "
            "WHERE session_id = OLD.session_id; END");
    db.exec("CREATE TRIGGER IF NOT EXISTS session_message_counts_move AFTER UPDATE OF session_id ON messages "
            "BEGIN "
            "UPDATE session_message_counts SET message_count = message_count - 1 "
            "WHERE session_id = OLD.session_id; "
            "INSERT INTO session_message_counts VALUES (NEW.session_id, 1) ON CONFLICT(session_id) "
            "DO UPDATE SET message_count = message_count + 1; END");
    if (fill) {
        db.exec("INSERT INTO session_message_counts "
                "SELECT session_id, COUNT(*) FROM messages WHERE session_id IS NOT NULL GROUP BY session_id");
    }
}

/// The usage each answer reported, one row per bot message that carried one: the object as received, the
/// model it was made with, and its token kinds split out with the message's session, so the session list sums
/// a session's usage from one index without parsing or reading messages. Triggers take a row away with its
/// message and keep its session in step, so every path that deletes messages (earlier releases' included)
/// leaves no row behind; the schema version does not move, files stay readable as they were.
void ensureMessageUsageTable(SqliteDatabase &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS message_usage (message_id INTEGER PRIMARY KEY, "
            "session_id INTEGER NOT NULL, model TEXT NOT NULL, usage_json TEXT NOT NULL, "
            "text_input_tokens INTEGER NOT NULL, image_input_tokens INTEGER NOT NULL, "
            "text_output_tokens INTEGER NOT NULL, image_output_tokens INTEGER NOT NULL, "
            "FOREIGN KEY(message_id) REFERENCES messages(id) ON DELETE CASCADE)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_message_usage_session ON message_usage(session_id, model, "
            "text_input_tokens, image_input_tokens, text_output_tokens, image_output_tokens)");
    db.exec("CREATE TRIGGER IF NOT EXISTS message_usage_delete AFTER DELETE ON messages BEGIN "
            "DELETE FROM message_usage WHERE message_id = OLD.id; END");
    db.exec("CREATE TRIGGER IF NOT EXISTS message_usage_move AFTER UPDATE OF session_id ON messages BEGIN "
            "UPDATE message_usage SET session_id = NEW.session_id WHERE message_id = NEW.id; END");
}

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
        ensureImagePromptTable(db);
        ensureMessageCountTable(db);
        ensureMessageUsageTable(db);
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
