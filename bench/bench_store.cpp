// Store timings on a large database; prints figures, asserts nothing.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

// Times the store's operations one after another on the large database, awaiting every future
// inside the timed lambda so that a figure runs to the result and not just to the call. After the
// first measurement a single store stays open, and the pages fetched by some measurements supply
// the cursors and ids that later ones use, so their order matters. The save and rewrite
// measurements add messages to session 200 of that same file. A separate temporary database,
// filled through raw SQL, then serves the figures for answers with recorded usage.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = ensureLargeDatabase();

    measure("initialize (existing file, new store)", [&] {
        // Constructed inside the lambda, so a run pays for opening the file and for closing it
        // again, and no store of an earlier run is still open.
        LocalStorageService store(path);
        awaitFuture(store.initialize());
    });

    LocalStorageService store(path);
    awaitFuture(store.initialize());
    measure("loadSessions (200 sessions, 100k messages)", [&] { awaitFuture(store.loadSessions()); });
    measure("loadLatestSession", [&] { awaitFuture(store.loadLatestSession()); });
    measure("activateSession (a write)", [&] { awaitFuture(store.activateSession(179)); });
    measure("readAppState",
            [&] { awaitFuture(store.readAppState(QStringLiteral("retain_reference_images_v1"))); });
    QList<ChatMessage> newest;
    measure("loadMessages newest page", [&] { newest = awaitFuture(store.loadMessages(1)); });
    // The cursor is the creation time and id of the first message of the page, which must be
    // neither empty nor unsaved, since both front() and the id are dereferenced.
    measure("loadMessages older page (cursor)",
            [&] { awaitFuture(store.loadMessages(1, newest.front().createdAt(), *newest.front().id())); });
    measure(
        "loadMessages page 100 pages back",
        [&] {
            // Starts from a copy of the newest page, so a run walks the same 100 pages. Each
            // cursor comes from the page just loaded, hence the steps cannot overlap, and the
            // session must be long enough that no page comes back empty.
            auto page = newest;
            for (int i = 0; i < 100; ++i)
                page = awaitFuture(store.loadMessages(1, page.front().createdAt(), *page.front().id()));
        },
        1);
    QList<GeneratedImageHistoryEntry> history;
    measure("loadGeneratedImageHistory(48), 1 MB images",
            [&] { history = awaitFuture(store.loadGeneratedImageHistory(48)); });
    // Deep in the history, but a full page before its end: the file holds $VELORA_BENCH_IMAGES images.
    const int depth = std::min(4800, benchImageCount() - 2 * LocalStorageService::kHistoryPageSize);
    // Loads depth entries and keeps the position of the last, so the page asked for after it
    // begins at entry depth + 1. With a history page of 48 and 1,000 images, depth is min(4800,
    // 1000 - 96) = 904. The file must hold more than two history pages of images, or back() has no
    // entry to return.
    const HistoryCursor deep = awaitFuture(store.loadGeneratedImageHistory(depth)).back().position;
    // Held in a variable because measure gets a bare pointer to these bytes, which must stay alive
    // while it runs.
    const QByteArray deepLabel =
        QStringLiteral("loadGeneratedImageHistory(48) after entry %1").arg(depth).toUtf8();
    measure(deepLabel.constData(), [&] {
        // A short page would mean less work and a figure that looks better than it is, so the run
        // ends instead.
        if (awaitFuture(store.loadGeneratedImageHistory(48, deep)).size() != 48)
            qFatal("the page after entry %d is not full", depth);
    });
    measure("loadGeneratedImageBytes, one 1 MB image (a card)",
            [&] { awaitFuture(store.loadGeneratedImageBytes(history.front().id)); });
    // Every image's message text matches the first query; the second matches none (the whole table is read).
    measure("searchGeneratedImageHistory(\"日落\", 48), all match",
            [&] { awaitFuture(store.searchGeneratedImageHistory(QStringLiteral("日落"), 48)); });
    measure("searchGeneratedImageHistory(\"灯塔\", 48), no match",
            [&] { awaitFuture(store.searchGeneratedImageHistory(QStringLiteral("灯塔"), 48)); });
    measure("searchGeneratedImageHistory(\"消息 49\", 48), few match",
            [&] { awaitFuture(store.searchGeneratedImageHistory(QStringLiteral("消息 49"), 48)); });
    // 1 << 20 is 1,048,576 bytes. Filled once out here, so that the timed lambdas do not include
    // it.
    const QByteArray image(1 << 20, 'x');
    measure("saveMessage with two 1 MB images", [&] {
        awaitFuture(store.saveMessage(
            ChatMessage({.text = "bench",
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes(image, "a.png", "image/png"),
                                             GeneratedImageAsset::fromBytes(image, "b.png", "image/png")}}),
            200));
    });

    // The rewrite the workspace makes: an answer of four 1 MB images whose last one came as an address and
    // whose bytes arrived after it, beside saving the same answer anew (rounds alternate which runs first).
    {
        const auto asset = [&](const char *name) {
            return GeneratedImageAsset::fromBytes(image, QString::fromLatin1(name), "image/png");
        };
        // Only the last entry lacks bytes; the fetched list below differs from this one at index 3
        // alone, so an update has one image to bring in.
        const QList<GeneratedImageAsset> stored = {
            asset("a.png"), asset("b.png"), asset("c.png"),
            GeneratedImageAsset::fromUrl("http://x/d.png", "d.png", "image/png")};
        QList<GeneratedImageAsset> fetched = stored;
        fetched[3] = asset("d.png");
        const auto answer = [](QList<GeneratedImageAsset> images) {
            return ChatMessage({.text = "bench", .role = Role::bot, .generatedImages = std::move(images)});
        };
        // Dividing nanoseconds by 1e6 gives milliseconds with their fraction, which the ratio of
        // two short runs needs.
        const auto timed = [](auto run) {
            QElapsedTimer clock;
            clock.start();
            run();
            return clock.nsecsElapsed() / 1e6;
        };
        QList<double> ratios;
        for (int round = 0; round < 7; ++round) {
            // Saved anew in each round and outside the timing, so the update always meets a
            // message whose fourth image is still an address, never one that an earlier round has
            // completed.
            const ChatMessage saved = awaitFuture(store.saveMessage(answer(stored), 200));
            const auto update = [&] {
                awaitFuture(store.updateMessage(saved.withGeneratedImages(fetched), *saved.id()));
            };
            const auto save = [&] { awaitFuture(store.saveMessage(answer(fetched), 200)); };
            double updateMs = 0, saveMs = 0;
            // Rounds 0, 2, 4 and 6 time the save first and rounds 1, 3 and 5 the update, so
            // neither always profits from what the other left in the caches.
            if (round % 2) {
                updateMs = timed(update);
                saveMs = timed(save);
            } else {
                saveMs = timed(save);
                updateMs = timed(update);
            }
            // Both times come from the same round, so a slow spell of the machine weighs on both.
            // An update of 30 ms beside a save of 120 ms gives 0.25; above 1 the rewrite costs
            // more than saving anew.
            ratios << updateMs / saveMs;
        }
        printSpread("updateMessage, 1 of 4 images fetched / saveMessage", ratios);
    }

    // Sessions whose answers reported their usage: the list sums it per session and model at every load.
    QTemporaryDir usageDir;
    // The folder is declared before the store that opens this file and so is destroyed after it,
    // when the file is closed.
    const QString usagePath = usageDir.filePath("velora-usage-bench.db");
    {
        // Opened only to create the tables that the SQL below fills; the block closes it before
        // the raw connection writes.
        LocalStorageService usageStore(usagePath);
        awaitFuture(usageStore.initialize());
    }
    sqlite3 *db = nullptr;
    sqlite3_open(usagePath.toUtf8().constData(), &db);
    // The rows go in as one transaction, sessions before the messages that name them. Message i
    // belongs to session 1 + i % 200: message 199 to session 200, message 200 to session 1, which
    // makes 250 answers for each session. Ids divisible by 3 get the mini model, 16,666 of the
    // 50,000, so a session's usage spans two models. The insert into message_usage names no
    // columns, so its eight values must follow the order of the table's columns.
    sqlite3_exec(
        db,
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO sessions (id, title, created_at, updated_at) "
        "SELECT i, 'bench', '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
        "INSERT INTO messages (id, session_id, role, text, created_at) "
        "SELECT i, 1 + i % 200, 'bot', 'answer', '2025-01-01T00:00:00.000' FROM n;"
        "INSERT INTO message_usage SELECT id, session_id, CASE id % 3 WHEN 0 THEN 'gpt-image-1-mini' ELSE "
        "'gpt-image-1' END, "
        "'{\"input_tokens\":50,\"output_tokens\":4160}', 50, 0, 0, 4160 FROM messages;"
        "COMMIT;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    LocalStorageService usageStore(usagePath);
    awaitFuture(usageStore.initialize());
    measure("loadSessions (200 sessions, 50k answers with usage)",
            [&] { awaitFuture(usageStore.loadSessions()); });
    measure("loadMessages newest page, every answer with usage",
            [&] { awaitFuture(usageStore.loadMessages(1)); });
    return 0;
}
