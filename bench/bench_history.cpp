// History pages at depth: a page far down the history (and a search page far down its matches) against the
// first page, read the way the store reads them now (after the last entry seen) and the way it read them
// before (skipping rows with OFFSET), side by side on the same file. Prints ratios; asserts nothing.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace {

constexpr int kRepetitions = 15;
constexpr int kDepth = 4800;

struct Spread
{
    double min = 0, median = 0, max = 0;
};

template <typename Run> Spread time(Run run)
{
    QList<double> times;
    for (int i = 0; i < kRepetitions; ++i) {
        QElapsedTimer clock;
        clock.start();
        run();
        times << clock.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

void printRatio(const char *label, const Spread &deep, const Spread &first)
{
    std::printf("%-58s %6.2f ms vs %6.2f ms   ratio min %5.2f  median %5.2f  max %5.2f\n", label, deep.median,
                first.median, deep.min / first.min, deep.median / first.median, deep.max / first.max);
    std::fflush(stdout);
}

/// A page as the previous release read it: the same joins, with the rows before it skipped by OFFSET.
class OffsetPages
{
public:
    explicit OffsetPages(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(m_db, "PRAGMA mmap_size = 2147418112", nullptr, nullptr, nullptr);
    }
    ~OffsetPages() { sqlite3_close(m_db); }

    void history(int offset) { run(nullptr, offset); }
    void search(const char *word, int offset) { run(word, offset); }

private:
    void run(const char *word, int offset)
    {
        const QByteArray source =
            word ? "generated_image_prompts f CROSS JOIN generated_image_rows r ON r.image_id = f.image_id"
                 : "generated_image_rows r LEFT JOIN generated_image_prompts f ON f.image_id = r.image_id";
        const QByteArray filter = word ? "WHERE f.prompt LIKE ?3" : "";
        const QByteArray order =
            word ? "f.created_at DESC, f.image_id DESC" : "r.created_at DESC, r.image_id DESC";
        const QByteArray sql =
            "SELECT r.image_id, r.session_id, r.message_id, r.image_url, r.has_bytes, "
            "COALESCE(r.file_name, gi.file_name), COALESCE(r.mime_type, gi.mime_type), r.created_at, "
            "s.title, m.text, m.generation_options_json, u.model, u.usage_json, f.prompt FROM " +
            source +
            " INNER JOIN generated_images gi ON gi.id = r.image_id "
            "INNER JOIN sessions s ON s.id = r.session_id "
            "INNER JOIN messages m ON m.id = r.message_id "
            "LEFT JOIN message_usage u ON u.message_id = r.message_id " +
            filter + " ORDER BY " + order + " LIMIT ?1 OFFSET ?2";
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr);
        sqlite3_bind_int(statement, 1, LocalStorageService::kHistoryPageSize);
        sqlite3_bind_int(statement, 2, offset);
        const QByteArray pattern = QByteArray("%") + word + "%";
        if (word)
            sqlite3_bind_text(statement, 3, pattern.constData(), -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(statement);
        if (rows != LocalStorageService::kHistoryPageSize)
            qFatal("an offset page held %d rows", rows);
    }

    sqlite3 *m_db = nullptr;
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2)
                                          : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The pages never read an image's bytes, so small pictures show what 1 MB ones do at a fraction of the
    // disk; the file is upgraded by its first open.
    const QString path = benchFile("velora-history-bench.db");
    ensureEarlierReleaseDatabase(path, 5000, 128);
    LocalStorageService store(path);
    awaitFuture(store.initialize(), 600000);
    // A first open completes the file's image rows in the background, writing between the pages timed here;
    // the pages are timed on the file as every later open finds it, and the reader of the pages as read
    // before opens it only then.
    if (!waitUntil([&] { return !store.upgradeProgress(); }, 600000))
        qFatal("the store did not complete the file's image rows");
    std::printf("200 sessions, 100,000 messages, 5,000 images; %d runs each; load average %s\n", kRepetitions,
                qPrintable(loadAverage()));

    const int page = LocalStorageService::kHistoryPageSize;
    const HistoryCursor deep = awaitFuture(store.loadGeneratedImageHistory(kDepth)).back().position;
    const Spread first = time([&] { awaitFuture(store.loadGeneratedImageHistory(page)); });
    const Spread after = time([&] { awaitFuture(store.loadGeneratedImageHistory(page, deep)); });
    printRatio("history page after entry 4,800 / first page (cursor)", after, first);

    // Every image's prompt holds the word: the search's matches are the whole history.
    const QString word = QStringLiteral("日落");
    const HistoryCursor deepMatch =
        awaitFuture(store.searchGeneratedImageHistory(word, kDepth)).back().position;
    const Spread firstMatches = time([&] { awaitFuture(store.searchGeneratedImageHistory(word, page)); });
    const Spread afterMatches =
        time([&] { awaitFuture(store.searchGeneratedImageHistory(word, page, deepMatch)); });
    printRatio("search page after match 4,800 / first page (cursor)", afterMatches, firstMatches);

    OffsetPages before(path);
    const Spread offsetFirst = time([&] { before.history(0); });
    const Spread offsetDeep = time([&] { before.history(kDepth); });
    printRatio("history page at offset 4,800 / first page (OFFSET, before)", offsetDeep, offsetFirst);
    const QByteArray pattern = word.toUtf8();
    const Spread offsetSearchFirst = time([&] { before.search(pattern.constData(), 0); });
    const Spread offsetSearchDeep = time([&] { before.search(pattern.constData(), kDepth); });
    printRatio("search page at offset 4,800 / first page (OFFSET, before)", offsetSearchDeep,
               offsetSearchFirst);
    printRatio("deep history page: cursor / OFFSET", after, offsetDeep);
    printRatio("deep search page: cursor / OFFSET", afterMatches, offsetSearchDeep);
    return 0;
}
