/*
 * Runs the chat store against SQLite files in different states (new, older, newer, damaged) and
 * checks which ones it opens, what it changes in them and what it reads back. A typical test
 * prepares a file with raw SQL, lets the store open it, then compares the schema through direct
 * queries and the content through the store's asynchronous calls. Raw edits of a file the store
 * has already opened come after the store is destroyed and before it is opened again. One test
 * also puts a counting layer between SQLite and the disk, to bound how much of a large file an
 * upgrade reads.
 */
#include "EarlierReleaseFile.h"
#include "StoreFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>

namespace {

/// A file system for SQLite that counts the bytes read from files and offers no memory map, so every page
/// SQLite reads passes through xRead. Installed as the default while it lives.
class CountingFileSystem
{
public:
    // Takes the current default file system, copies its table and replaces only the name, the file
    // size and xOpen. The remaining entries, such as deleting or locating files, stay the real
    // ones. It must be constructed before the connection to be measured is opened, because SQLite
    // picks the file system at open.
    CountingFileSystem()
    {
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real;
        m_vfs.zName = "counting";
        // SQLite allocates this many bytes for each open file: our File comes first and the real
        // file system's own structure directly behind it, so both sizes are needed.
        m_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        m_vfs.xOpen = &open;
        // The 1 makes it the default, so connections that name no file system go through it.
        // SQLite keeps the pointer, so m_vfs must stay at its address until it is unregistered.
        sqlite3_vfs_register(&m_vfs, 1);
    }
    // Makes the real file system the default again for later tests. Connections opened through
    // this one must be closed first, since their files still call into it.
    ~CountingFileSystem()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_real, 1);
    }
    // Running total since the program started, never reset. Callers take a reading before and
    // after and use the difference.
    static qint64 bytesRead() { return s_read.load(); }

private:
    // base has to be the first member: SQLite hands back a pointer to it, and file() casts that
    // pointer to the whole File.
    struct File
    {
        sqlite3_file base;
        // this + 1 is the first byte after File, which is where the extra szOsFile bytes hold the
        // real file's structure.
        sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
    };
    static File *file(sqlite3_file *f) { return reinterpret_cast<File *>(f); }
    static sqlite3_file *real(sqlite3_file *f) { return file(f)->real(); }

    // Opens the real file in the space behind ours, then installs a method table that forwards
    // each call to it. The lambdas capture nothing because SQLite takes plain function pointers;
    // they find the real file from the pointer they receive.
    static int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
    {
        static const sqlite3_io_methods methods = {
            1, // no xFetch: no memory map
            [](sqlite3_file *f) {
                // The real structure has no methods if its open never got far enough to need
                // closing, hence the test before forwarding.
                return real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
            },
            [](sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset) {
                // Counts the amount asked for, before the read is made, so a read that comes back
                // short still counts in full.
                s_read += amount;
                return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
            },
            [](sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xWrite(real(f), data, amount, offset);
            },
            [](sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
            [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
            [](sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); },
            [](sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); },
            [](sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); },
            [](sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
            [](sqlite3_file *f, int op, void *arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            },
            [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); },
            [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        };
        const int rc = s_real->xOpen(s_real, name, real(f), flags, outFlags);
        // SQLite calls xClose after a failed open as well, provided pMethods is set. Mirroring the
        // real file's state means it is closed exactly when the real one needs closing.
        f->pMethods = real(f)->pMethods ? &methods : nullptr;
        return rc;
    }

    // Static because the callbacks have no instance to work with. For that reason only one
    // CountingFileSystem may live at a time: a second would take the first as the real one, and
    // open() would call itself.
    static inline sqlite3_vfs *s_real = nullptr;
    // Atomic because SQLite calls xRead on whichever thread uses the connection, while the test
    // reads the total from its own.
    static inline std::atomic<qint64> s_read = 0;
    sqlite3_vfs m_vfs{};
};

