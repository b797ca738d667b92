#pragma once

class SqliteDatabase;

/// Creation and evolution of the database schema.
namespace Schema {

constexpr int kVersion = 5;

/// Brings a freshly opened file to the current version in one exclusive transaction.
void createOrUpgrade(SqliteDatabase &db);
/// Adds whatever tables, columns and indexes of the current schema are missing; runs on every start.
void ensureCompatibility(SqliteDatabase &db);
/// Adds `column` to `table` unless PRAGMA table_info already lists it.
void ensureColumnExists(SqliteDatabase &db, const char *table, const char *column, const char *definition);
/// Empties the legacy session_switch_logs table once per database.
void cleanupLegacySessionSwitchLogsIfNeeded(SqliteDatabase &db);

} // namespace Schema
