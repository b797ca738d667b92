#include "SqliteDatabase.h"

#include <sqlite3.h>

SqliteError::SqliteError(int code, const QString &engineMessage)
    : ExternalFailure(describe(code, engineMessage)), m_code(code)
{}

QString SqliteError::describe(int code, const QString &engineMessage)
{
    QString what;
    // Extended codes carry detail above the low byte: SQLITE_IOERR_READ is 266, and 266 & 0xff is
    // 10, SQLITE_IOERR. The unmasked code still appears in the text below.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        what = QStringLiteral("本地数据正被另一个程序占用，暂时无法读写。请关闭其他正在使用这份数据的 Velora "
                              "窗口或程序后重试。");
        break;
    case SQLITE_FULL:
        what = QStringLiteral("磁盘空间已满，本地数据无法保存。请清理磁盘空间后重试。");
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        what =
            QStringLiteral("本地数据文件已损坏或不是 Velora 的数据文件，无法读取。请保留该文件（不要删除），"
                           "并联系支持以尝试恢复。");
        break;
    case SQLITE_READONLY:
        what = QStringLiteral(
            "本地数据文件是只读的，更改无法保存。请检查数据文件及其所在文件夹的写入权限后重试。");
        break;
    case SQLITE_IOERR:
        what = QStringLiteral("读写本地数据文件时发生磁盘错误。请检查磁盘或存储设备是否正常后重试。");
        break;
    case SQLITE_CANTOPEN:
        what = QStringLiteral("无法打开本地数据文件。请检查数据文件夹是否存在、是否可以写入。");
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        what = QStringLiteral("没有访问本地数据文件的权限。请检查数据文件及其所在文件夹的权限后重试。");
        break;
    case SQLITE_NOMEM:
        what = QStringLiteral("内存不足，本地数据操作未能完成。请关闭一些程序后重试。");
        break;
    case SQLITE_TOOBIG:
        what = QStringLiteral("要保存的内容过大，无法写入本地数据。");
        break;
    default:
        what = QStringLiteral("本地数据操作失败。请重试；如果问题持续出现，请联系支持。");
        break;
    }
    // The engine's message goes in last, so a "%1" inside it is not taken for a place to fill.
    return QStringLiteral("%1（SQLite %2：%3）").arg(what).arg(code).arg(engineMessage);
}

void throwSqliteError(sqlite3 *db, int code)
{
    // sqlite3_errmsg() describes the latest call on the connection, so nothing else may run on it
    // between the failure and this line. Without a connection only the general text for the code
    // is available.
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw SqliteError(code, QString::fromUtf8(message));
}

SqlStatement::SqlStatement(sqlite3 *db, const char *sql) : m_db(db)
{
    // Only the first statement in `sql` is compiled, since the tail pointer is not asked for. On
    // failure SQLite leaves m_stmt null, so nothing is lost although the destructor does not run.
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteError(db, rc);
}

SqlStatement::SqlStatement(sqlite3 *db, const QString &sql) : SqlStatement(db, sql.toUtf8().constData()) {}

SqlStatement::~SqlStatement()
{
    // Repeats the last step's error, which step() has already thrown, so the result is ignored.
    sqlite3_finalize(m_stmt);
}

SqlStatement &SqlStatement::bind(int index, qint64 value)
{
    // Fails for an index outside the statement's parameters, and for a statement that was stepped
    // but not reset.
    if (const int rc = sqlite3_bind_int64(m_stmt, index, value); rc != SQLITE_OK)
        throwSqliteError(m_db, rc);
    return *this;
}

SqlStatement &SqlStatement::bind(int index, const QString &value)
{
    return bindUtf8(index, value.toUtf8());
}

SqlStatement &SqlStatement::bind(int index, const std::optional<QString> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

SqlStatement &SqlStatement::bind(int index, std::optional<qint64> value)
{
    // nullopt is stored as SQL NULL, which optionalInteger() reads back as nullopt, apart from a
    // stored 0.
    return value ? bind(index, *value) : bindNull(index);
}

SqlStatement &SqlStatement::bindUtf8(int index, const std::optional<QByteArray> &text)
{
    return text ? bindUtf8(index, *text) : bindNull(index);
}

SqlStatement &SqlStatement::bindUtf8(int index, const QByteArray &text)
{
    // The implicitly shared bytes stay alive in the caller for the statement's run; still, let SQLite copy
    // so no lifetime rule leaks out of this class.
    if (const int rc = sqlite3_bind_text64(m_stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        throwSqliteError(m_db, rc);
    return *this;
}

SqlStatement &SqlStatement::bindBlob(int index, const QByteArray &bytes)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the caller may free
    // or change them at once.
    if (const int rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                           SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        throwSqliteError(m_db, rc);
    return *this;
}

SqlStatement &SqlStatement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_stmt, index); rc != SQLITE_OK)
        throwSqliteError(m_db, rc);
    return *this;
}

