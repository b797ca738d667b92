#include "Schema.h"

#include "AppStateRows.h"
#include "SqliteDatabase.h"

#include <sqlite3.h>

#include <algorithm>

namespace Schema {

namespace {

/// A file whose schema version is above kVersion: a newer release wrote it, and this build leaves it alone.
class NewerFile : public ExternalFailure
{
public:
    explicit NewerFile(int version)
        : ExternalFailure(
              QStringLiteral(
                  "本地数据文件由更新版本的 Velora 写入（数据格式版本 %1），这个版本只能打开数据格式版本 "
                  "%2 及更早的文件，因此没有打开它。文件保持原样，没有做任何更改；请用更新版本的 "
                  "Velora 打开。")
                  .arg(version)
                  .arg(kVersion))
    {}
};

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
constexpr auto kAppStateColumns = "(key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)";

constexpr const char *kIndexes[][2] = {
    {"idx_messages_session_created", "ON messages(session_id, created_at)"},
    {"idx_generated_images_created", "ON generated_images(created_at DESC)"},
    {"idx_session_switch_logs_session", "ON session_switch_logs(session_id)"},
};

/// Whether the file has the table `name`. The lookup is finished before the caller goes on: a statement left
/// open over the schema would make a later DROP in the same connection fail with "table is locked".
bool hasTable(SqliteDatabase &db, const char *name)
{
    SqlStatement exists(db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    exists.bind(1, QString::fromLatin1(name));
    return exists.step();
}

/// Indexes of generated_images that earlier builds of this release made. Each build of one reads every row's
/// megabytes of Base64 to reach the columns stored after it, so their work moved to generated_image_rows.
constexpr const char *kRetiredIndexes[] = {"idx_generated_images_message", "idx_generated_images_history"};

/// The small columns of every generated image with its message's text, kept in step with generated_images
/// and messages by triggers. A timeline page, a history page and a search read this table in the order they
/// need and reach generated_images by key only for the rows they show; nothing walks past a row's Base64
/// except the one pass of readMissingImageNames() in a file that lacked the table.
void ensureImageRowsTable(SqliteDatabase &db)
{
    const bool fill = !hasTable(db, "generated_image_rows");
    // The words table of earlier builds, which this one replaces, with its triggers.
    for (const char *trigger : {"generated_image_search_insert", "generated_image_search_update",
                                "generated_image_search_delete", "generated_image_search_retext"})
        db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    db.exec("DROP TABLE IF EXISTS generated_image_search");
    for (const char *index : kRetiredIndexes)
        db.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index)));

    db.exec("CREATE TABLE IF NOT EXISTS generated_image_rows (image_id INTEGER PRIMARY KEY, "
            "session_id INTEGER NOT NULL, message_id INTEGER NOT NULL, image_url TEXT, "
            "has_bytes INTEGER NOT NULL, file_name TEXT, mime_type TEXT, created_at TEXT NOT NULL, "
            "message_text TEXT NOT NULL)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_generated_image_rows_order "
            "ON generated_image_rows(created_at DESC, image_id DESC, message_text)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_generated_image_rows_message "
            "ON generated_image_rows(message_id, created_at)");
    // One statement writes a row from generated_images and its message's text; NEW is the inserted or
    // updated row, typeof() needs only its header.
    const QString copyRow = QStringLiteral(
        "INSERT OR REPLACE INTO generated_image_rows VALUES (NEW.id, NEW.session_id, NEW.message_id, "
        "NEW.image_url, typeof(NEW.image_bytes_base64) <> 'null', NEW.file_name, NEW.mime_type, "
        "NEW.created_at, "
        "COALESCE((SELECT text FROM messages WHERE id = NEW.message_id), '')); END");
    db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS generated_image_rows_insert "
                           "AFTER INSERT ON generated_images BEGIN ") +
            copyRow);
    db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS generated_image_rows_update "
                           "AFTER UPDATE ON generated_images BEGIN DELETE FROM generated_image_rows "
                           "WHERE image_id = OLD.id AND OLD.id <> NEW.id; ") +
            copyRow);
    db.exec("CREATE TRIGGER IF NOT EXISTS generated_image_rows_delete AFTER DELETE ON generated_images BEGIN "
            "DELETE FROM generated_image_rows WHERE image_id = OLD.id; END");
    db.exec("CREATE TRIGGER IF NOT EXISTS generated_image_rows_retext AFTER UPDATE OF text ON messages BEGIN "
            "UPDATE generated_image_rows SET message_text = COALESCE(NEW.text, '') "
            "WHERE message_id = NEW.id; END");
    if (!fill)
        return;
    // Everything but the name and type comes from the created_at index and the part of each row stored before
    // its Base64 text; those two, stored after it, are left for readMissingImageNames().
    db.exec("INSERT INTO generated_image_rows SELECT gi.id, gi.session_id, gi.message_id, gi.image_url, "
            "typeof(gi.image_bytes_base64) <> 'null', NULL, NULL, gi.created_at, COALESCE(m.text, '') "
            "FROM generated_images gi INDEXED BY idx_generated_images_created "
            "LEFT JOIN messages m ON m.id = gi.message_id");
}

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
/// A file that lacks it fills it from the image rows table, never from the images themselves.
void ensureImagePromptTable(SqliteDatabase &db)
{
    const bool fill = !hasTable(db, "generated_image_prompts");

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
        db.exec(QStringLiteral("INSERT INTO generated_image_prompts SELECT gi.image_id, gi.created_at, %1 "
                               "FROM generated_image_rows gi")
                    .arg(answeredPromptOf("gi.message_id")));
    }
}

