#pragma once

#include "SqliteDatabase.h"

#include <QString>

#include <memory>

struct sqlite3_backup;

/// What a store file holds, as a backup or a restore reports it.
struct StoreContents
{
    qint64 sessions = 0;
    qint64 messages = 0;
    qint64 images = 0;

    friend bool operator==(const StoreContents &, const StoreContents &) = default;
};

/// Copies of the store made while it runs, and restoring one, with SQLite's online backup. Every function
/// runs on the store's database thread.
namespace StoreBackup {

/// The counts of the open store `db`.
StoreContents countContents(SqliteDatabase &db);

/// Checks a file before it may replace the store: that SQLite can read it, that it is intact
/// (integrity_check) and that its schema version is one this program knows, with the tables of a store.
/// Throws an ExternalFailure in the user's words otherwise.
StoreContents inspect(const QString &path);

/// A copy of the open store into a file, made a few pages at a time so the store's other jobs run between
/// the steps; writes made meanwhile through the same connection reach the copy too. The copy is written
/// beside its final name and takes that name only once it is whole and checked; a copy given up (destroyed
/// before finish()) leaves no file behind.
class Copy
{
public:
    Copy(SqliteDatabase &source, QString target);
    ~Copy();
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    /// Copies up to `pages` more pages; true when the copy is complete.
    bool step(int pages);
    /// The share copied, 0 to 1.
    double progress() const;
    /// Checks the complete copy, gives it its final name and tells what it holds.
    StoreContents finish();

private:
    QString m_target;
    QString m_partial;
    SqliteDatabase m_copy;
    sqlite3_backup *m_backup = nullptr;
    bool m_finished = false;
};

/// Replaces the whole content of the open store `db` by the checked file `path` in one step (one write
/// transaction: on failure the store stays as it was). No merge: nothing of the store's content remains.
void replaceWith(SqliteDatabase &db, const QString &path);

/// Writes the whole open store `db` to the file `target` in one step (the copy kept during a restore).
void copyWhole(SqliteDatabase &db, const QString &target);

} // namespace StoreBackup
