/*
 * Declares how one app_state value is read, written or deleted by its key on a given connection.
 */
#pragma once

#include <QString>

#include <optional>

class SqliteDatabase;

/// Key/value rows of app_state.
namespace AppStateRows {

std::optional<QString> read(SqliteDatabase &db, const QString &key);
void write(SqliteDatabase &db, const QString &key, const QString &value);
void remove(SqliteDatabase &db, const QString &key);

} // namespace AppStateRows