bool SqlStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // throwSqliteError() is [[noreturn]], so no return value is needed here. A lock reaches this
    // point only after the connection's busy timeout has had its chance.
    throwSqliteError(m_db, rc);
}

void SqlStatement::run()
{
    // Steps to the end even if rows appear: outside a transaction, a write is committed only when
    // its statement finishes.
    while (step()) {
    }
}

void SqlStatement::reset()
{
    // The order matters: SQLite refuses new values while a run is active. A reset alone keeps the
    // old bindings, so they are cleared too, and a parameter not bound again reads as NULL instead
    // of the previous run's value.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool SqlStatement::isNull(int column) const
{
    // Ask for the type before reading the value: once a read has converted the column, SQLite no
    // longer defines what this returns.
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqlStatement::integer(int column) const
{
    // NULL reads as 0 here; use optionalInteger() where the two must differ.
    return sqlite3_column_int64(m_stmt, column);
}

double SqlStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

bool SqlStatement::isInteger(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
}

bool SqlStatement::isReal(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_FLOAT;
}

QByteArrayView SqlStatement::utf8View(int column) const
{
    // The text must be fetched before its length, because fetching may convert the value and
    // sqlite3_column_bytes() then counts the converted bytes. NULL gives a null pointer and length
    // 0, an empty view.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_stmt, column));
}

QByteArrayView SqlStatement::rawView(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    // A zero-length blob and NULL both end up as an empty view; isNull() tells them apart.
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
}

QString SqlStatement::text(int column) const
{
    return QString::fromUtf8(utf8View(column));
}

std::optional<QString> SqlStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<qint64> SqlStatement::optionalInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

std::optional<QByteArray> SqlStatement::optionalUtf8(int column) const
{
    if (isNull(column))
        return std::nullopt;
    // Copied, so the result outlives the next step, unlike the view it is made from.
    return utf8View(column).toByteArray();
}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

namespace {
/// Images live in the rows as megabytes of Base64 text. Reading their overflow pages through a memory map
/// (up to SQLite's 2 GB cap) instead of one read call per 4 KB page makes pages and history several times
/// faster. It changes nothing in the file.
constexpr auto kMapAll = "PRAGMA mmap_size = 2147418112";
} // namespace

void SqliteDatabase::open(const QString &path, bool readOnly)
{
    sqlite3 *db = nullptr;
    const int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use it at
    // the same time.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which has to be closed. Its message belongs
        // to that handle and is copied first.
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw SqliteError(rc, message);
    }
    m_db = db;
    // Another process (a second window, a backup tool) may hold the file's lock for a moment: wait for it
    // rather than fail at once.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    exec(kMapAll);
    // Deleted prompts and images are overwritten on disk rather than left in free pages, whatever default
    // the SQLite library was built with.
    exec("PRAGMA secure_delete = ON");
}

void SqliteDatabase::releaseMappedPages()
{
    // A smaller limit unmaps the file; the map comes back, empty, as the next statements read.
    exec("PRAGMA mmap_size = 0");
    // Call this with no statement part way through its rows: SQLite may ignore a change of
    // mmap_size while the map is in use.
    exec(kMapAll);
}

void SqliteDatabase::close()
{
    if (m_db) {
        // The v2 form accepts statements that are still alive and frees the connection once the
        // last is finalized; plain sqlite3_close() would refuse.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteDatabase::exec(const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    // The separate copy of the message is not needed, since throwSqliteError() reads it from the
    // connection. Freeing null does nothing.
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        throwSqliteError(m_db, rc);
}

void SqliteDatabase::exec(const QString &sql)
{
    exec(sql.toUtf8().constData());
}

int SqliteDatabase::userVersion()
{
    SqlStatement statement(m_db, "PRAGMA user_version");
    return statement.step() ? int(statement.integer(0)) : 0;
}

void SqliteDatabase::setUserVersion(int version)
{
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

void SqliteDatabase::rollback() noexcept
{
    // SQLite may already have rolled back by itself, for example on a full disk; autocommit is
    // then on again and a ROLLBACK would fail. The result is ignored so that transaction() can
    // rethrow the original exception.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}
