// Store timings on a large database; prints figures, asserts nothing.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path =
        QDir(qEnvironmentVariable("VELORA_BENCH_DIR", QDir::tempPath())).filePath("velora-bench.db");
    ensureLargeDatabase(path);

    measure("initialize (existing file, new store)", [&] {
        LocalStorageService store(path);
        awaitFuture(store.initialize());
    });

    LocalStorageService store(path);
    awaitFuture(store.initialize());
    measure("loadSessions (200 sessions, 100k messages)", [&] { awaitFuture(store.loadSessions()); });
    QList<ChatMessage> newest;
    measure("loadMessages newest page", [&] { newest = awaitFuture(store.loadMessages(1)); });
    measure("loadMessages older page (cursor)",
            [&] { awaitFuture(store.loadMessages(1, newest.front().createdAt(), *newest.front().id())); });
    measure(
        "loadMessages page 100 pages back",
        [&] {
            auto page = newest;
            for (int i = 0; i < 100; ++i)
                page = awaitFuture(store.loadMessages(1, page.front().createdAt(), *page.front().id()));
        },
        1);
    measure("loadGeneratedImageHistory(48), 1 MB images",
            [&] { awaitFuture(store.loadGeneratedImageHistory(48)); });
    const QByteArray image(1 << 20, 'x');
    measure("saveMessage with two 1 MB images", [&] {
        awaitFuture(store.saveMessage(
            ChatMessage({.text = "bench",
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes(image, "a.png", "image/png"),
                                             GeneratedImageAsset::fromBytes(image, "b.png", "image/png")}}),
            200));
    });
    return 0;
}
