#include "StoreFixture.h"

#include <QCryptographicHash>
#include <QFile>

class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void freshFile()
    {
        StoreFixture f;
        f.open();
        QCOMPARE(f.sql("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY name"),
                 QStringList({"app_state", "generated_image_prompts", "generated_images", "message_usage",
                              "messages", "session_message_counts", "session_switch_logs", "sessions"}));
        QCOMPARE(f.sql("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY name"),
                 QStringList({"idx_generated_image_prompts_order", "idx_generated_images_created",
                              "idx_generated_images_history", "idx_generated_images_message",
                              "idx_message_usage_session", "idx_messages_session_created",
                              "idx_session_switch_logs_session"}));
        QCOMPARE(f.sql("PRAGMA user_version"), QStringList{"5"});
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
        QCOMPARE(f.sql("SELECT count(*) FROM pragma_table_info('messages')"), QStringList{"10"});
        QCOMPARE(f.sql("SELECT count(*) FROM session_switch_logs"), QStringList{"0"});

        const auto messages = awaitFuture(store.loadMessages(1));
        QCOMPARE(messages.size(), 1);
        const ChatMessage &old = messages.front();
        QCOMPARE(old.text(), QStringLiteral("hello"));
        QCOMPARE(old.deliveryState(), MessageDeliveryState::completed);
        QVERIFY(!old.generationOptions() && old.localImages().isEmpty());
        QVERIFY(!old.remoteTaskId() && !old.clientRequestId());
        QCOMPARE(old.generatedImages().size(), 1);
        QCOMPARE(old.generatedImages().front().fileName(), QStringLiteral("generated.png"));
        QCOMPARE(old.generatedImages().front().imageUrl(), QStringLiteral("http://x/a.png"));
        const auto sessions = awaitFuture(store.loadSessions());
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.front().messageCount, 1);
        QVERIFY(!sessions.front().lastActivatedAt);
    }

    void newerFileKeepsEverything()
    {
        StoreFixture f;
        execSql(f.path,
                "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_activated_at TEXT, "
                "color TEXT);"
                "CREATE TABLE future_things (x TEXT);"
                "INSERT INTO future_things VALUES ('kept');"
                "INSERT INTO sessions VALUES (4, 't', '2024-01-01T10:00:00.000', '2024-01-01T10:00:00.000', "
                "NULL, 'red');"
                "PRAGMA user_version = 7;");
        f.open();
        QCOMPARE(f.sql("PRAGMA user_version"), QStringList{"5"});
        QCOMPARE(f.sql("SELECT x FROM future_things"), QStringList{"kept"});
        QCOMPARE(f.sql("SELECT id, color FROM sessions"), QStringList{"4|red"});
        QCOMPARE(f.sql("SELECT count(*) FROM pragma_table_info('messages')"), QStringList{"10"});
        // Tables made by the compatibility pass carry the defaults for name and type.
        QCOMPARE(
            f.sql("SELECT dflt_value FROM pragma_table_info('generated_images') WHERE name = 'mime_type'"),
            QStringList{"'image/png'"});
    }

    void compatibilityPassAddsMissingJsonColumns()
    {
        StoreFixture f;
        f.open();
        f.store.reset();
        execSql(f.path, "ALTER TABLE messages DROP COLUMN local_images_json;"
                        "ALTER TABLE messages DROP COLUMN generation_options_json;");
        f.reopen();
        QCOMPARE(f.sql("SELECT name FROM pragma_table_info('messages') WHERE name LIKE '%_json'"),
                 QStringList({"generation_options_json", "local_images_json"}));
    }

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
        QVERIFY(!QFile::exists(f.path));
    }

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
        QTest::newRow("text file") << QByteArray("this is not a database, just some notes\n").repeated(200);
        QByteArray header("SQLite format 3");
        header.append('\0');
        QTest::newRow("truncated header") << header + QByteArray(84, '\xff') + QByteArray(4000, 'x');
    }
    void damagedFilesAreLeftUntouched()
    {
        QFETCH(QByteArray, content);
        StoreFixture f;
        {
            QFile file(f.path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString error = VELORA_THROWN_TEXT(awaitFuture(f.store->initialize()));
        QVERIFY2(error.startsWith(QStringLiteral("本地数据文件已损坏或不是 Velora 的数据文件")) &&
                     error.contains(QStringLiteral("（SQLite 26：")),
                 qPrintable(error));
        QFile file(f.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(f.store->loadSessions())),
                 QStringLiteral("数据库尚未初始化。"));
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
