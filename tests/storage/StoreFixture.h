#pragma once

#include "AsyncTestSupport.h"
#include "LocalStorageService.h"

#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

/// Runs SQL on a database file outside the store and returns each row's columns joined by "|".
inline QStringList querySql(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The store may be writing in the background (completing an upgraded file): wait for it.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *statement = nullptr;
    QStringList rows;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        rows << QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                columns << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            rows << columns.join(u'|');
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

inline void execSql(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(db, 10000);
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("execSql failed: %s", error);
    sqlite3_close(db);
}

/// A store over its own file in a temporary folder.
struct StoreFixture
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("qmv_chat_local.db"));
    std::unique_ptr<LocalStorageService> store = std::make_unique<LocalStorageService>(path);

    LocalStorageService &open()
    {
        awaitFuture(store->initialize());
        return *store;
    }
    /// Closes and reopens the file, as a restart would.
    LocalStorageService &reopen()
    {
        store = std::make_unique<LocalStorageService>(path);
        return open();
    }
    QStringList sql(const QString &query) const { return querySql(path, query); }
};

inline ChatMessage textMessage(const QString &text, const QString &createdAt, Role role = Role::user)
{
    return ChatMessage({.text = text, .role = role, .createdAt = *Timestamp::parse(createdAt)});
}
