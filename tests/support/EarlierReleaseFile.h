#pragma once

/// The schema of a database file as the earlier release wrote it (version 5): its five tables and three
/// indexes, and nothing this release adds. Tests and benchmarks build such files to open them as a user
/// upgrading would.
inline constexpr const char *kEarlierReleaseSchemaSql =
    "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, created_at TEXT NOT "
    "NULL, updated_at TEXT NOT NULL, last_activated_at TEXT);"
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL, role TEXT NOT "
    "NULL, text TEXT NOT NULL, created_at TEXT NOT NULL, delivery_state TEXT NOT NULL DEFAULT 'completed', "
    "remote_task_id TEXT, client_request_id TEXT, generation_options_json TEXT, local_images_json TEXT, "
    "FOREIGN KEY(session_id) REFERENCES sessions(id) ON DELETE CASCADE);"
    "CREATE TABLE generated_images (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL, "
    "message_id INTEGER NOT NULL, image_url TEXT, image_bytes_base64 TEXT, file_name TEXT NOT NULL, "
    "mime_type TEXT NOT NULL, created_at TEXT NOT NULL, FOREIGN KEY(session_id) REFERENCES sessions(id) ON "
    "DELETE CASCADE, FOREIGN KEY(message_id) REFERENCES messages(id) ON DELETE CASCADE);"
    "CREATE TABLE session_switch_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL, "
    "switched_at TEXT NOT NULL, FOREIGN KEY(session_id) REFERENCES sessions(id) ON DELETE CASCADE);"
    "CREATE TABLE app_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE INDEX idx_messages_session_created ON messages(session_id, created_at);"
    "CREATE INDEX idx_generated_images_created ON generated_images(created_at DESC);"
    "CREATE INDEX idx_session_switch_logs_session ON session_switch_logs(session_id);"
    "INSERT INTO app_state VALUES ('legacy_session_switch_logs_cleaned_v1', 'true');"
    "PRAGMA user_version = 5;";