/// Message counts per session, kept in step with messages by triggers: the session list reads 200 small rows
/// instead of counting every message of the file at each start.
void ensureMessageCountTable(SqliteDatabase &db)
{
    const bool fill = !hasTable(db, "session_message_counts");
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

/// What each generation or edit asked for, kept to send it again (see RequestRows); a row without an answer
/// is a request in flight, or one the application was closed during. Like the usage rows, triggers take the
/// rows away with the messages they belong to and with their session (an edit's open row has no message), and
/// keep their session in step when a message moves.
void ensureRequestTable(SqliteDatabase &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS generation_requests (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "session_id INTEGER NOT NULL, user_message_id INTEGER, route TEXT NOT NULL, "
            "prompt TEXT NOT NULL, options_json TEXT, reference_images_json TEXT, source_image_json TEXT, "
            "mask_image_json TEXT, started_at TEXT NOT NULL, answer_message_id INTEGER, "
            "FOREIGN KEY(session_id) REFERENCES sessions(id) ON DELETE CASCADE)");
    // How many references a generation sent, kept or not; files of earlier builds lack it.
    ensureColumnExists(db, "generation_requests", "reference_count", "INTEGER");
    // 1 while the request waits in the queue for its turn; files of earlier builds lack it.
    ensureColumnExists(db, "generation_requests", "queued", "INTEGER");
    db.exec("CREATE INDEX IF NOT EXISTS idx_generation_requests_answer "
            "ON generation_requests(answer_message_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_generation_requests_user_message "
            "ON generation_requests(user_message_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_generation_requests_session ON generation_requests(session_id)");
    db.exec("CREATE TRIGGER IF NOT EXISTS generation_requests_delete AFTER DELETE ON messages BEGIN "
            "DELETE FROM generation_requests WHERE answer_message_id = OLD.id OR user_message_id = OLD.id; "
            "END");
    db.exec("CREATE TRIGGER IF NOT EXISTS generation_requests_move AFTER UPDATE OF session_id ON messages "
            "BEGIN UPDATE generation_requests SET session_id = NEW.session_id "
            "WHERE answer_message_id = NEW.id OR user_message_id = NEW.id; END");
    db.exec("CREATE TRIGGER IF NOT EXISTS generation_requests_session AFTER DELETE ON sessions BEGIN "
            "DELETE FROM generation_requests WHERE session_id = OLD.id; END");
    // The stored images each request was made from, in order; an image's id is followed when its answer's
    // images are written anew (see LineageRows).
    db.exec("CREATE TABLE IF NOT EXISTS generation_request_parents (request_id INTEGER NOT NULL, "
            "position INTEGER NOT NULL, relation TEXT NOT NULL, parent_image_id INTEGER, "
            "parent_message_id INTEGER, parent_reference_index INTEGER, PRIMARY KEY(request_id, position))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_generation_request_parents_image "
            "ON generation_request_parents(parent_image_id)");
    db.exec(
        "CREATE TRIGGER IF NOT EXISTS generation_request_parents_delete AFTER DELETE ON generation_requests "
        "BEGIN DELETE FROM generation_request_parents WHERE request_id = OLD.id; END");
}

/// Where each generated image came from: one row per parent, written with the answer (see LineageRows). A
/// parent is a generated image, a user message's reference image, or (for an inpaint) the mask kept with the
/// request. Triggers follow deletes from every path: a deleted image takes its own rows along and leaves its
/// children's rows marked as gone, and so does a deleted user message for the references it held.
void ensureLineageTable(SqliteDatabase &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS image_lineage (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "child_image_id INTEGER NOT NULL, relation TEXT NOT NULL, parent_image_id INTEGER, "
            "parent_message_id INTEGER, parent_reference_index INTEGER, request_id INTEGER, "
            "parent_gone INTEGER NOT NULL DEFAULT 0)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_image_lineage_child ON image_lineage(child_image_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_image_lineage_parent ON image_lineage(parent_image_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_image_lineage_parent_message "
            "ON image_lineage(parent_message_id, parent_reference_index)");
    db.exec("CREATE TRIGGER IF NOT EXISTS image_lineage_image_delete AFTER DELETE ON generated_images BEGIN "
            "DELETE FROM image_lineage WHERE child_image_id = OLD.id; "
            "UPDATE image_lineage SET parent_gone = 1 WHERE parent_image_id = OLD.id; END");
    db.exec("CREATE TRIGGER IF NOT EXISTS image_lineage_message_delete AFTER DELETE ON messages BEGIN "
            "UPDATE image_lineage SET parent_gone = 1 WHERE parent_message_id = OLD.id; END");
}

/// A small copy of each generated image, made the first time the image is shown small (see ImageCache): a
/// tile, a card or a strip decodes a few hundred kilobytes instead of the whole picture. A trigger takes the
/// copy away with its image on every path that deletes images, earlier releases' included; an image without
/// one gets it when next shown.
void ensureThumbnailTable(SqliteDatabase &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS generated_image_thumbnails (image_id INTEGER PRIMARY KEY, "
            "thumbnail BLOB NOT NULL)");
    db.exec("CREATE TRIGGER IF NOT EXISTS generated_image_thumbnails_delete AFTER DELETE ON generated_images "
            "BEGIN DELETE FROM generated_image_thumbnails WHERE image_id = OLD.id; END");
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

/// A file from a build that declared app_state.key without NOT NULL gets the table as declared now. SQLite
/// cannot add the constraint to a column, so the few rows move to a new table; a row without a key was never
/// readable (every read asks for its key) and stays behind. Earlier releases read the new table as before.
void ensureAppStateKeyNotNull(SqliteDatabase &db)
{
    {
        SqlStatement key(db.handle(),
                         "SELECT \"notnull\" FROM pragma_table_info('app_state') WHERE name = 'key'");
        if (!key.step() || key.integer(0) != 0)
            return;
    }
    createTable(db, "CREATE TABLE", "app_state_rebuilt", kAppStateColumns);
    db.exec(
        "INSERT INTO app_state_rebuilt (key, value) SELECT key, value FROM app_state WHERE key IS NOT NULL");
    db.exec("DROP TABLE app_state");
    db.exec("ALTER TABLE app_state_rebuilt RENAME TO app_state");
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
    // Setting the version back would let this build rewrite what a newer one made of the file; nothing has
    // been written yet.
    if (version > kVersion)
        throw NewerFile(version);
    db.transaction(
        [&] {
            if (version == 0)
                createSchema(db);
            else
                upgradeSchema(db, version);
            db.setUserVersion(kVersion);
        },
        "BEGIN EXCLUSIVE");
}

void ensureCompatibility(SqliteDatabase &db)
{
    db.transaction([&] {
        createTables(db, "CREATE TABLE IF NOT EXISTS", kGeneratedImagesColumnsWithDefaults);
        ensureAppStateKeyNotNull(db);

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
        ensureImageRowsTable(db);
        ensureImagePromptTable(db);
        ensureMessageCountTable(db);
        ensureMessageUsageTable(db);
        ensureRequestTable(db);
        ensureLineageTable(db);
        ensureThumbnailTable(db);
    });
}

qint64 incompleteImageRows(SqliteDatabase &db)
{
    SqlStatement count(db.handle(), "SELECT count(*) FROM generated_image_rows WHERE file_name IS NULL");
    return count.step() ? count.integer(0) : 0;
}

QList<ImageName> readMissingImageNames(SqliteDatabase &db, qint64 after, int count)
{
    // Both columns of an image come from one read of its row, so its Base64 text is passed over once.
    SqlStatement query(db.handle(),
                       "SELECT gi.id, gi.file_name, gi.mime_type FROM generated_image_rows r "
                       "JOIN generated_images gi ON gi.id = r.image_id "
                       "WHERE r.image_id > ? AND r.file_name IS NULL ORDER BY r.image_id LIMIT ?");
    query.bind(1, after).bind(2, count);
    QList<ImageName> names;
    while (query.step()) {
        names.append({query.integer(0), query.optionalText(1).value_or(QStringLiteral("generated.png")),
                      query.optionalText(2).value_or(QStringLiteral("image/png"))});
    }
    return names;
}

void completeImageRows(SqliteDatabase &db, const QList<ImageName> &names)
{
    db.transaction([&] {
        SqlStatement update(db.handle(), "UPDATE generated_image_rows SET file_name = ?, mime_type = ? "
                                         "WHERE image_id = ? AND file_name IS NULL");
        for (const ImageName &name : names) {
            update.reset();
            update.bind(1, name.fileName).bind(2, name.mimeType).bind(3, name.id).run();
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
