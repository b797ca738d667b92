// The first open of a large file written by an earlier release (the schema brought up to date, until the
// store answers its first history page; then until it has completed in the background what the file lacked)
// and the next open of the same file, each beside `cat` reading the file once in the same round; with the
// longest stall of the UI thread meanwhile. Rounds alternate which runs first. Prints figures, asserts
// nothing.
//
// Usage: bench_upgrade [rounds]     (default 3)
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

struct Open
{
    double ms = 0;         ///< until the store is open and answers
    double completeMs = 0; ///< until it has also completed, in the background, what the file lacked
    qint64 stallMs = 0;
};

Open openMs(const QString &path)
{
    StallMeter meter;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    LocalStorageService store(path);
    awaitFuture(store.initialize(), 600'000);
    awaitFuture(store.loadGeneratedImageHistory(LocalStorageService::kHistoryPageSize));
    const double open = clock.nsecsElapsed() / 1e6;
    waitUntil([&] { return !store.upgradeProgress(); }, 600'000);
    return {open, clock.nsecsElapsed() / 1e6, meter.stop()};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? std::max(1, atoi(argv[1])) : 3;
    const QString earlier = benchFile("velora-bench-earlier.db");
    ensureEarlierReleaseDatabase(earlier);
    const QString work = benchFile("velora-bench-upgrading.db");
    std::printf("file from an earlier release: %.2f GB, %d images\n", QFileInfo(earlier).size() / 1e9,
                benchImageCount());

    QList<double> firstRatios, completeRatios, againRatios, firstMs, catTimes;
    QList<double> stalls;
    for (int round = 0; round < rounds; ++round) {
        writtenCopy(earlier, work);
        const bool catFirst = round % 2 == 0;
        double cat = catFirst ? catMs(work) : 0;
        const Open first = openMs(work);
        const Open again = openMs(work);
        if (!catFirst)
            cat = catMs(work);
        std::printf("round %d (%s first): cat %7.0f ms | first open %7.0f ms (%.2fx), completed in the "
                    "background at %7.0f ms (%.2fx), UI stall %lld ms | next open %6.0f ms (%.2fx) | %s\n",
                    round + 1, catFirst ? "cat" : "open", cat, first.ms, first.ms / cat, first.completeMs,
                    first.completeMs / cat, static_cast<long long>(first.stallMs), again.ms, again.ms / cat,
                    qPrintable(machineLoad()));
        std::fflush(stdout);
        firstRatios << first.ms / cat;
        completeRatios << first.completeMs / cat;
        againRatios << again.ms / cat;
        firstMs << first.ms;
        catTimes << cat;
        stalls << double(std::max(first.stallMs, again.stallMs));
    }
    QFile::remove(work);
    printSpread("first open of the earlier release's file / cat", firstRatios);
    printSpread("background completion of that open / cat", completeRatios);
    printSpread("next open / cat", againRatios);
    printSpread("first open, ms", firstMs, " ms");
    printSpread("cat, ms", catTimes, " ms");
    printSpread("longest UI stall while opening, ms", stalls, " ms");
    return 0;
}
