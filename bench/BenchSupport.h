#pragma once

#include "AsyncTestSupport.h"
#include "EarlierReleaseFile.h"
#include "LocalStorageService.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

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

/// The machine's load averages (1, 5, 15 minutes) as /proc/loadavg gives them; printed with every figure,
/// since the machine is shared.
inline QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QStringLiteral("load %1 %2 %3")
        .arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)),
             QString::fromLatin1(fields.value(2)));
}

/// A figure of /proc/self/status ("VmRSS", "RssAnon", "RssFile") in MB. The store reads images through a
/// memory map, so what it read counts as resident file pages, which the system takes back when it needs them.
inline double statusMegabytes(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

/// Prints "label: min / median / max" of ratios (or any figures) gathered over rounds, with the load.
inline void printSpread(const char *label, QList<double> values, const char *unit = "x")
{
    if (values.isEmpty())
        return;
    std::sort(values.begin(), values.end());
    std::printf("%-52s min %7.2f%s  median %7.2f%s  max %7.2f%s   (%d rounds, %s)\n", label, values.front(),
                unit, values[values.size() / 2], unit, values.back(), unit, int(values.size()),
                qPrintable(machineLoad()));
    std::fflush(stdout);
}

/// Busy processes (`perCore` per core) while it lives, so figures can be taken under load.
class BusyLoad
{
public:
    explicit BusyLoad(int perCore)
    {
        for (int i = 0; i < perCore * QThread::idealThreadCount(); ++i) {
            auto busy = std::make_unique<QProcess>();
            // The busy loops end with the benchmark, also when it aborts, or they would skew every run after.
            busy->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
            busy->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            busy->waitForStarted();
            m_busy.push_back(std::move(busy));
        }
        QThread::msleep(300);
    }
    ~BusyLoad()
    {
        for (auto &busy : m_busy) {
            busy->kill();
            busy->waitForFinished();
        }
    }
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> m_busy;
};

/// The load $VELORA_BENCH_LOAD asks for (busy processes per core), if any, for a whole benchmark.
inline std::unique_ptr<BusyLoad> requestedLoad()
{
    const int perCore = qEnvironmentVariableIntValue("VELORA_BENCH_LOAD");
    if (perCore <= 0)
        return nullptr;
    std::printf("under load: %d busy processes per core\n", perCore);
    std::fflush(stdout);
    return std::make_unique<BusyLoad>(perCore);
}

/// The longest stall of the event loop left idle for `ms` (at least 20) milliseconds. It sleeps until its
/// timers are due, as the application's loop does (QTest::qWait would sleep in steps of 10 ms between them).
inline qint64 idleLoopStall(int ms)
{
    StallMeter meter;
    meter.start();
    QEventLoop idle;
    QTimer::singleShot(std::max(20, ms), &idle, &QEventLoop::quit);
    idle.exec();
    return meter.stop();
}

/// Times `run` (which waits for its own result while the event loop turns) and the longest UI stall, beside
/// the longest stall of the same event loop left idle for as long, right after each run: the difference is
/// what the work itself costs the UI thread, whatever the machine's load.
template <typename Run> void measure(const char *label, Run run, int repetitions = 5)
{
    StallMeter meter;
    QList<double> times, extra;
    qint64 stall = 0, idle = 0;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        meter.start();
        clock.start();
        run();
        const double ms = clock.nsecsElapsed() / 1e6;
        times << ms;
        const qint64 runStall = meter.stop();
        const qint64 idleStall = idleLoopStall(int(ms));
        stall = std::max(stall, runStall);
        idle = std::max(idle, idleStall);
        extra << double(runStall - idleStall);
    }
    std::sort(times.begin(), times.end());
    std::sort(extra.begin(), extra.end());
    std::printf("%-48s median %9.2f ms   best %9.2f ms   longest UI stall %4lld ms (idle loop %lld ms; extra "
                "min/median/max %.0f/%.0f/%.0f ms)   %s\n",
                label, times[times.size() / 2], times.front(), static_cast<long long>(stall),
                static_cast<long long>(idle), extra.front(), extra[extra.size() / 2], extra.back(),
                qPrintable(machineLoad()));
    std::fflush(stdout);
}

