/*
 * Reads, replaces and deletes single text values in app_state by key, each with one bound
 * statement run on the caller's connection.
 */
#include "AppStateRows.h"

#include "SqliteDatabase.h"

namespace AppStateRows {

std::optional<QString> read(SqliteDatabase &db, const QString &key)
{
    SqlStatement query(db.handle(), "SELECT value FROM app_state WHERE key = ? LIMIT 1");
    query.bind(1, key);
    // No row gives nullopt, so a missing key stays distinct from a stored empty text.
    if (!query.step())
        return std::nullopt;
    return query.text(0);
}

void write(SqliteDatabase &db, const QString &key, const QString &value)
{
    SqlStatement insert(db.handle(), "INSERT OR REPLACE INTO app_state (key, value) VALUES (?, ?)");
    insert.bind(1, key).bind(2, value).run();
}

void remove(SqliteDatabase &db, const QString &key)
{
    SqlStatement statement(db.handle(), "DELETE FROM app_state WHERE key = ?");
    statement.bind(1, key).run();
}

} // namespace AppStateRows