// Returns the whole content for byte-by-byte comparison. A file that can't be opened gives an
// empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each slot builds its own StoreFixture, so no test sees the file of another and their order
// doesn't matter.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    // Pins the complete schema of a new file. A table or index added to the store without being
    // listed here fails the test. The sqlite_ filter drops SQLite's internal objects, such as the
    // indexes behind primary keys.
    void freshFile()
    {
        StoreFixture f;
        f.open();
        QCOMPARE(f.sql("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY name"),
                 QStringList({"app_state", "generated_image_prompts", "generated_image_rows",
                              "generated_image_thumbnails", "generated_images", "generation_request_parents",
                              "generation_requests", "image_lineage", "message_usage", "messages",
                              "session_message_counts", "session_switch_logs", "sessions"}));
        QCOMPARE(f.sql("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY name"),
                 QStringList({"idx_generated_image_prompts_order", "idx_generated_image_rows_message",
                              "idx_generated_image_rows_order", "idx_generated_images_created",
                              "idx_generation_request_parents_image", "idx_generation_requests_answer",
                              "idx_generation_requests_session", "idx_generation_requests_user_message",
                              "idx_image_lineage_child", "idx_image_lineage_parent",
                              "idx_image_lineage_parent_message", "idx_message_usage_session",
                              "idx_messages_session_created", "idx_session_switch_logs_session"}));
        // The current format version; the upgrade tests expect older files to arrive at the same
        // number.
        QCOMPARE(f.sql("PRAGMA user_version"), QStringList{"5"});
        // A new file is given the cleanup marker straight away, so a later start doesn't clear its
        // switch log. sql() joins the columns of a row with a bar, as key|value.
        QCOMPARE(f.sql("SELECT key, value FROM app_state"),
                 QStringList{"legacy_session_switch_logs_cleaned_v1|true"});
        QCOMPARE(
            f.sql("SELECT name FROM pragma_table_info('messages')"),
            QStringList({"id", "session_id", "role", "text", "created_at", "delivery_state", "remote_task_id",
                         "client_request_id", "generation_options_json", "local_images_json"}));
        // A new file declares file_name and mime_type without defaults.
        QCOMPARE(
            f.sql("SELECT dflt_value FROM pragma_table_info('generated_images') WHERE name = 'file_name'"),
            QStringList{"NULL"});
    }

    // Starts from the smallest old layout: messages has 5 columns, generated_images has neither
    // file name nor type, and one row sits in each table. Opening must add what is missing and
    // keep the rows, except for the switch log.
    void versionOneFileIsUpgradedWithItsRows()
    {
        StoreFixture f;
        execSql(f.path,
                "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_activated_at TEXT);"
                "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL, "
                "role TEXT NOT NULL, text TEXT NOT NULL, created_at TEXT NOT NULL);"
                "CREATE TABLE generated_images (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER "
                "NOT NULL, message_id INTEGER NOT NULL, image_url TEXT, created_at TEXT NOT NULL);"
                "CREATE TABLE session_switch_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER "
                "NOT NULL, switched_at TEXT NOT NULL);"
                "INSERT INTO sessions VALUES (1, 'old', '2024-01-01T10:00:00.000', "
                "'2024-01-01T10:00:00.000', NULL);"
                "INSERT INTO messages VALUES (1, 1, 'user', 'hello', '2024-01-01T10:00:01.000');"
                "INSERT INTO generated_images VALUES (1, 1, 1, 'http://x/a.png', '2024-01-01T10:00:01.000');"
                "INSERT INTO session_switch_logs VALUES (1, 1, '2024-01-01T10:00:00.000');"
                "PRAGMA user_version = 1;");
        auto &store = f.open();
        QCOMPARE(f.sql("PRAGMA user_version"), QStringList{"5"});
        // The 5 original columns plus the 5 added by the upgrade: delivery state, remote task id,
        // client request id, generation options and local images.
        QCOMPARE(f.sql("SELECT count(*) FROM pragma_table_info('messages')"), QStringList{"10"});
        // The old file carries no cleanup marker, so its one log row is removed at this first
        // open.
        QCOMPARE(f.sql("SELECT count(*) FROM session_switch_logs"), QStringList{"0"});

        const auto messages = awaitFuture(store.loadMessages(1));
        QCOMPARE(messages.size(), 1);
        const ChatMessage &old = messages.front();
        QCOMPARE(old.text(), QStringLiteral("hello"));
        // The old row had no delivery state. It has to read as completed, and the other added
        // fields as absent, for old history to look finished rather than pending.
        QCOMPARE(old.deliveryState(), MessageDeliveryState::completed);
        QVERIFY(!old.generationOptions() && old.localImages().isEmpty());
        QVERIFY(!old.remoteTaskId() && !old.clientRequestId());
        QCOMPARE(old.generatedImages().size(), 1);
        // The old table stored no name, so this one is a default supplied for the image.
        QCOMPARE(old.generatedImages().front().fileName(), QStringLiteral("generated.png"));
        QCOMPARE(old.generatedImages().front().imageUrl(), QStringLiteral("http://x/a.png"));
        const auto sessions = awaitFuture(store.loadSessions());
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.front().messageCount, 1);
        QVERIFY(!sessions.front().lastActivatedAt);
    }

    void earlierReleaseFileIsReadOnceAndReadsBack()
    {
        // An earlier release keeps each image's created_at, file name and type after its Base64 text, so
        // anything built from those columns reads every image in full. Opening such a file reads none of
        // them; the store then completes what it lacks in the background, reading each image once. Meanwhile
        // and afterwards the history, the timeline and the search read back what the file holds.
        CountingFileSystem counting; // outlives the store, whose connection uses it
        StoreFixture f;
        constexpr int kImages = 24;
        QByteArray bytes(192 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes in each run. fillRange counts in 32-bit words, so
        // 196608 bytes are 49152 words.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        // Base64 turns each 3 bytes into 4 characters: 196608 bytes become 262144 characters per
        // image, far more than the other columns of a row.
        const QString base64 = QString::fromLatin1(bytes.toBase64());
        QString rows = QStringLiteral("INSERT INTO sessions VALUES (1, '旧会话', '2024-01-01T10:00:00.000', "
                                      "'2024-01-01T10:00:00.000', NULL);");
        for (int i = 1; i <= kImages; ++i) {
            // Each answer follows the user message it replied to, whose prompt the search finds.
            const QString asked = QStringLiteral("2024-01-01T10:%1:00.000").arg(i, 2, 10, QLatin1Char('0'));
            const QString time = QStringLiteral("2024-01-01T10:%1:30.000").arg(i, 2, 10, QLatin1Char('0'));
            // Odd numbers get the first word and even ones the second, so 12 of the 24 prompts
            // match the search further down, and image 24 carries the second word.
            const QString words = i % 2 ? QStringLiteral("灯塔") : QStringLiteral("雪山");
            // User messages take ids 101 to 124, leaving 1 to 24 for the answers. For i = 3 the
            // question is id 103 at 10:03:00 and the answer id 3 at 10:03:30, so sorting by time
            // alternates the two.
            rows += QStringLiteral("INSERT INTO messages (id, session_id, role, text, created_at) VALUES "
                                   "(%1, 1, 'user', '画第 %2 张 %3', '%4');")
                        .arg(100 + i)
                        .arg(i)
                        .arg(words, asked);
            rows += QStringLiteral("INSERT INTO messages (id, session_id, role, text, created_at) VALUES "
                                   "(%1, 1, 'bot', '第 %1 张 %2', '%3');")
                        .arg(i)
                        .arg(words, time);
            // No id is given, so the images are numbered 1 to 24 in insertion order and match
            // their message ids. The name check below relies on that when it builds old-N.webp
            // from the entry's id.
            rows += QStringLiteral("INSERT INTO generated_images (session_id, message_id, image_url, "
                                   "image_bytes_base64, file_name, mime_type, created_at) VALUES "
                                   "(1, %1, NULL, %2, 'old-%1.webp', 'image/webp', '%3');")
                        .arg(i)
                        .arg(i == 3 ? QStringLiteral("NULL") : QLatin1Char('\'') + base64 + QLatin1Char('\''),
                             time);
        }
        execSql(f.path, QLatin1String(kEarlierReleaseSchemaSql) + QStringLiteral("BEGIN;") + rows +
                            QStringLiteral("COMMIT;"));
        // 23 images hold text, as image 3 has none: 23 * 262144 = 6029312 characters, one byte
        // each in the file.
        const qint64 imageText = qint64(kImages - 1) * base64.size();
        // Taken after the file has been built, so writing the fixture doesn't count towards the
        // limit.
        const qint64 before = CountingFileSystem::bytesRead();
        f.open();
        // One entry while the pass may still run: a name the pass has not reached is read from the image.
        const auto newest = awaitFuture(f.store->loadGeneratedImageHistory(1));
        QCOMPARE(newest.size(), 1);
        QCOMPARE(newest.front().asset.fileName(), QStringLiteral("old-24.webp"));
        QCOMPARE(newest.front().asset.mimeType(), QStringLiteral("image/webp"));

        // The pass ends (the file is not touched from outside meanwhile: the store would find it locked).
        QVERIFY(waitUntil([&] { return !f.store->upgradeProgress(); }));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_image_rows WHERE file_name IS NULL"),
                 QStringList{"0"});
        const qint64 read = CountingFileSystem::bytesRead() - before;
        // Without a lower bound, a connection that bypassed the counter would read 0 bytes and
        // pass the next check.
        QVERIFY2(read > imageText / 2, "no read passed through the counting file system");
        // One and a half times the text is 9043968 bytes. A single pass over the images (about 6.0
        // million) fits with room for other pages, while reading them twice (about 12.1 million)
        // doesn't.
        QVERIFY2(read < imageText * 3 / 2,
                 qPrintable(QStringLiteral("opening and completing read %1 bytes of a file holding %2 bytes "
                                           "of images")
                                .arg(read)
                                .arg(imageText)));
        auto &store = *f.store;
        const auto history = awaitFuture(store.loadGeneratedImageHistory(48));
        QCOMPARE(history.size(), kImages);
        for (const auto &entry : history) {
            QCOMPARE(entry.asset.fileName(), QStringLiteral("old-%1.webp").arg(entry.id));
            QCOMPARE(entry.asset.mimeType(), QStringLiteral("image/webp"));
        }
        QCOMPARE(history.front().sessionTitle, QStringLiteral("旧会话"));
        QCOMPARE(history.front().messageText, QStringLiteral("第 24 张 雪山"));
        QVERIFY(history.front().hasStoredBytes);
        // The history runs from newest to oldest, so index 0 is image 24 and index 24 - 3 = 21 is
        // image 3.
        QVERIFY(!history[kImages - 3].hasStoredBytes); // the image of message 3 has no bytes
        QCOMPARE(awaitFuture(store.loadGeneratedImageBytes(history.front().id)), bytes);

        const auto page = awaitFuture(store.loadMessages(1));
        // There are 48 messages, a question and an answer for each image. The page holds all of
        // them or the page limit, whichever is smaller.
        QCOMPARE(page.size(), std::min(2 * kImages, LocalStorageService::kMessagePageSize));
        // A page ends with the newest message, here answer 24 at 10:24:30, which comes after its
        // question at 10:24:00.
        QCOMPARE(page.back().generatedImages().size(), 1);
        QVERIFY(page.back().generatedImages().front().bytesInStore());
        QCOMPARE(
            awaitFuture(store.loadGeneratedImageBytes(*page.back().generatedImages().front().storedId())),
            bytes);
        QCOMPARE(page.back().generatedImages().front().fileName(), QStringLiteral("old-24.webp"));

        // The 12 odd-numbered images match, each counted once although the word stands in both the
        // question and the answer.
        QCOMPARE(awaitFuture(store.searchGeneratedImageHistory(QStringLiteral("灯塔"), 48)).size(),
                 kImages / 2);

        // The next start finds everything in place and reads the same.
        auto &again = f.reopen();
        QCOMPARE(awaitFuture(again.loadGeneratedImageHistory(48)).size(), kImages);
    }

    void filesOfEarlierBuildsLoseTheirRetiredIndexes()
    {
        // Builds before this one kept the history's words in generated_image_search and indexed
        // generated_images by columns stored after the images; they are replaced, and nothing is lost.
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // The searched word appears only in this prompt. The answer saved next doesn't contain it,
        // so finding the image later proves that the link from image to prompt was rebuilt.
        awaitFuture(store.saveMessage(ChatMessage({.text = "旧的灯塔", .role = Role::user}), session.id));
        awaitFuture(store.saveMessage(
            ChatMessage({.text = "已完成图片生成，共 1 张。",
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes("png", "a.png", "image/png")}}),
            session.id));
        // Closes the store's connection, so the edits below have the file to themselves and the
        // next open starts afresh.
        f.store.reset();
        // Turns the current file back into the older layout by dropping the new table and adding
        // the retired table, trigger and indexes. user_version stays at 5, so the store has to
        // notice the old objects themselves, not a lower version.
        execSql(
            f.path,
            "DROP TABLE generated_image_rows;"
            "CREATE TABLE generated_image_search (image_id INTEGER PRIMARY KEY, created_at TEXT NOT NULL, "
            "message_text TEXT NOT NULL);"
            "CREATE TRIGGER generated_image_search_delete AFTER DELETE ON generated_images BEGIN "
            "DELETE FROM generated_image_search WHERE image_id = OLD.id; END;"
            "CREATE INDEX idx_generated_images_message ON generated_images(message_id, created_at);"
            "CREATE INDEX idx_generated_images_history ON generated_images(created_at DESC, id DESC);");
        auto &reopened = f.reopen();
        // The LIKE pattern catches both the table and its trigger; the two indexes have other
        // names and are listed.
        QCOMPARE(f.sql("SELECT name FROM sqlite_master WHERE name LIKE '%generated_image_search%' OR name IN "
                       "('idx_generated_images_message', 'idx_generated_images_history')"),
                 QStringList());
        const auto found = awaitFuture(reopened.searchGeneratedImageHistory(QStringLiteral("灯塔"), 48));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.front().asset.fileName(), QStringLiteral("a.png"));
        awaitFuture(reopened.deleteSession(session.id));
        // Deleting the session must also empty the rebuilt table, or the history would keep
        // entries for images that are gone.
        QCOMPARE(f.sql("SELECT count(*) FROM generated_image_rows"), QStringList{"0"});
    }

    void newerFileIsRefusedAndLeftAsItWas()
    {
        // A newer release may have changed what its tables mean; this build neither opens the file nor starts
        // an empty store over it, at this start or the next.
        StoreFixture f;
        // Version 7 is above the supported 5. The extra column and table stand for content this
        // build doesn't know, and the byte comparison covers them too.
        execSql(f.path,
                "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_activated_at TEXT, "
                "color TEXT);"
                "CREATE TABLE future_things (x TEXT);"
                "INSERT INTO future_things VALUES ('kept');"
                "INSERT INTO sessions VALUES (4, 't', '2024-01-01T10:00:00.000', '2024-01-01T10:00:00.000', "
                "NULL, 'red');"
                "PRAGMA user_version = 7;");
        const QByteArray before = fileBytes(f.path);
        // The second round uses a new service on the same path, showing that the first refusal
        // left nothing behind that would let the next start through.
        for (int start = 0; start < 2; ++start) {
            const QString error = VELORA_THROWN_TEXT(awaitFuture(f.store->initialize()));
            QCOMPARE(error, QStringLiteral(
                                "本地数据文件由更新版本的 Velora 写入（数据格式版本 7），这个版本只能打开"
                                "数据格式版本 5 及更早的文件，因此没有打开它。文件保持原样，没有做任何更改；"
                                "请用更新版本的 Velora 打开。"));
            // A refused open leaves the service uninitialized, so later calls fail with the same
            // text as calls made before initialize().
            QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(f.store->createSession())),
                     QStringLiteral("数据库尚未初始化。"));
            QCOMPARE(fileBytes(f.path), before);
            f.store = std::make_unique<LocalStorageService>(f.path);
        }
        // No journal, copy or replacement database may appear beside the file either.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"qmv_chat_local.db"});
    }

    // SQLite allows NULL in a primary key that isn't an INTEGER one unless NOT NULL is declared,
    // which is how the older table below can hold a row without a key.
    void appStateKeyIsNotNull()
    {
        // A new file declares it; a file of a build that did not gets the table rebuilt with its rows.
        StoreFixture f;
        f.open();
        // notnull is quoted because it is also an SQL keyword in SQLite.
        const QString notNull =
            QStringLiteral("SELECT \"notnull\" FROM pragma_table_info('app_state') WHERE name = 'key'");
        QCOMPARE(f.sql(notNull), QStringList{"1"});
        f.store.reset();
        execSql(f.path, "DROP TABLE app_state;"
                        "CREATE TABLE app_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                        "INSERT INTO app_state VALUES ('legacy_session_switch_logs_cleaned_v1', 'true');"
                        "INSERT INTO app_state VALUES ('privacy_notice_acknowledged', 'true');"
                        "INSERT INTO app_state VALUES (NULL, 'unreachable');");
        auto &store = f.reopen();
        QCOMPARE(f.sql(notNull), QStringList{"1"});
        // Of the three rows put in, the two with a key survive; the one with a NULL key can't
        // exist in the rebuilt table and is dropped.
        QCOMPARE(
            f.sql("SELECT key, value FROM app_state ORDER BY key"),
            QStringList({"legacy_session_switch_logs_cleaned_v1|true", "privacy_notice_acknowledged|true"}));
        QCOMPARE(awaitFuture(store.readAppState(QStringLiteral("privacy_notice_acknowledged"))),
                 std::optional<QString>(QStringLiteral("true")));
        // Writing and reading a new key shows that the rebuilt table works for both, not just that
        // its rows were copied.
        awaitFuture(store.writeAppState(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(awaitFuture(store.readAppState(QStringLiteral("k"))),
                 std::optional<QString>(QStringLiteral("v")));
    }

    // The version stays at 5 while two columns are missing, so the store must check the columns
    // themselves on opening. Skipping the check for files of the current version would leave them
    // out.
    void compatibilityPassAddsMissingJsonColumns()
    {
        StoreFixture f;
        f.open();
        f.store.reset();
        execSql(f.path, "ALTER TABLE messages DROP COLUMN local_images_json;"
                        "ALTER TABLE messages DROP COLUMN generation_options_json;");
        f.reopen();
        // There is no ORDER BY, so the names come in table order, and the columns must be put back
        // with the options before the local images.
        QCOMPARE(f.sql("SELECT name FROM pragma_table_info('messages') WHERE name LIKE '%_json'"),
                 QStringList({"generation_options_json", "local_images_json"}));
    }

    // The cleanup depends on the marker in app_state, not on the file version: with the marker a
    // log row survives a restart, without it the row is removed and the marker written again.
    void cleanupRunsOnce()
    {
        StoreFixture f;
        f.open();
        f.store.reset();
        execSql(f.path, "INSERT INTO session_switch_logs (session_id, switched_at) VALUES (1, 'x')");
        f.reopen();
        QCOMPARE(f.sql("SELECT count(*) FROM session_switch_logs"), QStringList{"1"}); // marker present: kept
        f.store.reset();
        execSql(f.path, "DELETE FROM app_state");
        f.reopen();
        QCOMPARE(f.sql("SELECT count(*) FROM session_switch_logs"), QStringList{"0"});
        QCOMPARE(f.sql("SELECT value FROM app_state WHERE key = 'legacy_session_switch_logs_cleaned_v1'"),
                 QStringList{"true"});
    }

    // Creating the fixture only constructs the store. Reads, writes and the full clear must each
    // fail through their future with the same message.
    void operationsBeforeInitializeFail()
    {
        StoreFixture f;
        auto &store = *f.store;
        const QString expected = QStringLiteral("数据库尚未初始化。");
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(store.createSession())), expected);
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(store.loadMessages(1))), expected);
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(store.loadGeneratedImageHistory(48))), expected);
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(store.writeAppState("k", "v"))), expected);
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(store.clearAllLocalData())), expected);
        // Neither construction nor the failed calls may create the file; that is left to
        // initialize().
        QVERIFY(!QFile::exists(f.path));
    }

    // The session saved between the two calls must still be there, so a second initialize() can't
    // start over with an empty store.
    void initializeTwiceIsHarmless()
    {
        StoreFixture f;
        auto &store = f.open();
        awaitFuture(store.createSession());
        awaitFuture(store.initialize());
        QCOMPARE(awaitFuture(store.loadSessions()).size(), 1);
    }

    void damagedFilesAreLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        // 40 bytes repeated 200 times make 8000 bytes of plain text, with no SQLite signature at
        // the start.
        QTest::newRow("text file") << QByteArray("this is not a database, just some notes\n").repeated(200);
        QByteArray header("SQLite format 3");
        // The signature is 16 bytes including its final zero, which the string literal alone
        // wouldn't bring into the array.
        header.append('\0');
        // 16 + 84 = 100 bytes, the length of a SQLite header. The signature is right but the
        // fields behind it aren't, so this case gets past a check that looks at the signature
        // alone.
        QTest::newRow("truncated header") << header + QByteArray(84, '\xff') + QByteArray(4000, 'x');
    }
    void damagedFilesAreLeftUntouched()
    {
        QFETCH(QByteArray, content);
        StoreFixture f;
        {
            // The inner scope closes the file, which flushes the content to disk before the store
            // opens it.
            QFile file(f.path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString error = VELORA_THROWN_TEXT(awaitFuture(f.store->initialize()));
        // 26 is SQLite's code for a file that is not a database. Only the start of the message and
        // the code are compared, as the rest is SQLite's own wording.
        QVERIFY2(error.startsWith(QStringLiteral("本地数据文件已损坏或不是 Velora 的数据文件")) &&
                     error.contains(QStringLiteral("（SQLite 26：")),
                 qPrintable(error));
        QFile file(f.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content must match byte for byte: the store may not repair, replace or empty a file
        // it can't read.
        QCOMPARE(file.readAll(), content);
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(f.store->loadSessions())),
                 QStringLiteral("数据库尚未初始化。"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