/// A copy of `source` at `path`, written out to disk: a user's file holds no unwritten pages, and a commit to
/// it would otherwise wait for all of them. The copy stays in the page cache.
inline void writtenCopy(const QString &source, const QString &path)
{
    QFile::remove(path);
    if (!QFile::copy(source, path))
        qFatal("cannot copy %s", qPrintable(source));
    QFile written(path);
    if (!written.open(QIODevice::ReadWrite) || fsync(written.handle()) != 0)
        qFatal("cannot write out %s", qPrintable(path));
}

/// Milliseconds `cat` takes to read `path` once: the floor of anything that reads a whole file.
inline double catMs(const QString &path)
{
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    cat.start(QStringLiteral("cat"), {path});
    if (!cat.waitForFinished(600'000) || cat.exitCode() != 0)
        qFatal("cat failed");
    return clock.nsecsElapsed() / 1e6;
}

/// Where the benchmarks keep their large files ($VELORA_BENCH_DIR, default the temporary folder).
inline QString benchFile(const char *name)
{
    const QString dir = qEnvironmentVariable("VELORA_BENCH_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(QString::fromLatin1(name));
}

/// Images in the bench data set: $VELORA_BENCH_IMAGES, default 2,000 (a 2.8 GB file; 5,000 make 7 GB).
inline int benchImageCount()
{
    return qEnvironmentVariableIntValue("VELORA_BENCH_IMAGES") > 0
               ? qEnvironmentVariableIntValue("VELORA_BENCH_IMAGES")
               : 2000;
}

/// Real PNG pictures (a gradient with grain, so they neither compress to nothing nor decode as noise),
/// `count` different ones; about 1 MB at the default side.
inline QList<QByteArray> benchPngs(int count, int side = 1024)
{
    QList<QByteArray> pngs;
    for (int variant = 0; variant < count; ++variant) {
        QImage picture(side, side, QImage::Format_RGB32);
        QRandomGenerator grain(quint32(variant + 1));
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int noise = int(grain.bounded(12));
                line[x] = qRgb((x / 4 + variant * 40 + noise) % 256, (y / 4 + noise) % 256,
                               (x + y) / 8 % 256 + noise / 2);
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        pngs.append(png);
    }
    return pngs;
}

/// A database as an earlier release wrote it (its five tables and three indexes, nothing of this release)
/// with 200 sessions and 100,000 messages (session 1 holds 10,000 of them) and `images` real PNG images of
/// `side` pixels square (about 1 MB each at the default); built once and kept at `path`.
inline void ensureEarlierReleaseDatabase(const QString &path, int images = benchImageCount(), int side = 1024)
{
    if (QFile::exists(path))
        return;
    std::printf("building %s (%d images; minutes, once)...\n", qPrintable(path), images);
    std::fflush(stdout);
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    sqlite3 *db = nullptr;
    sqlite3_open(partial.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kEarlierReleaseSchemaSql, nullptr, nullptr, nullptr);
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
    QList<QByteArray> base64;
    for (const QByteArray &png : benchPngs(8, side))
        base64.append(png.toBase64());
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
    // Images are spread over the answers of every session, one per answer at most.
    const int step = std::max(1, 50000 / images);
    int stored = 0;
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
        if (bot && (i / 2) % step == 0 && stored < images) {
            sqlite3_bind_int(image, 1, sessionId);
            sqlite3_bind_int64(image, 2, sqlite3_last_insert_rowid(db));
            bindText(image, 3, base64[stored % base64.size()]);
            bindText(image, 4, createdAt);
            sqlite3_step(image);
            sqlite3_reset(image);
            ++stored;
        }
    }
    sqlite3_finalize(session);
    sqlite3_finalize(message);
    sqlite3_finalize(image);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QFile::rename(partial, path);
}

/// The bench data set as this release keeps it: the earlier release's file, opened (and so upgraded) once.
inline QString ensureLargeDatabase()
{
    const QString earlier = benchFile("velora-bench-earlier.db");
    const QString path = benchFile("velora-bench-current.db");
    if (QFile::exists(path))
        return path;
    ensureEarlierReleaseDatabase(earlier);
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    QFile::copy(earlier, partial);
    {
        LocalStorageService store(partial);
        awaitFuture(store.initialize(), 600000);
    }
    QFile::rename(partial, path);
    return path;
}
