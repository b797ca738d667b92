// Clearing all local data of the large store, beside the sqlite3 program running the same deletes with
// secure_delete on a copy of the same file in the same round; the file's size afterwards, and the longest
// stall of the UI thread meanwhile. Rounds alternate which runs first. Prints figures, asserts nothing.
//
// Usage: bench_clear [rounds]     (default 3)
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace {

/// The deletes of the store's clearing, as one transaction of the sqlite3 program.
constexpr auto kDeletes = "PRAGMA secure_delete = ON;\nBEGIN IMMEDIATE;\n"
                          "DELETE FROM generated_images;\nDELETE FROM messages;\n"
                          "DELETE FROM session_switch_logs;\nDELETE FROM sessions;\nDELETE FROM app_state;\n"
                          "DELETE FROM session_message_counts;\nDELETE FROM generation_requests;\n"
                          "DELETE FROM generation_request_parents;\nDELETE FROM image_lineage;\nCOMMIT;\n";

double sqliteMs(const QString &path)
{
    QProcess sqlite;
    QElapsedTimer clock;
    clock.start();
    sqlite.start(QStringLiteral("sqlite3"), {path});
    sqlite.write(kDeletes);
    sqlite.closeWriteChannel();
    if (!sqlite.waitForFinished(600'000) || sqlite.exitCode() != 0)
        qFatal("sqlite3 failed: %s", sqlite.readAllStandardError().constData());
    return clock.nsecsElapsed() / 1e6;
}

struct Clear
{
    double ms = 0;
    qint64 stallMs = 0;
    int progressSteps = 0; ///< different shares reported while it ran
};

Clear storeMs(const QString &path)
{
    LocalStorageService store(path);
    awaitFuture(store.initialize(), 600'000);
    StallMeter meter;
    QElapsedTimer clock;
    int steps = 0;
    std::optional<double> last;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::optional<double> now = store.clearProgress();
        if (now && now != last)
            ++steps;
        last = now;
    });
    watch.start();
    meter.start();
    clock.start();
    awaitFuture(store.clearAllLocalData(), 600'000);
    return {clock.nsecsElapsed() / 1e6, meter.stop(), steps};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const auto load = requestedLoad();
    const int rounds = argc >= 2 ? std::max(1, atoi(argv[1])) : 3;
    const QString source = ensureLargeDatabase();
    const QString storeCopy = benchFile("velora-bench-clearing.db");
    const QString sqliteCopy = benchFile("velora-bench-clearing-sqlite3.db");
    std::printf("store of %.2f GB, %d images\n", QFileInfo(source).size() / 1e9, benchImageCount());

    QList<double> ratios, sizes, floorSizes, stalls;
    for (int round = 0; round < rounds; ++round) {
        writtenCopy(source, storeCopy);
        writtenCopy(source, sqliteCopy);
        const bool sqliteFirst = round % 2 == 0;
        double floor = sqliteFirst ? sqliteMs(sqliteCopy) : 0;
        const Clear clear = storeMs(storeCopy);
        if (!sqliteFirst)
            floor = sqliteMs(sqliteCopy);
        const double size = QFileInfo(storeCopy).size() / 1e6;
        const double floorSize = QFileInfo(sqliteCopy).size() / 1e6;
        std::printf(
            "round %d (%s first): store %7.0f ms (%d progress steps), file %9.1f MB | sqlite3 %7.0f ms, "
            "file %9.1f MB | ratio %.2f | UI stall %lld ms | %s\n",
            round + 1, sqliteFirst ? "sqlite3" : "store", clear.ms, clear.progressSteps, size, floor,
            floorSize, clear.ms / floor, static_cast<long long>(clear.stallMs), qPrintable(machineLoad()));
        std::fflush(stdout);
        ratios << clear.ms / floor;
        sizes << size;
        floorSizes << floorSize;
        stalls << double(clear.stallMs);
    }
    QFile::remove(storeCopy);
    QFile::remove(sqliteCopy);
    printSpread("clearing all local data / sqlite3's secure deletes", ratios);
    printSpread("file after clearing, MB", sizes, " MB");
    printSpread("file after sqlite3's deletes, MB", floorSizes, " MB");
    printSpread("longest UI stall while clearing, ms", stalls, " ms");
    return 0;
}
