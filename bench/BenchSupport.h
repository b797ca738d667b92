#pragma once

#include "AsyncTestSupport.h"
#include "LocalStorageService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>

/// Measures the longest gap between ticks of a 1 ms timer on the calling (UI) thread.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

/// Times `run` (which waits for its own result while the event loop turns) and the longest UI stall.
template <typename Run> void measure(const char *label, Run run, int repetitions = 5)
{
    StallMeter meter;
    QList<double> times;
    qint64 stall = 0;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        meter.start();
        clock.start();
        run();
        times << clock.nsecsElapsed() / 1e6;
        stall = std::max(stall, meter.stop());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-48s median %9.2f ms   best %9.2f ms   longest UI stall %4lld ms\n", label,
                times[times.size() / 2], times.front(), static_cast<long long>(stall));
    std::fflush(stdout);
}

/// A database of 200 sessions and 100,000 messages (session 1 holds 10,000 of them) with 5,000 images
/// of `imageBytes` each (1 MB unless told); built once and kept at `path`.
inline void ensureLargeDatabase(const QString &path, int imageBytes = 1 << 20)
{
    if (QFile::exists(path))
        return;
    std::printf("building %s (a few minutes, once)...\n", qPrintable(path));
    std::fflush(stdout);
    {
        LocalStorageService store(path);
        awaitFuture(store.initialize(), 60000);
    }
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *session = nullptr, *message = nullptr, *image = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO sessions (id, title, created_at, updated_at, last_activated_at) "
                       "VALUES (?, ?, ?, ?, ?)",
                       -1, &session, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO messages (session_id, role, text, created_at, generation_options_json) "
                       "VALUES (?, ?, ?, ?, ?)",
                       -1, &message, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO generated_images (session_id, message_id, image_bytes_base64, file_name, "
                       "mime_type, created_at) VALUES (?, ?, ?, 'bench.png', 'image/png', ?)",
                       -1, &image, nullptr);
    QByteArray bytes(imageBytes, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    const QByteArray base64 = bytes.toBase64();
    const auto bindText = [](sqlite3_stmt *statement, int index, const QByteArray &text) {
        sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    };
    for (int s = 1; s <= 200; ++s) {
        const QByteArray time =
            QStringLiteral("2025-01-01T00:00:%1.000").arg(s % 60, 2, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_int(session, 1, s);
        bindText(session, 2, QStringLiteral("会话 %1").arg(s).toUtf8());
        bindText(session, 3, time);
        bindText(session, 4, time);
        bindText(session, 5, time);
        sqlite3_step(session);
        sqlite3_reset(session);
    }
    int images = 0;
    for (int i = 0; i < 100000; ++i) {
        const int sessionId = i < 10000 ? 1 : 2 + (i % 199);
        const QDateTime when = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i);
        const QByteArray createdAt = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
        const bool bot = i % 2;
        sqlite3_bind_int(message, 1, sessionId);
        bindText(message, 2, bot ? "bot" : "user");
        bindText(message, 3, QStringLiteral("消息 %1：电影感海边日落，暖色调，超细节").arg(i).toUtf8());
        bindText(message, 4, createdAt);
        bindText(message, 5, "{\"size\":\"1024x1024\",\"quality\":\"high\"}");
        sqlite3_step(message);
        sqlite3_reset(message);
        if (bot && i % 20 == 1 && images < 5000) {
            sqlite3_bind_int(image, 1, sessionId);
            sqlite3_bind_int64(image, 2, sqlite3_last_insert_rowid(db));
            bindText(image, 3, base64);
            bindText(image, 4, createdAt);
            sqlite3_step(image);
            sqlite3_reset(image);
            ++images;
        }
    }
    sqlite3_finalize(session);
    sqlite3_finalize(message);
    sqlite3_finalize(image);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
