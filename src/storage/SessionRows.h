#pragma once

#include "ChatSessionInfo.h"

#include <QDateTime>
#include <QList>

#include <optional>

class SqliteDatabase;
class SqlStatement;

/// Rows of the sessions table and the remembered session.
namespace SessionRows {

/// "新对话 {month}/{day} {hh}:{mm}" for the given local time.
QString automaticTitle(const QDateTime &localTime);
/// The title a prompt gives a session: white space collapsed, cut to 24 UTF-16 units plus "...".
QString titleFromPrompt(const QString &prompt);

ChatSessionInfo create(SqliteDatabase &db);
QList<ChatSessionInfo> loadAll(SqliteDatabase &db);
void rename(SqliteDatabase &db, qint64 sessionId, const QString &title);
void remove(SqliteDatabase &db, qint64 sessionId);
void activate(SqliteDatabase &db, qint64 sessionId);
std::optional<qint64> lastActiveSessionId(SqliteDatabase &db);
std::optional<ChatSessionInfo> latest(SqliteDatabase &db);
void maybeRetitleFromMessage(SqliteDatabase &db, qint64 sessionId, const QString &text);
void clearMessages(SqliteDatabase &db, qint64 sessionId);
/// Fails, in words the user reads, unless the session exists: nothing is written under a session that is gone
/// (deleted, or all data cleared) while its work was still running.
void requireExisting(SqliteDatabase &db, qint64 sessionId);
void touch(SqliteDatabase &db, qint64 sessionId, const QString &timestamp);

/// A loosely typed column as an integer: integers as they are, reals truncated, text parsed, else 0.
qint64 toInt(const SqlStatement &row, int column);
/// A timestamp column that must parse; a damaged text fails the whole read.
Timestamp requireTimestamp(const SqlStatement &row, int column);

} // namespace SessionRows
