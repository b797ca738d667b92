#include "StoreFixture.h"

namespace {

GeneratedImageAsset pngAsset(const QByteArray &bytes, const QString &name = QStringLiteral("a.png"))
{
    return GeneratedImageAsset::fromBytes(bytes, name, QStringLiteral("image/png"));
}

QList<qint64> idsOf(const QList<ChatMessage> &messages)
{
    QList<qint64> ids;
    for (const auto &m : messages)
        ids << *m.id();
    return ids;
}

} // namespace

class TestMessagesStore : public QObject
{
    Q_OBJECT

private slots:
    void plainMessageStoresNulls()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const auto saved =
            awaitFuture(store.saveMessage(textMessage("hi", "2025-03-07T09:05:02.417"), session.id));
        QVERIFY(saved.id().has_value());
        QCOMPARE(
            f.sql("SELECT role, text, created_at, delivery_state, generation_options_json, local_images_json "
                  "FROM messages"),
            QStringList{"user|hi|2025-03-07T09:05:02.417|completed|NULL|NULL"});
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"0"});
        // The session's update time becomes the message's own time.
        QCOMPARE(f.sql("SELECT updated_at FROM sessions"), QStringList{"2025-03-07T09:05:02.417"});
        const auto loaded = awaitFuture(store.loadMessages(session.id));
        QCOMPARE(loaded.size(), 1);
        QVERIFY(loaded[0].localImages().isEmpty() && loaded[0].generatedImages().isEmpty());
        QVERIFY(!loaded[0].generationOptions());
    }

    void jsonColumnsAreExact()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const QByteArray a("\x89PNG-a"), b("\xff\xd8jpeg-b");
        const ChatMessage message({.text = "看\"图\"",
                                   .localImages = {ChatImageAttachment(a, "参考 1.png", "image/png"),
                                                   ChatImageAttachment(b, "b.jpg", "image/jpeg")},
                                   .generationOptions = ImageGenerationOptions("1024x1536", "high")});
        awaitFuture(store.saveMessage(message, session.id));
        const QString expectedImages =
            QStringLiteral("[{\"name\":\"参考 1.png\",\"mimeType\":\"image/png\","
                           "\"bytesBase64\":\"%1\"},{\"name\":\"b.jpg\",\"mimeType\":"
                           "\"image/jpeg\",\"bytesBase64\":\"%2\"}]")
                .arg(QString::fromLatin1(a.toBase64()), QString::fromLatin1(b.toBase64()));
        QCOMPARE(f.sql("SELECT local_images_json FROM messages"), QStringList{expectedImages});
        QCOMPARE(f.sql("SELECT generation_options_json FROM messages"),
                 QStringList{"{\"size\":\"1024x1536\",\"quality\":\"high\"}"});
        const auto loaded = awaitFuture(store.loadMessages(session.id)).front();
        QCOMPARE(loaded.localImages(), message.localImages());
        QCOMPARE(loaded.generationOptions(), message.generationOptions());
        QCOMPARE(loaded.text(), message.text());
    }

    void tolerantDecoding_data()
    {
        QTest::addColumn<QString>("optionsJson");
        QTest::addColumn<QString>("imagesJson");
        QTest::addColumn<QString>("expectedOptions"); // "size/quality" or "none"
        QTest::addColumn<int>("expectedImages");
        const QString oneImage = QStringLiteral("[{\"bytesBase64\":\"aGk=\"}]");
        QTest::newRow("legacy 16:9") << "{\"aspectRatio\":\"16:9\"}" << oneImage << "1536x1024/auto" << 1;
        QTest::newRow("legacy unknown ratio") << "{\"aspectRatio\":\"5:4\"}"
                                              << "[]"
                                              << "auto/auto" << 0;
        QTest::newRow("size outside table") << "{\"size\":\"640x480\",\"quality\":\"high\"}"
                                            << "{}"
                                            << "auto/high" << 0;
        QTest::newRow("all empty") << "{\"size\":\"\"}"
                                   << "null"
                                   << "none" << 0;
        QTest::newRow("damaged json") << "{size:"
                                      << "[{\"name\":1"
                                      << "none" << 0;
        QTest::newRow("not an object") << "[1]"
                                       << "\"text\""
                                       << "none" << 0;
        QTest::newRow("image without bytes skipped")
            << "{\"quality\":\"low\"}"
            << "[{\"name\":\"a\"},{\"bytesBase64\":\"aGk=\",\"name\":7},5]"
            << "auto/low" << 1;
        QTest::newRow("damaged base64 skipped") << ""
                                                << "[{\"bytesBase64\":\"!!notbase64!!\"}]"
                                                << "none" << 0;
    }
    void tolerantDecoding()
    {
        QFETCH(QString, optionsJson);
        QFETCH(QString, imagesJson);
        QFETCH(QString, expectedOptions);
        QFETCH(int, expectedImages);
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const auto saved =
            awaitFuture(store.saveMessage(textMessage("m", "2025-01-01T00:00:00.000"), session.id));
        execSql(f.path, QStringLiteral(
                            "UPDATE messages SET generation_options_json = '%1', local_images_json = '%2', "
                            "role = 'robot', delivery_state = 'weird'")
                            .arg(optionsJson, imagesJson));
        const auto loaded = awaitFuture(store.loadMessages(session.id)).front();
        const auto &options = loaded.generationOptions();
        QCOMPARE(options ? options->size() + "/" + options->quality() : QStringLiteral("none"),
                 expectedOptions);
        QCOMPARE(loaded.localImages().size(), expectedImages);
        if (expectedImages == 1) {
            QCOMPARE(loaded.localImages()[0].bytes(), QByteArray("hi"));
            QCOMPARE(loaded.localImages()[0].mimeType(), QStringLiteral("image/png"));
        }
        QCOMPARE(loaded.role(), Role::bot);
        QCOMPARE(loaded.deliveryState(), MessageDeliveryState::completed);
        Q_UNUSED(saved);
    }

    void pagingFortyMessages()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        QList<qint64> all;
        for (int i = 0; i < 40; ++i) {
            const QString time = QStringLiteral("2025-01-01T10:00:%1.000").arg(i, 2, 10, QLatin1Char('0'));
            all << *awaitFuture(store.saveMessage(textMessage(QString::number(i), time), session.id)).id();
        }
        const auto newest = awaitFuture(store.loadMessages(session.id));
        QCOMPARE(idsOf(newest), all.mid(4));
        const auto older =
            awaitFuture(store.loadMessages(session.id, newest.front().createdAt(), *newest.front().id()));
        QCOMPARE(idsOf(older), all.mid(0, 4));
    }

    void pagingOverEqualAndMicrosecondTimestamps()
    {
        // Rows as an older release wrote them: many share one time, some carry microseconds.
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        QStringList inserts;
        for (int i = 0; i < 100; ++i) {
            QString time;
            if (i < 50)
                time = QStringLiteral("2025-03-07T09:05:02.417"); // 50 equal times
            else if (i % 2)
                time = QStringLiteral("2025-03-07T09:05:02.417%1").arg(100 + i, 3, 10, QLatin1Char('0'));
            else
                time = QStringLiteral("2025-03-07T09:05:03.%1").arg(i, 3, 10, QLatin1Char('0'));
            inserts << QStringLiteral("INSERT INTO messages (session_id, role, text, created_at) "
                                      "VALUES (%1, 'user', '%2', '%3');")
                           .arg(session.id)
                           .arg(i)
                           .arg(time);
        }
        execSql(f.path, inserts.join(u'\n'));
        const QStringList expectedOrder =
            f.sql(QStringLiteral("SELECT id FROM messages WHERE session_id = %1 ORDER BY created_at, id")
                      .arg(session.id));

        QList<ChatMessage> shown = awaitFuture(store.loadMessages(session.id));
        QList<int> pageSizes{int(shown.size())};
        while (true) {
            const auto page =
                awaitFuture(store.loadMessages(session.id, shown.front().createdAt(), *shown.front().id()));
            if (page.isEmpty())
                break;
            pageSizes << int(page.size());
            shown = page + shown;
        }
        QCOMPARE(pageSizes, QList<int>({36, 36, 28}));
        QStringList shownIds;
        for (const auto &m : shown)
            shownIds << QString::number(*m.id());
        QCOMPARE(shownIds, expectedOrder); // none lost, none repeated, in time order
        QCOMPARE(shown.last().createdAt().toString().size(), 23);
    }

    void imagesRoundTripAndUpdate()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const ChatMessage bot(
            {.text = "done",
             .role = Role::bot,
             .createdAt = *Timestamp::parse(u"2025-01-01T00:00:00.000"),
             .generatedImages = {GeneratedImageAsset::fromUrl("http://x/1.png", "1.png", "image/png"),
                                 GeneratedImageAsset::fromUrl("http://x/2.png", "2.png", "image/png")}});
        const auto saved = awaitFuture(store.saveMessage(bot, session.id));
        QCOMPARE(f.sql("SELECT image_url, image_bytes_base64, created_at FROM generated_images ORDER BY id"),
                 QStringList({"http://x/1.png|NULL|2025-01-01T00:00:00.000",
                              "http://x/2.png|NULL|2025-01-01T00:00:00.000"}));
        const QStringList oldIds = f.sql("SELECT id FROM generated_images ORDER BY id");

        const auto rewritten = awaitFuture(store.updateMessage(
            saved.withGeneratedImages({pngAsset("one", "1.png"), pngAsset("two", "2.png")}), *saved.id()));
        QVERIFY(rewritten && rewritten->id() == saved.id());
        QCOMPARE(f.sql("SELECT image_url, image_bytes_base64 FROM generated_images ORDER BY id"),
                 QStringList({"NULL|b25l", "NULL|dHdv"}));
        QVERIFY(f.sql("SELECT id FROM generated_images ORDER BY id") != oldIds);
        // An update moves the session's time to now, not to the message's time.
        QVERIFY(f.sql("SELECT updated_at FROM sessions")[0] > QStringLiteral("2025-01-01T00:00:00.000"));
        const auto loaded = awaitFuture(store.loadMessages(session.id)).front();
        QCOMPARE(loaded.generatedImages()[1].imageBytes(), QByteArray("two"));

        QVERIFY(!awaitFuture(store.updateMessage(saved, 4242)));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"2"});
    }

    void damagedImageBase64ReadsWithoutBytes()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        awaitFuture(store.saveMessage(
            ChatMessage({.text = "x", .role = Role::bot, .generatedImages = {pngAsset("ok")}}), session.id));
        execSql(f.path, "UPDATE generated_images SET image_bytes_base64 = '%%%'");
        const auto image = awaitFuture(store.loadMessages(session.id)).front().generatedImages().front();
        QVERIFY(!image.hasBytes());
        QCOMPARE(awaitFuture(store.loadGeneratedImageHistory(48)).size(), 1);
    }

    void historyPagingAndDeletion()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto s1 = awaitFuture(store.createSession());
        const auto s2 = awaitFuture(store.createSession());
        for (int i = 0; i < 100; ++i) {
            const QString time = QStringLiteral("2025-01-01T10:%1:00.000")
                                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                                     .replace("T10", i < 60 ? "T10" : "T11");
            std::optional<ImageGenerationOptions> options;
            if (i % 2)
                options = ImageGenerationOptions("1024x1024", "high");
            awaitFuture(store.saveMessage(ChatMessage({.text = QString::number(i),
                                                       .role = Role::bot,
                                                       .createdAt = *Timestamp::parse(time),
                                                       .generatedImages = {pngAsset(QByteArray::number(i))},
                                                       .generationOptions = options}),
                                          i < 50 ? s1.id : s2.id));
        }
        const auto first = awaitFuture(store.loadGeneratedImageHistory(48));
        QCOMPARE(first.size(), 48);
        QCOMPARE(first.front().messageText, QStringLiteral("99"));
        QCOMPARE(first.front().size, QStringLiteral("1024x1024"));
        QCOMPARE(first[1].messageText, QStringLiteral("98"));
        QVERIFY(!first[1].size && !first[1].quality); // a message without options
        QCOMPARE(first.front().sessionTitle, s2.title);
        const auto last = awaitFuture(store.loadGeneratedImageHistory(48, 96));
        QCOMPARE(last.size(), 4);
        QCOMPARE(last.back().asset.imageBytes(), QByteArray("0"));

        awaitFuture(store.deleteGeneratedImageHistoryEntries({}));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"100"});

        awaitFuture(
            store.deleteGeneratedImageHistoryEntries({first[0].id, first[1].id, last.back().id, 999999}));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"97"});
        QCOMPARE(f.sql("SELECT count(*) FROM messages"), QStringList{"100"});
        const QStringList times = f.sql("SELECT DISTINCT updated_at FROM sessions");
        QCOMPARE(times.size(), 1); // both sessions got the same time
    }

    void appStateAndClearAll()
    {
        StoreFixture f;
        auto &store = f.open();
        QVERIFY(!awaitFuture(store.readAppState("privacy_acknowledged_v1")));
        awaitFuture(store.writeAppState("privacy_acknowledged_v1", "false"));
        awaitFuture(store.writeAppState("privacy_acknowledged_v1", "true"));
        QCOMPARE(awaitFuture(store.readAppState("privacy_acknowledged_v1")), QStringLiteral("true"));
        QCOMPARE(f.sql("SELECT count(*) FROM app_state WHERE key = 'privacy_acknowledged_v1'"),
                 QStringList{"1"});

        const auto session = awaitFuture(store.createSession());
        const auto message = awaitFuture(store.saveMessage(
            ChatMessage({.text = "x", .role = Role::bot, .generatedImages = {pngAsset("a")}}), session.id));
        awaitFuture(store.clearAllLocalData());
        for (const char *table :
             {"sessions", "messages", "generated_images", "session_switch_logs", "app_state"})
            QCOMPARE(f.sql(QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringList{"0"});
        const auto next = awaitFuture(store.createSession());
        QVERIFY(next.id > session.id);
        const auto nextMessage = awaitFuture(store.saveMessage(
            ChatMessage({.text = "y", .role = Role::bot, .generatedImages = {pngAsset("b")}}), next.id));
        QVERIFY(*nextMessage.id() > *message.id());
    }
};

QTEST_GUILESS_MAIN(TestMessagesStore)
#include "tst_messages_store.moc"
