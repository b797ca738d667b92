#pragma once

#include "Failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

/// A failure reported by SQLite. It reads as what happened and what the user can do about it, followed by the
/// engine's code and message for support: "磁盘空间已满，……（SQLite 13：database or disk is full）".
class SqliteError : public ExternalFailure
{
public:
    SqliteError(int code, const QString &engineMessage);

    /// The result code as SQLite gave it (extended codes keep their primary code in the low byte).
    int code() const { return m_code; }

    /// The user's text for result code `code` with the engine's own message.
    static QString describe(int code, const QString &engineMessage);

private:
    int m_code;
};

/// A prepared statement with positional binding (1-based) and typed column reads (0-based).
class SqlStatement
{
public:
    SqlStatement(sqlite3 *db, const char *sql);
    SqlStatement(sqlite3 *db, const QString &sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    SqlStatement &bind(int index, qint64 value);
    SqlStatement &bind(int index, const QString &value);
    SqlStatement &bind(int index, const std::optional<QString> &value);
    SqlStatement &bind(int index, std::optional<qint64> value);
    /// Binds UTF-8 (or ASCII) text without converting it.
    SqlStatement &bindUtf8(int index, const QByteArray &text);
    SqlStatement &bindUtf8(int index, const std::optional<QByteArray> &text);
    /// Binds bytes as a blob.
    SqlStatement &bindBlob(int index, const QByteArray &bytes);
    SqlStatement &bindNull(int index);

    /// Advances to the next row; false when the statement is done.
    bool step();
    /// Runs a statement that returns no rows.
    void run();
    /// Makes the statement ready to run again with new values.
    void reset();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    bool isInteger(int column) const;
    bool isReal(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    std::optional<qint64> optionalInteger(int column) const;
    /// The column's text bytes, copied; nullopt for NULL.
    std::optional<QByteArray> optionalUtf8(int column) const;
    /// The column's text bytes without conversion; valid until the next step.
    QByteArrayView utf8View(int column) const;
    /// The column's bytes as stored, without the terminating copy text access makes; valid until the next
    /// step.
    QByteArrayView rawView(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

/// An open SQLite connection. Used only on the store's worker thread.
class SqliteDatabase
{
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    /// How long a statement waits for a lock another connection holds before it fails as busy.
    static constexpr int kBusyTimeoutMs = 5000;

    /// Opens (creating if needed) the file read-write; with `readOnly`, opens an existing file only to read.
    void open(const QString &path, bool readOnly = false);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }

    void exec(const char *sql);
    void exec(const QString &sql);
    /// Lets go of the file pages read through the memory map: they count as the process's resident memory
    /// until the system wants them back, and a whole picture read once (for a preview, an edit or its
    /// thumbnail) should not stay there.
    void releaseMappedPages();
    int userVersion();
    void setUserVersion(int version);
    qint64 lastInsertRowId() const;

    /// Runs body inside BEGIN/COMMIT; any exception rolls back and propagates.
    template <typename Body>
    auto transaction(Body &&body, const char *begin = "BEGIN IMMEDIATE") -> decltype(body())
    {
        exec(begin);
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                exec("COMMIT");
            } else {
                auto result = body();
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    void rollback() noexcept;
    sqlite3 *m_db = nullptr;
};

[[noreturn]] void throwSqliteError(sqlite3 *db, int code);
