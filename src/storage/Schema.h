#pragma once

#include <functional>

class SqliteDatabase;

/// Creation and evolution of the database schema.
namespace Schema {

constexpr int kVersion = 5;

/// Brings a freshly opened file to the current version in one exclusive transaction.
void createOrUpgrade(SqliteDatabase &db);
/// Told the share (0 to 1) of a long pass over the images that is done; called on the database thread.
using FillProgress = std::function<void(double)>;

/// Adds whatever tables, columns and indexes of the current schema are missing; runs on every start. Filling
/// what a file from an earlier release lacks reads its images once and reports its progress.
void ensureCompatibility(SqliteDatabase &db, const FillProgress &progress = {});
/// Adds `column` to `table` unless PRAGMA table_info already lists it.
void ensureColumnExists(SqliteDatabase &db, const char *table, const char *column, const char *definition);
/// Empties the legacy session_switch_logs table once per database.
void cleanupLegacySessionSwitchLogsIfNeeded(SqliteDatabase &db);

} // namespace Schema
