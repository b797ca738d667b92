/*
 * Copies, checks and restores store files with SQLite's online backup. Copy moves pages into a
 * ".part" file over many step() calls, then finish() closes that file, passes it through inspect()
 * and renames it to its final name. copyWhole() and replaceWith() do the same transfer in a single
 * pass through copyAll(), in opposite directions. Problems inspect() finds are thrown as
 * ExternalFailure with text for the user.
 */
#include "StoreBackup.h"

#include "Failure.h"
#include "Schema.h"

#include <QFile>

#include <sqlite3.h>

namespace {

qint64 countRows(SqliteDatabase &db, const char *sql)
{
    SqlStatement statement(db.handle(), sql);
    return statement.step() ? statement.integer(0) : 0;
}

bool hasTable(SqliteDatabase &db, const char *name)
{
    SqlStatement statement(db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    statement.bind(1, QString::fromLatin1(name));
    return statement.step();
}

/// Runs a whole backup from `from` to `to` in one step; the destination is written in one transaction.
void copyAll(sqlite3 *from, sqlite3 *to)
{
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    // A failed init leaves its error on the destination connection, not on the source.
    if (!backup)
        throwSqliteError(to, sqlite3_errcode(to));
    const int stepped = sqlite3_backup_step(backup, -1);
    // Finishing comes before either check, because it frees the backup and ends the destination's
    // transaction even when the step failed. The step's code is looked at first: after a step that
    // was only busy or locked, finish itself can report OK.
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE)
        throwSqliteError(to, stepped);
    if (finished != SQLITE_OK)
        throwSqliteError(to, finished);
}

void removeIfPresent(const QString &path)
{
    if (QFile::exists(path))
        QFile::remove(path);
}

} // namespace

namespace StoreBackup {

StoreContents countContents(SqliteDatabase &db)
{
    return {countRows(db, "SELECT COUNT(*) FROM sessions"), countRows(db, "SELECT COUNT(*) FROM messages"),
            countRows(db, "SELECT COUNT(*) FROM generated_images")};
}

StoreContents inspect(const QString &path)
{
    if (!QFile::exists(path))
        throw ExternalFailure(QStringLiteral("找不到备份文件，未做任何更改。"));
    SqliteDatabase candidate;
    try {
        candidate.open(path, true);
        // Reading the header of a file that is not a database fails here, not at open.
        const int version = candidate.userVersion();
        SqlStatement check(candidate.handle(), "PRAGMA integrity_check");
        // An intact file gives the single row "ok"; otherwise the rows describe the damage, so the
        // first one decides.
        if (!check.step() || check.text(0) != QLatin1String("ok"))
            throw ExternalFailure(QStringLiteral("备份文件已损坏（完整性检查未通过），未做任何更改。"));
        // A database whose user_version was never set reads as 0, hence the lower bound. The
        // tables are checked here because counting a missing one would fail with an SQL error
        // instead of this message.
        if (version < 1 || version > Schema::kVersion || !hasTable(candidate, "sessions") ||
            !hasTable(candidate, "messages") || !hasTable(candidate, "generated_images")) {
            throw ExternalFailure(
                version > Schema::kVersion
                    ? QStringLiteral(
                          "备份文件来自更新版本的 Velora（数据版本 %1），当前版本无法读取，未做任何更改。")
                          .arg(version)
                    : QStringLiteral("这不是 Velora 的备份文件，未做任何更改。"));
        }
        return countContents(candidate);
    } catch (const SqliteError &) {
        // Only SqliteError is reworded; the plain ExternalFailure thrown above is its base class
        // and passes through unchanged.
        throw ExternalFailure(QStringLiteral("无法读取备份文件（不是可用的数据库文件），未做任何更改。"));
    }
}

Copy::Copy(SqliteDatabase &source, QString target)
    : m_target(std::move(target)), m_partial(m_target + QStringLiteral(".part"))
{
    // A leftover from an interrupted copy must not be mixed into this one.
    removeIfPresent(m_partial);
    m_copy.open(m_partial);
    m_backup = sqlite3_backup_init(m_copy.handle(), "main", source.handle(), "main");
    if (!m_backup) {
        // A throwing constructor gets no destructor call, so the partial file is removed here by
        // hand. Code and message are read before close() drops the connection they belong to.
        const int code = sqlite3_errcode(m_copy.handle());
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_copy.handle()));
        m_copy.close();
        removeIfPresent(m_partial);
        throw SqliteError(code, message);
    }
}

Copy::~Copy()
{
    // The backup goes first: while it exists, the connection would stay open behind close() and
    // still hold the file about to be removed.
    if (m_backup)
        sqlite3_backup_finish(m_backup);
    m_copy.close();
    if (!m_finished)
        removeIfPresent(m_partial);
}

bool Copy::step(int pages)
{
    const int rc = sqlite3_backup_step(m_backup, pages);
    if (rc == SQLITE_DONE)
        return true;
    // Busy and locked are another connection's moment; the next step tries again.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
        throwSqliteError(m_copy.handle(), rc);
    // False covers both pages left to copy and a lock met on the way, so the caller just calls
    // again.
    return false;
}

double Copy::progress() const
{
    const int total = sqlite3_backup_pagecount(m_backup);
    // SQLite updates both numbers only during a step, so this is 0 before the first one. With 200
    // pages and 50 remaining it gives 150 / 200 = 0.75.
    return total > 0 ? double(total - sqlite3_backup_remaining(m_backup)) / total : 0.0;
}

StoreContents Copy::finish()
{
    const int rc = sqlite3_backup_finish(m_backup);
    // Cleared before the check, so the destructor does not finish the backup a second time if this
    // throws.
    m_backup = nullptr;
    if (rc != SQLITE_OK)
        throwSqliteError(m_copy.handle(), rc);
    const StoreContents contents = countContents(m_copy);
    m_copy.close();
    inspect(m_partial);
    // The old file goes only after the new one has passed inspect(), and it has to go because
    // QFile::rename() does not overwrite. Until m_finished is set, any exception makes the
    // destructor delete the partial file.
    removeIfPresent(m_target);
    if (!QFile::rename(m_partial, m_target))
        throw ExternalFailure(QStringLiteral("无法写入备份文件：%1").arg(m_target));
    m_finished = true;
    return contents;
}

void replaceWith(SqliteDatabase &db, const QString &path)
{
    SqliteDatabase candidate;
    // The file is not checked here; run inspect() on it first, since the copy overwrites
    // everything in `db`.
    candidate.open(path, true);
    copyAll(candidate.handle(), db.handle());
}

void copyWhole(SqliteDatabase &db, const QString &target)
{
    removeIfPresent(target);
    SqliteDatabase copy;
    copy.open(target);
    copyAll(db.handle(), copy.handle());
}

} // namespace StoreBackup
