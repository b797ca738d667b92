/*
 * Runs a message store against a database file: chat messages, their images, prompts, token usage
 * and image history. A typical test opens the store through StoreFixture, writes with its
 * asynchronous calls and waits on each future, then checks the result both through the store's own
 * reads and with plain SQL on the file. Where a row must look damaged or old, it is altered by SQL
 * past the store, and several tests then reopen the file so that the opening step has to repair or
 * fill it. Tests with a matching _data slot run once per row of that table. No test relies on what
 * another one wrote.
 */
#include "ChatResponse.h"
#include "EventLoopWatchdog.h"
#include "StoreFixture.h"

namespace {

// The bytes are short plain text under a PNG type, since these tests compare bytes and never
// decode a picture. That keeps the stored Base64 easy to check: "one" must appear in the column as
// b25l.
GeneratedImageAsset pngAsset(const QByteArray &bytes, const QString &name = QStringLiteral("a.png"))
{
    return GeneratedImageAsset::fromBytes(bytes, name, QStringLiteral("image/png"));
}

/// A usage as an answer reports it (members in the answer's order, not alphabetical).
ImageUsage usageOf(const QString &model, qint64 input, qint64 imageInput, qint64 output)
{
    // The total and the text share are computed so that the parts add up: input 50 with 40 image
    // tokens and output 4160 gives total_tokens 4210 and text_tokens 10. The member order matters
    // because a QJsonObject sorts its keys; text that had passed through one would no longer equal
    // this.
    const QByteArray json = QStringLiteral(R"({"total_tokens":%1,"input_tokens":%2,"output_tokens":%3,)"
                                           R"("input_tokens_details":{"text_tokens":%4,"image_tokens":%5}})")
                                .arg(input + output)
                                .arg(input)
                                .arg(output)
                                .arg(input - imageInput)
                                .arg(imageInput)
                                .toUtf8();
    // The result is dereferenced unchecked, so the object built above must stay one that fromJson
    // accepts.
    return *ImageUsage::fromJson(json, model);
}

// An answer with its images and, if given, its usage. No time is set, so use it where the test
// compares no timestamps.
ChatMessage answer(const QString &text, QList<GeneratedImageAsset> images, std::optional<ImageUsage> usage)
{
    return ChatMessage(
        {.text = text, .role = Role::bot, .generatedImages = std::move(images), .usage = usage});
}

/// What the app stores for one request sent at `when`: a generation's user message and its answer, or an
/// edit's answer alone (an edit stores no user message); the answer carries the request's prompt.
ChatMessage storeRequest(LocalStorageService &store, qint64 sessionId, const QString &prompt,
                         const QDateTime &when, bool edit = false,
                         QList<GeneratedImageAsset> images = {pngAsset("p")})
{
    // The user message is saved and awaited first, so in a generation its id comes directly before
    // the answer's. historySearch finds an answer by that id plus one.
    if (!edit) {
        awaitFuture(store.saveMessage(
            ChatMessage(
                {.text = prompt, .role = Role::user, .createdAt = Timestamp(when.date(), when.time())}),
            sessionId));
    }
    // Half a second puts the answer after its own user message and still before a request sent one
    // second later.
    const QDateTime answered = when.addMSecs(500);
    // Members of a braced initializer are evaluated in the order written, so images.size() is read
    // for the text before the list is moved from. Moving the text below the images would break the
    // count.
    return awaitFuture(store.saveMessage(
        ChatMessage({.text = QStringLiteral("已完成图片生成，共 %1 张。").arg(images.size()),
                     .role = Role::bot,
                     .createdAt = Timestamp(answered.date(), answered.time()),
                     .generatedImages = std::move(images),
                     .prompt = prompt}),
        sessionId));
}

// For messages that came back from the store: an id is dereferenced for each one, which a message
// not yet saved does not have.
QList<qint64> idsOf(const QList<ChatMessage> &messages)
{
    QList<qint64> ids;
    for (const auto &m : messages)
        ids << *m.id();
    return ids;
}

} // namespace

// Qt Test calls the private slots itself. A slot whose name ends in _data is run first to fill the
// table for the test of the same name.
class TestMessagesStore : public QObject
{
    Q_OBJECT

private slots:
    // A message without options or attachments must leave NULL in both JSON columns, not an empty
    // list or object written as text.
    void plainMessageStoresNulls()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const auto saved =
            awaitFuture(store.saveMessage(textMessage("hi", "2025-03-07T09:05:02.417"), session.id));
        QVERIFY(saved.id().has_value());
        // The fixture's sql() gives one string per row, with columns joined by "|" and NULL
        // spelled out, so a whole row is compared at once.
        QCOMPARE(
            f.sql("SELECT role, text, created_at, delivery_state, generation_options_json, local_images_json "
                  "FROM messages"),
            QStringList{"user|hi|2025-03-07T09:05:02.417|completed|NULL|NULL"});
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"0"});
        // The session's update time becomes the message's own time.
        QCOMPARE(f.sql("SELECT updated_at FROM sessions"), QStringList{"2025-03-07T09:05:02.417"});
        // On the way back NULL has to become an empty image list and absent options.
        const auto loaded = awaitFuture(store.loadMessages(session.id));
        QCOMPARE(loaded.size(), 1);
        QVERIFY(loaded[0].localImages().isEmpty() && loaded[0].generatedImages().isEmpty());
        QVERIFY(!loaded[0].generationOptions());
    }

    // Compares the JSON columns as text, so key order, spacing and unescaped Chinese letters are
    // all part of the file format fixed here.
    void jsonColumnsAreExact()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // Neither value is valid UTF-8, so it can't stand in JSON as it is and has to go through
        // Base64. The hex escapes end where they should because P and j are no hex digits.
        const QByteArray a("\x89PNG-a"), b("\xff\xd8jpeg-b");
        const ChatMessage message({.text = "看\"图\"",
                                   .localImages = {ChatImageAttachment(a, "参考 1.png", "image/png"),
                                                   ChatImageAttachment(b, "b.jpg", "image/jpeg")},
                                   .generationOptions = ImageGenerationOptions("1024x1536", "high")});
        awaitFuture(store.saveMessage(message, session.id));
        // Both Base64 texts are passed in one arg() call, which replaces %1 and %2 in a single
        // pass; the images must appear in the order in which they were attached.
        const QString expectedImages =
            QStringLiteral("[{\"name\":\"参考 1.png\",\"mimeType\":\"image/png\","
                           "\"bytesBase64\":\"%1\"},{\"name\":\"b.jpg\",\"mimeType\":"
                           "\"image/jpeg\",\"bytesBase64\":\"%2\"}]")
                .arg(QString::fromLatin1(a.toBase64()), QString::fromLatin1(b.toBase64()));
        QCOMPARE(f.sql("SELECT local_images_json FROM messages"), QStringList{expectedImages});
        // With no count given, the "n" member is left out altogether;
        // threeVariationsAreStoredAndDeletedOneByOne checks the text that has it.
        QCOMPARE(f.sql("SELECT generation_options_json FROM messages"),
                 QStringList{"{\"size\":\"1024x1536\",\"quality\":\"high\"}"});
        const auto loaded = awaitFuture(store.loadMessages(session.id)).front();
        // The round trip also covers the quotes in the message text and the blank in the first
        // file name.
        QCOMPARE(loaded.localImages(), message.localImages());
        QCOMPARE(loaded.generationOptions(), message.generationOptions());
        QCOMPARE(loaded.text(), message.text());
    }

    // Each row gives the raw text of the two JSON columns and what must be read from them. The
    // texts are placed between single quotes in an SQL statement, so a new row must not contain a
    // single quote.
    void tolerantDecoding_data()
    {
        QTest::addColumn<QString>("optionsJson");
        QTest::addColumn<QString>("imagesJson");
        QTest::addColumn<QString>("expectedOptions"); // "size/quality", "size/quality×count" or "none"
        QTest::addColumn<int>("expectedImages");
        // "aGk=" is Base64 for "hi". The test compares the bytes with "hi" whenever one image is
        // expected, so rows that keep an image must use this value.
        const QString oneImage = QStringLiteral("[{\"bytesBase64\":\"aGk=\"}]");
        // The old form held a ratio alone: 16:9 turns into the size 1536x1024, and the quality
        // that was never stored reads as auto.
        QTest::newRow("legacy 16:9") << "{\"aspectRatio\":\"16:9\"}" << oneImage << "1536x1024/auto" << 1;
        QTest::newRow("legacy unknown ratio") << "{\"aspectRatio\":\"5:4\"}"
                                              << "[]"
                                              << "auto/auto" << 0;
        // A pixel size outside the table (a build wrote the picture's size there) reads as "auto".
        QTest::newRow("pixel size outside table") << "{\"size\":\"640x480\",\"quality\":\"high\"}"
                                                  << "{}"
                                                  << "auto/high" << 0;
        QTest::newRow("word outside table") << "{\"size\":\"huge\",\"quality\":\"high\"}"
                                            << "{}"
                                            << "auto/high" << 0;
        QTest::newRow("all empty") << "{\"size\":\"\"}"
                                   << "null"
                                   << "none" << 0;
        // Both texts break off in the middle. The message must still load, just without options
        // and images.
        QTest::newRow("damaged json") << "{size:"
                                      << "[{\"name\":1"
                                      << "none" << 0;
        // Valid JSON of the wrong kind: an array where an object belongs, and a string where an
        // array belongs.
        QTest::newRow("not an object") << "[1]"
                                       << "\"text\""
                                       << "none" << 0;
        // Of the three elements one survives: the first has no bytes and the last is a number. The
        // middle one is kept although its name is a number instead of text.
        QTest::newRow("image without bytes skipped")
            << "{\"quality\":\"low\"}"
            << "[{\"name\":\"a\"},{\"bytesBase64\":\"aGk=\",\"name\":7},5]"
            << "auto/low" << 1;
        // The count of a variations answer; one that is no whole number of 1 to 4 is held to them.
        QTest::newRow("three variations") << "{\"size\":\"1024x1024\",\"quality\":\"high\",\"n\":3}"
                                          << "[]"
                                          << "1024x1024/high×3" << 0;
        // A count of 9 is brought down to 4, rather than making the options as a whole unreadable.
        QTest::newRow("count above 4") << "{\"quality\":\"low\",\"n\":9}"
                                       << "[]"
                                       << "auto/low×4" << 0;
        // A count that is text falls back to 1. The test adds no "×" suffix for 1, so the expected
        // text is just "auto/low".
        QTest::newRow("count not a number") << "{\"quality\":\"low\",\"n\":\"two\"}"
                                            << "[]"
                                            << "auto/low" << 0;
        // Qt's default Base64 decoding skips characters outside the alphabet and would turn this
        // into a few junk bytes. The row passes only if such text is rejected and the image
        // dropped.
        QTest::newRow("damaged base64 skipped") << ""
                                                << "[{\"bytesBase64\":\"!!notbase64!!\"}]"
                                                << "none" << 0;
    }
    // Saves a sound message, overwrites its columns in the file and loads it again, so the row's
    // text meets the store's decoder exactly as given.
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
        // The role and the delivery state are also set to words that aren't known, so every row of
        // the table checks their fallbacks as well.
        execSql(f.path, QStringLiteral(
                            "UPDATE messages SET generation_options_json = '%1', local_images_json = '%2', "
                            "role = 'robot', delivery_state = 'weird'")
                            .arg(optionsJson, imagesJson));
        const auto loaded = awaitFuture(store.loadMessages(session.id)).front();
        const auto &options = loaded.generationOptions();
        // Renders a count above 1 as a suffix, so that size, quality and count compare as one
        // text: 1024x1024, high and 3 become "1024x1024/high×3".
        const QString count =
            options && options->count() > 1 ? QStringLiteral("×%1").arg(options->count()) : QString();
        QCOMPARE(options ? options->size() + "/" + options->quality() + count : QStringLiteral("none"),
                 expectedOptions);
        QCOMPARE(loaded.localImages().size(), expectedImages);
        // No image text in the table names a MIME type, so image/png here is the default filled in
        // on reading.
        if (expectedImages == 1) {
            QCOMPARE(loaded.localImages()[0].bytes(), QByteArray("hi"));
            QCOMPARE(loaded.localImages()[0].mimeType(), QStringLiteral("image/png"));
        }
        // The message was saved as a user's, so bot can only come from the fallback for an unknown
        // role.
        QCOMPARE(loaded.role(), Role::bot);
        QCOMPARE(loaded.deliveryState(), MessageDeliveryState::completed);
        Q_UNUSED(saved);
    }

    // Fixes the page size at 36: of 40 messages the first load returns the newest 36 and the
    // second the 4 that remain.
    void pagingFortyMessages()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        QList<qint64> all;
        for (int i = 0; i < 40; ++i) {
            // The seconds are padded to two digits; without that "9" would sort after "10" as text
            // and the stored order would no longer follow i.
            const QString time = QStringLiteral("2025-01-01T10:00:%1.000").arg(i, 2, 10, QLatin1Char('0'));
            all << *awaitFuture(store.saveMessage(textMessage(QString::number(i), time), session.id)).id();
        }
        const auto newest = awaitFuture(store.loadMessages(session.id));
        // A page takes the newest messages but lists them oldest first, so it equals the ids from
        // index 4 on.
        QCOMPARE(idsOf(newest), all.mid(4));
        // The cursor for older messages is the time and id of the oldest one already shown, here
        // page.front().
        const auto older =
            awaitFuture(store.loadMessages(session.id, newest.front().createdAt(), *newest.front().id()));
        QCOMPARE(idsOf(older), all.mid(0, 4));
    }

    // Page borders fall inside a run of equal times and between times that differ in microseconds
    // alone. A cursor by time only, or one cut to milliseconds, would lose or repeat rows here.
    void pagingOverEqualAndMicrosecondTimestamps()
    {
        // Rows as an older release wrote them: many share one time, some carry microseconds.
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        QStringList inserts;
        for (int i = 0; i < 100; ++i) {
            // Rows 0 to 49 share .417. Of the rest, odd ones get microseconds (51 gives 02.417151)
            // and even ones the next second (50 gives 03.050). The two kinds alternate, so from
            // row 50 on the id order differs from the time order.
            QString time;
            if (i < 50)
                time = QStringLiteral("2025-03-07T09:05:02.417"); // 50 equal times
            else if (i % 2)
                time = QStringLiteral("2025-03-07T09:05:02.417%1").arg(100 + i, 3, 10, QLatin1Char('0'));
            else
                time = QStringLiteral("2025-03-07T09:05:03.%1").arg(i, 3, 10, QLatin1Char('0'));
            // Written by SQL so that the time text reaches the column unchanged; columns not named
            // here are left to the table's defaults.
            inserts << QStringLiteral("INSERT INTO messages (session_id, role, text, created_at) "
                                      "VALUES (%1, 'user', '%2', '%3');")
                           .arg(session.id)
                           .arg(i)
                           .arg(time);
        }
        execSql(f.path, inserts.join(u'\n'));
        // SQLite's own order by time text and then id is the yardstick. As text, "…02.417" sorts
        // before "…02.417151", because a prefix comes first.
        const QStringList expectedOrder =
            f.sql(QStringLiteral("SELECT id FROM messages WHERE session_id = %1 ORDER BY created_at, id")
                      .arg(session.id));

        QList<ChatMessage> shown = awaitFuture(store.loadMessages(session.id));
        QList<int> pageSizes{int(shown.size())};
        // Pages backwards until an empty page comes. A short page does not end the loop, so the
        // load after the last row is exercised too.
        while (true) {
            const auto page =
                awaitFuture(store.loadMessages(session.id, shown.front().createdAt(), *shown.front().id()));
            if (page.isEmpty())
                break;
            pageSizes << int(page.size());
            // The page is older than what is shown but already in ascending order, so it goes in
            // front as a whole.
            shown = page + shown;
        }
        // The first page holds the 25 rows of second 03 and 11 with microseconds; the next one the
        // other 14 and 22 of the equal times; the last the remaining 28. The second border thus
        // lies among equal times, where the id alone decides.
        QCOMPARE(pageSizes, QList<int>({36, 36, 28}));
        QStringList shownIds;
        for (const auto &m : shown)
            shownIds << QString::number(*m.id());
        QCOMPARE(shownIds, expectedOrder); // none lost, none repeated, in time order
        // The newest row is number 98, at 09:05:03.098; with milliseconds that text is 23
        // characters long.
        QCOMPARE(shown.last().createdAt().toString().size(), 23);
    }

    // Follows two images from links alone to stored bytes, as when their contents are fetched
    // after the answer was saved.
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
        // An image known by its link has NULL for its bytes, and its row takes over the message's
        // time.
        QCOMPARE(f.sql("SELECT image_url, image_bytes_base64, created_at FROM generated_images ORDER BY id"),
                 QStringList({"http://x/1.png|NULL|2025-01-01T00:00:00.000",
                              "http://x/2.png|NULL|2025-01-01T00:00:00.000"}));
        // Kept to show that the update writes into the existing rows. An image's id is the handle
        // for loading its bytes, so new rows would strand ids handed out earlier.
        const QStringList oldIds = f.sql("SELECT id FROM generated_images ORDER BY id");

        // Both images now have bytes and no link, so the link column must go back to NULL instead
        // of keeping the old address.
        const auto rewritten = awaitFuture(store.updateMessage(
            saved.withGeneratedImages({pngAsset("one", "1.png"), pngAsset("two", "2.png")}), *saved.id()));
        QVERIFY(rewritten && rewritten->id() == saved.id());
        QCOMPARE(f.sql("SELECT image_url, image_bytes_base64 FROM generated_images ORDER BY id"),
                 QStringList({"NULL|b25l", "NULL|dHdv"}));
        QCOMPARE(f.sql("SELECT id FROM generated_images ORDER BY id"), oldIds); // the rows stay, rewritten
        // An update moves the session's time to now, not to the message's time.
        QVERIFY(f.sql("SELECT updated_at FROM sessions")[0] > QStringLiteral("2025-01-01T00:00:00.000"));
        const auto loaded = awaitFuture(store.loadMessages(session.id)).front();
        // The message returned by the update has to carry the same image ids as a fresh load, so a
        // caller can go on with it without reading again.
        QCOMPARE(rewritten->generatedImages()[1].storedId(), loaded.generatedImages()[1].storedId());
        QCOMPARE(awaitFuture(store.loadGeneratedImageBytes(*loaded.generatedImages()[1].storedId())),
                 QByteArray("two"));

        // An update for an id that doesn't exist returns nothing and leaves the images as they
        // were: the count stays at 2.
        QVERIFY(!awaitFuture(store.updateMessage(saved, 4242)));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"2"});
    }

    /// Large images are written, listed and read back on the store's thread: the UI thread's loop keeps
    /// turning all the while.
    void largeImagesLeaveTheUiThreadFree()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // 40 << 20 is 41,943,040 bytes per image, which grows to about 56 million characters as
        // Base64 in the column. The two fill letters make a mix-up of the images visible.
        QList<GeneratedImageAsset> images;
        for (const char fill : {'a', 'b'}) // each long enough to write or read that a stall would show
            images << pngAsset(QByteArray(40 << 20, fill));
        // Started after the buffers are built, since filling them blocks this thread and has
        // nothing to do with the store.
        EventLoopWatchdog watchdog;
        awaitFuture(store.saveMessage(answer(QStringLiteral("大图"), images, std::nullopt), session.id));
        const QList<GeneratedImageAsset> stored =
            awaitFuture(store.loadMessages(session.id)).front().generatedImages();
        QCOMPARE(stored.size(), 2);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            // The bytes are fetched by stored id, one image at a time, and compared in full with
            // what was saved at the same place in the list.
            const std::optional<QByteArray> bytes =
                awaitFuture(store.loadGeneratedImageBytes(*stored[i].storedId()));
            QVERIFY(bytes && *bytes == *images[i].imageBytes());
        }
        QVERIFY2(watchdog.responsive(), qPrintable(watchdog.verdict()));
    }

    // Each row gives the new image list for one answer and the row writes it may cause. An
    // unchanged image must cause none.
    void updateWritesOnlyTheImagesThatChanged_data()
    {
        // These three must equal the images that the test saves first, or the "nothing changed"
        // row would see a difference.
        const GeneratedImageAsset one = pngAsset("one", "1.png");
        const GeneratedImageAsset twoByUrl =
            GeneratedImageAsset::fromUrl("http://x/2.png", "2.png", "image/png");
        const GeneratedImageAsset three = pngAsset(QByteArray(300'000, 't'), "3.png");
        QTest::addColumn<QList<GeneratedImageAsset>>("images");
        QTest::addColumn<QStringList>("written"); // the n-th stored image (1-based) or "new", and how
        QTest::newRow("nothing changed") << QList{one, twoByUrl, three} << QStringList{};
        QTest::newRow("the second's bytes fetched")
            << QList{one, pngAsset("two", "2.png"), three} << QStringList{"2 update"};
        QTest::newRow("the first's bytes replaced")
            << QList{pngAsset("uno", "1.png"), twoByUrl, three} << QStringList{"1 update"};
        // Same name and length, and the first 299,999 bytes are equal too. A comparison by size or
        // by the beginning of the data would miss this change.
        QByteArray almostThree(300'000, 't');
        almostThree[299'999] = 'x';
        QTest::newRow("the last byte of the third differs")
            << QList{one, twoByUrl, pngAsset(almostThree, "3.png")} << QStringList{"3 update"};
        // The bytes are the same and the name differs, so the name has to take part in the
        // comparison.
        QTest::newRow("the third renamed")
            << QList{one, twoByUrl, pngAsset(QByteArray(300'000, 't'), "drei.png")}
            << QStringList{"3 update"};
        // The fourth image has no row yet, so its insert is reported as "new" while the first
        // three stay unwritten.
        QTest::newRow("one image more")
            << QList{one, twoByUrl, three, pngAsset("four")} << QStringList{"new insert"};
        // A list that got shorter deletes the row that no longer has a counterpart.
        QTest::newRow("the last image gone") << QList{one, twoByUrl} << QStringList{"3 delete"};
    }
    // Triggers in the file record which rows the update touches, so the test sees the actual
    // writes and not just the final contents.
    void updateWritesOnlyTheImagesThatChanged()
    {
        QFETCH(QList<GeneratedImageAsset>, images);
        QFETCH(QStringList, written);
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const auto saved = awaitFuture(store.saveMessage(
            ChatMessage(
                {.text = "done",
                 .role = Role::bot,
                 .createdAt = *Timestamp::parse(u"2025-01-01T00:00:00.000"),
                 .generatedImages = {pngAsset("one", "1.png"),
                                     GeneratedImageAsset::fromUrl("http://x/2.png", "2.png", "image/png"),
                                     pngAsset(QByteArray(300'000, 't'), "3.png")}}),
            session.id));
        // Taken before the update; a place in this list plus one is the number used in the
        // expected texts.
        const QStringList ids = f.sql("SELECT id FROM generated_images ORDER BY id");
        // Created after the first save, so its inserts are not in the record. As triggers belong
        // to the database file, they also fire for writes made by the store.
        execSql(f.path, "CREATE TABLE written (id INTEGER, how TEXT);"
                        "CREATE TRIGGER written_update AFTER UPDATE ON generated_images "
                        "BEGIN INSERT INTO written VALUES (NEW.id, 'update'); END;"
                        "CREATE TRIGGER written_insert AFTER INSERT ON generated_images "
                        "BEGIN INSERT INTO written VALUES (NEW.id, 'insert'); END;"
                        "CREATE TRIGGER written_delete AFTER DELETE ON generated_images "
                        "BEGIN INSERT INTO written VALUES (OLD.id, 'delete'); END;");

        QVERIFY(awaitFuture(store.updateMessage(saved.withGeneratedImages(images), *saved.id())));

        QStringList writes;
        for (const QString &row : f.sql("SELECT id, how FROM written ORDER BY rowid")) {
            // With "2" second in the list of ids, the record "2|update" becomes "2 update". An id
            // that isn't in the list belongs to a row inserted by the update.
            const qsizetype place = ids.indexOf(row.section(u'|', 0, 0));
            writes << (place < 0 ? QStringLiteral("new") : QString::number(place + 1)) + u' ' +
                          row.section(u'|', 1);
        }
        QCOMPARE(writes, written);
        QStringList stored;
        // Builds the rows expected at the end from the images themselves, in the same form as
        // sql() returns them, so a skipped write that was needed still shows up.
        for (const GeneratedImageAsset &image : images) {
            stored << QStringList{image.fileName(), image.imageUrl().value_or("NULL"),
                                  image.hasBytes() ? QString::fromLatin1(image.imageBytes()->toBase64())
                                                   : QStringLiteral("NULL")}
                          .join(u'|');
        }
        // QVERIFY reports just the expression on failure. The third image alone is 400,000
        // characters of Base64.
        QVERIFY(f.sql("SELECT file_name, image_url, image_bytes_base64 FROM generated_images ORDER BY id") ==
                stored);
    }

    // An image whose stored bytes can't be decoded keeps its place in the message and in the
    // history, and reads as having no bytes.
    void damagedImageBase64ReadsWithoutBytes()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        awaitFuture(store.saveMessage(
            ChatMessage({.text = "x", .role = Role::bot, .generatedImages = {pngAsset("ok")}}), session.id));
        // The percent sign isn't in the Base64 alphabet, so nothing of this value may come back as
        // data.
        execSql(f.path, "UPDATE generated_images SET image_bytes_base64 = '%%%'");
        const auto image = awaitFuture(store.loadMessages(session.id)).front().generatedImages().front();
        QVERIFY(!image.hasBytes());
        const auto history = awaitFuture(store.loadGeneratedImageHistory(48));
        QCOMPARE(history.size(), 1);
        // Asking for the bytes directly gives nothing as well, and not an empty array, which would
        // look like a stored image of length zero.
        QCOMPARE(awaitFuture(store.loadGeneratedImageBytes(history.front().id)), std::nullopt);
    }

    // The messages are at 10:00:00 to 10:00:02, so these times lie before, after and, in shortened
    // form, just behind them.
    void imagesFoundByMessageWhateverTheirTime_data()
    {
        QTest::addColumn<QString>("imageTime");
        QTest::newRow("older than the page") << "2020-01-01T00:00:00.000";
        QTest::newRow("newer than the page") << "2030-01-01T00:00:00.000";
        QTest::newRow("without fraction") << "2025-01-01T10:00:05";
    }
    // Images belong to a message by its id. A lookup by the time span of the page would lose the
    // one whose time is changed here.
    void imagesFoundByMessageWhateverTheirTime()
    {
        QFETCH(QString, imageTime);
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // In a new file the three messages get the ids 1 to 3, so the statement below, which names
        // message 2, moves the image of the middle one.
        for (int i = 0; i < 3; ++i) {
            awaitFuture(store.saveMessage(ChatMessage({.text = QString::number(i),
                                                       .role = Role::bot,
                                                       .createdAt = *Timestamp::parse(
                                                           QStringLiteral("2025-01-01T10:00:0%1.000").arg(i)),
                                                       .generatedImages = {pngAsset(QByteArray::number(i))}}),
                                          session.id));
        }
        // Files of earlier releases and hand-repaired ones hold image times that differ from their message's.
        execSql(f.path, QStringLiteral("UPDATE generated_images SET created_at = '%1' WHERE message_id = 2")
                            .arg(imageTime));
        // Besides being found, every image must sit with its own message: the bytes are the
        // message's number.
        const auto page = awaitFuture(store.loadMessages(session.id));
        QCOMPARE(page.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(page[i].generatedImages().size(), 1);
            QCOMPARE(
                awaitFuture(store.loadGeneratedImageBytes(*page[i].generatedImages().front().storedId())),
                QByteArray::number(i));
        }
    }

    // The history lists what a card needs and leaves the bytes behind; hasStoredBytes tells
    // whether a load by id will deliver any.
    void historyEntriesLeaveBytesInTheStore()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        awaitFuture(store.saveMessage(
            ChatMessage(
                {.text = "x",
                 .role = Role::bot,
                 .generatedImages = {pngAsset("stored", "kept.png"),
                                     GeneratedImageAsset::fromUrl("http://h/u.png", "u.png", "image/png")}}),
            session.id));
        const auto history = awaitFuture(store.loadGeneratedImageHistory(48));
        QCOMPARE(history.size(), 2);
        // Both images have the message's time, and among equal times the later-stored comes first,
        // so the link is at 0 although it was given second.
        const auto &url = history[0];
        const auto &stored = history[1];
        QVERIFY(!stored.asset.hasBytes() && stored.hasStoredBytes);
        QCOMPARE(stored.asset.fileName(), QStringLiteral("kept.png"));
        QCOMPARE(awaitFuture(store.loadGeneratedImageBytes(stored.id)), QByteArray("stored"));
        QVERIFY(!url.hasStoredBytes);
        QCOMPARE(url.asset.imageUrl(), QStringLiteral("http://h/u.png"));
        QCOMPARE(awaitFuture(store.loadGeneratedImageBytes(url.id)), std::nullopt);

        // Once the entry is deleted, its id reads like one with nothing stored instead of failing.
        awaitFuture(store.deleteGeneratedImageHistoryEntries({stored.id}));
        QCOMPARE(awaitFuture(store.loadGeneratedImageBytes(stored.id)), std::nullopt);
    }

    // Queries against the prompts saved by historySearch, newest first. The seeds are one second
    // apart, and the image of the "neon" prompt is removed before the search.
    void historySearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("prompts"); // newest first
        QTest::newRow("chinese substring") << "灯塔" << QStringList({"灯塔 in fog", "海边的灯塔，黄昏"});
        QTest::newRow("latin word, any case") << "LIGHTHOUSE" << QStringList({"Lighthouse at dawn"});
        QTest::newRow("every word must match") << "灯塔 fog" << QStringList({"灯塔 in fog"});
        // Leading, trailing and inner blanks, a tab among them, just separate the words, and the
        // words need not come in the prompt's order.
        QTest::newRow("words across blanks") << "  黄昏\t海边 " << QStringList({"海边的灯塔，黄昏"});
        QTest::newRow("an edit's prompt") << "axb" << QStringList({"axb"});
        QTest::newRow("no match") << "星空" << QStringList();
        // Every answer saved by storeRequest contains this word, so a search that read the answers
        // would return all of them instead of none.
        QTest::newRow("the answers' text is not searched") << "完成" << QStringList();
        QTest::newRow("percent is literal") << "0%" << QStringList({"进度 100%"});
        // As an SQL LIKE wildcard the underscore would match the x of "axb"; taken literally it
        // matches nothing.
        QTest::newRow("underscore is literal") << "a_b" << QStringList();
        QTest::newRow("deleted entry gone") << "neon" << QStringList();
        QTest::newRow("blank query narrows nothing")
            << " "
            << QStringList({"axb", "进度 100%", "灯塔 in fog", "Lighthouse at dawn", "海边的灯塔，黄昏"});
    }
    // Saves six requests, alternating between two sessions, and searches them without naming a
    // session, so matches from both must come in one list by time.
    void historySearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, prompts);
        StoreFixture f;
        auto &store = f.open();
        const auto a = awaitFuture(store.createSession());
        const auto b = awaitFuture(store.createSession());
        // Two prompts are stored as edits, with no user message. They can be found only if the
        // search reads the prompt kept with the image.
        const QStringList edits{"灯塔 in fog", "axb"};
        int second = 0;
        for (const char *text :
             {"海边的灯塔，黄昏", "Lighthouse at dawn", "城市夜景 neon", "灯塔 in fog", "进度 100%", "axb"}) {
            const QString prompt = QString::fromUtf8(text);
            storeRequest(store, second % 2 ? b.id : a.id, prompt,
                         QDateTime(QDate(2025, 1, 1), QTime(10, 0, second)), edits.contains(prompt));
            ++second;
        }
        // storeRequest saves the answer right after its user message, so the answer's id is one
        // higher. The image row is deleted behind the store's back while both messages stay, and
        // the prompt must still no longer be found.
        execSql(f.path, "DELETE FROM generated_images WHERE message_id IN "
                        "(SELECT id + 1 FROM messages WHERE text = '城市夜景 neon')");

        QStringList found;
        for (const auto &entry : awaitFuture(store.searchGeneratedImageHistory(query, 48)))
            found << entry.prompt;
        QCOMPARE(found, prompts);
        // "继续加载" pages the narrowed list from the last match shown.
        if (prompts.size() >= 2) {
            // With a limit of 1 the second page must start right behind the first match and still
            // apply the query, so it yields the second expected prompt.
            const auto first = awaitFuture(store.searchGeneratedImageHistory(query, 1));
            const auto next =
                awaitFuture(store.searchGeneratedImageHistory(query, 1, first.front().position));
            QCOMPARE(next.size(), 1);
            QCOMPARE(next.front().prompt, prompts[1]);
        }
    }

    // Five moments a minute or less apart: a generation with two images at 9:00, an edit at 9:01,
    // a failed request at 9:02 with its error a second later, and another generation at 9:03.
    void eachImageKeepsThePromptThatMadeIt()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const QDateTime start(QDate(2025, 1, 1), QTime(9, 0));
        const ChatMessage generated = storeRequest(store, session.id, QStringLiteral("海边的灯塔"), start,
                                                   false, {pngAsset("1"), pngAsset("2")});
        // An inpaint right after it: its answer follows the generation's, not a user message.
        storeRequest(store, session.id, QStringLiteral("把天空换成晚霞"), start.addSecs(60), true);
        // A failed generation stores its error as an answer without images; the next one is unaffected.
        awaitFuture(store.saveMessage(textMessage("坏的请求", "2025-01-01T09:02:00.000"), session.id));
        // Without an image this answer has no history entry, and its user message must not be
        // taken for the prompt of the next one.
        awaitFuture(store.saveMessage(textMessage("生成失败：HTTP 500", "2025-01-01T09:02:01.000", Role::bot),
                                      session.id));
        storeRequest(store, session.id, QStringLiteral("雪山日出"), start.addSecs(180));

        QStringList prompts;
        for (const auto &entry : awaitFuture(store.loadGeneratedImageHistory(48)))
            prompts << entry.prompt;
        QCOMPARE(prompts, QStringList({"雪山日出", "把天空换成晚霞", "海边的灯塔", "海边的灯塔"}));

        // Rewriting an answer's images (their bytes fetched later) keeps its prompt, also when the rewritten
        // record does not carry it.
        const ChatMessage withoutPrompt({.id = generated.id(),
                                         .text = generated.text(),
                                         .role = Role::bot,
                                         .createdAt = generated.createdAt(),
                                         .generatedImages = {pngAsset("1b"), pngAsset("2b")}});
        // The record is built by hand and has no prompt. The update may replace the images' bytes
        // but must not clear the prompt for lack of one.
        awaitFuture(store.updateMessage(withoutPrompt, *generated.id()));
        // Reopening makes sure that the prompt is in the file and not just remembered by the
        // running store.
        auto &reopened = f.reopen();
        const auto history = awaitFuture(reopened.loadGeneratedImageHistory(48));
        QCOMPARE(history[2].prompt, QStringLiteral("海边的灯塔"));
        QCOMPARE(history[3].prompt, QStringLiteral("海边的灯塔"));
        // Entry 3 is the earlier-stored of the two images, so it holds the first of the new byte
        // values.
        QCOMPARE(awaitFuture(reopened.loadGeneratedImageBytes(history[3].id)), QByteArray("1b"));
    }

    // Puts a file back into an older layout and checks what opening it does: prompts are worked
    // out from the messages, and the old search table goes away.
    void filesOfEarlierReleasesGetTheirPrompts()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // Written as earlier releases did: answers carry no prompt, and the search read the answers' text.
        awaitFuture(store.saveMessage(textMessage("旧文件里的灯塔", "2024-05-01T10:00:00.000"), session.id));
        awaitFuture(store.saveMessage(ChatMessage({.text = "已完成图片生成，共 1 张。",
                                                   .role = Role::bot,
                                                   .createdAt = *Timestamp::parse(u"2024-05-01T10:00:09"),
                                                   .generatedImages = {pngAsset("a")}}),
                                      session.id));
        awaitFuture(store.saveMessage(ChatMessage({.text = "局部重绘结果",
                                                   .role = Role::bot,
                                                   .createdAt = *Timestamp::parse(u"2024-05-01T10:01:00.000"),
                                                   .generatedImages = {pngAsset("b")}}),
                                      session.id));
        // The store is closed before its tables are dropped, so that it neither holds the file nor
        // works on with a layout that is gone.
        f.store.reset();
        // SQLite drops a table's own triggers together with it. These three are dropped by name
        // after the prompts table is gone, so they belong to another table and would otherwise go
        // on firing.
        execSql(f.path,
                "DROP TABLE generated_image_prompts; DROP TRIGGER generated_image_prompts_insert;"
                "DROP TRIGGER generated_image_prompts_update; DROP TRIGGER generated_image_prompts_delete;"
                "CREATE TABLE generated_image_search (image_id INTEGER PRIMARY KEY, "
                "created_at TEXT NOT NULL, message_text TEXT NOT NULL);"
                "CREATE TRIGGER generated_image_search_delete AFTER DELETE ON generated_images BEGIN "
                "DELETE FROM generated_image_search WHERE image_id = OLD.id; END;");

        // Opening has to do the whole conversion, for nothing is called in between that could fill
        // the prompts later.
        auto &reopened = f.reopen();
        QStringList prompts;
        for (const auto &entry : awaitFuture(reopened.loadGeneratedImageHistory(48)))
            prompts << entry.prompt;
        // A generation's answer gets the user message before it; an edit's answer has none to get.
        QCOMPARE(prompts, QStringList({"", "旧文件里的灯塔"}));
        // The word is in the user message alone, so this match shows that the filled-in prompt can
        // also be searched.
        QCOMPARE(awaitFuture(reopened.searchGeneratedImageHistory("灯塔", 48)).size(), 1);
        // The pattern covers the old table and its trigger at once. A trigger left without its
        // table would make every later delete of an image fail.
        QCOMPARE(f.sql("SELECT count(*) FROM sqlite_master WHERE name LIKE 'generated_image_search%'"),
                 QStringList{"0"});
        // Deleting a session must also clear the prompts that were filled in on opening, so the
        // triggers that maintain them have to be back in place.
        awaitFuture(reopened.deleteSession(session.id));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_image_prompts"), QStringList{"0"});
    }

    // Reads the history in pages of 7 and compares the result with one unpaged list, while times
    // repeat, differ in form, and a new image arrives in the middle.
    void historyPagesContinueAfterTheLastEntrySeen()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // Three images per answer share their time; other writers leave times without a fraction.
        for (int i = 0; i < 20; ++i) {
            awaitFuture(store.saveMessage(
                ChatMessage({.text = QString::number(i),
                             .role = Role::bot,
                             .generatedImages = {pngAsset("a"), pngAsset("b"), pngAsset("c")}}),
                session.id));
        }
        // The first 19 characters end with the seconds. Message ids run from 1 to 20, so this
        // shortens the times of five answers, 15 images in all.
        execSql(f.path, "UPDATE generated_images SET created_at = substr(created_at, 1, 19) "
                        "WHERE message_id % 4 = 0");
        // The limit of 100 is above the 60 images, so this is the full order that paging has to
        // reproduce.
        QList<qint64> all;
        for (const auto &entry : awaitFuture(store.loadGeneratedImageHistory(100)))
            all << entry.id;
        QCOMPARE(all.size(), 60);

        QList<qint64> paged;
        std::optional<HistoryCursor> after;
        // 60 entries make eight pages of 7 and one of 4, which ends the loop. The bound of 20
        // stops it if a faulty cursor keeps returning full pages.
        for (int page = 0; page < 20; ++page) {
            const auto entries = awaitFuture(store.loadGeneratedImageHistory(7, after));
            for (const auto &entry : entries)
                paged << entry.id;
            if (entries.size() < 7)
                break;
            // The position comes from the last entry seen, not from a count of entries, so an
            // image added at the top can't shift the following pages.
            after = entries.back().position;
            if (page == 1) {
                // A new image arrives between two pages: the next page neither repeats nor skips an entry.
                awaitFuture(store.saveMessage(
                    ChatMessage({.text = "新", .role = Role::bot, .generatedImages = {pngAsset("n")}}),
                    session.id));
            }
        }
        QCOMPARE(paged, all);
    }

    // 100 images over two sessions, read in pages of 48, 48 and 4. Deleting history entries then
    // removes images but no message.
    void historyPagingAndDeletion()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto s1 = awaitFuture(store.createSession());
        const auto s2 = awaitFuture(store.createSession());
        for (int i = 0; i < 100; ++i) {
            // The minute is i % 60, and from 60 on the hour becomes 11: i = 75 gives 11:15. Time
            // therefore grows with i, and the newest entry is number 99.
            const QString time = QStringLiteral("2025-01-01T10:%1:00.000")
                                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                                     .replace("T10", i < 60 ? "T10" : "T11");
            // Options go to odd numbers only, so the two newest entries, 99 and 98, show one card
            // with a size and one without.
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
        const auto second = awaitFuture(store.loadGeneratedImageHistory(48, first.back().position));
        const auto last = awaitFuture(store.loadGeneratedImageHistory(48, second.back().position));
        QCOMPARE(last.size(), 4);
        // The last entry of the last page is the oldest image, number 0.
        QCOMPARE(awaitFuture(store.loadGeneratedImageBytes(last.back().id)), QByteArray("0"));

        // An empty list must delete nothing; it must not be read as "no restriction".
        awaitFuture(store.deleteGeneratedImageHistoryEntries({}));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"100"});

        // Picks images from both sessions, numbers 99 and 98 from the second and 0 from the first,
        // and an id that doesn't exist. The unknown id is passed over, so 3 of the 100 go.
        awaitFuture(
            store.deleteGeneratedImageHistoryEntries({first[0].id, first[1].id, last.back().id, 999999}));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"97"});
        QCOMPARE(f.sql("SELECT count(*) FROM messages"), QStringList{"100"});
        // A single distinct value means that both sessions were stamped within the same deletion
        // with one time, not one after the other.
        const QStringList times = f.sql("SELECT DISTINCT updated_at FROM sessions");
        QCOMPARE(times.size(), 1); // both sessions got the same time
    }

    /// Three variations of one prompt: one answer whose images are each an image of their own, with their
    /// own history card and lineage, deleted one by one while the answer, its cost and its request stay.
    void threeVariationsAreStoredAndDeletedOneByOne()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // Stored first, so that it is the sole image when its id is read by SQL in the next step,
        // and can then serve as the parent of the variations.
        const ChatMessage quoted =
            awaitFuture(store.saveMessage(answer("q", {pngAsset("quoted")}, {}), session.id));
        const qint64 quotedImage = f.sql("SELECT id FROM generated_images").front().toLongLong();
        const ImageParent reference{ImageRelation::reference, StoredImageRef::generated(quotedImage)};
        const ImageGenerationOptions three("1024x1024", "high", 3);
        // The request is recorded before its answer exists. The id it gets here is what later ties
        // the answer's images to the parents named in it.
        const GenerationRequest request = awaitFuture(store.recordGenerationRequest(
            {.sessionId = session.id, .prompt = "灯塔", .options = three, .parents = {reference}}));
        const ImageUsage usage = usageOf("gpt-image-1", 50, 40, 12480);
        const ChatResponse response{"已生成 3 张", {pngAsset("v1"), pngAsset("v2"), pngAsset("v3")}, usage};
        // saveAnswer takes the request's id along with the session's; that link is what the checks
        // on parents, children and options further down depend on.
        const ChatMessage saved =
            awaitFuture(store.saveAnswer(response.botMessage(three, "灯塔"), session.id, *request.id));
        QCOMPARE(f.sql(QStringLiteral("SELECT generation_options_json FROM messages WHERE id = %1")
                           .arg(*saved.id())),
                 QStringList{"{\"size\":\"1024x1024\",\"quality\":\"high\",\"n\":3}"});

        auto &reopened = f.reopen();
        // The answer as read back, and the bytes of its images in their order.
        const auto storedAnswer = [&] {
            // Loads the page anew on each call, so the checks after a deletion see the stored
            // state. The result of the search is dereferenced unchecked: the answer must still be
            // on the page, as it is even after its last image is gone.
            const QList<ChatMessage> page = awaitFuture(reopened.loadMessages(session.id));
            return *std::find_if(page.begin(), page.end(),
                                 [&](const auto &m) { return m.id() == saved.id(); });
        };
        const auto variationsShown = [&] {
            // An image whose bytes are missing appears as "?", which no expected list contains, so
            // it fails the comparison instead of dropping out of it.
            QList<QByteArray> bytes;
            // The message is held in a variable because the loop runs over a list inside it. With
            // the call written straight into the loop, older C++ standards would destroy the
            // message before the first pass.
            const ChatMessage answer = storedAnswer();
            for (const GeneratedImageAsset &image : answer.generatedImages())
                bytes << awaitFuture(reopened.loadGeneratedImageBytes(*image.storedId())).value_or("?");
            return bytes;
        };
        QCOMPARE(variationsShown(), (QList<QByteArray>{"v1", "v2", "v3"}));
        // Each variation is a history card of its own, telling that the answer's cost covers three.
        QList<GeneratedImageHistoryEntry> cards = awaitFuture(reopened.loadGeneratedImageHistory(48));
        // The quoted image is in the history too and would make four cards.
        cards.removeIf([&](const auto &card) { return card.id == quotedImage; });
        QCOMPARE(cards.size(), 3);
        QList<qint64> variations;
        for (const auto &card : cards) {
            // Every card carries the usage of the whole answer, not a third of it; imagesInAnswer
            // is what lets a reader see that.
            QCOMPARE(card.imagesInAnswer, 3);
            QCOMPARE(card.usage, usage);
            // Prepending turns the order round, so variations[0] is v1, [1] is v2 and [2] is v3.
            // The steps below rely on these places.
            variations.prepend(card.id); // the history lists the later-stored first
        }
        // Each has the quoted image as its parent; an edit of the second is its child alone.
        QCOMPARE(awaitFuture(reopened.loadImageChildren(reference.image)).size(), 3);
        // The edit names v2 alone as its source, so the lineage has to be kept per image and not
        // per answer.
        const GenerationRequest edit = awaitFuture(reopened.recordGenerationRequest(
            {.sessionId = session.id,
             .route = GenerationRequest::Route::inpaint,
             .prompt = "换成夜晚",
             .sourceImage = ChatImageAttachment("v2", "source.png", "image/png"),
             .maskImage = ChatImageAttachment("mask", "inpaint_mask.png", "image/png"),
             .parents = {{ImageRelation::source, StoredImageRef::generated(variations[1])}}}));
        awaitFuture(reopened.saveAnswer(answer("夜晚", {pngAsset("night")}, {}), session.id, *edit.id));
        // Just v2, at index 1, may have a child; its siblings from the same answer must have none.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(awaitFuture(reopened.loadImageChildren(StoredImageRef::generated(variations[i]))).size(),
                     i == 1 ? 1 : 0);

        // Deleted image by image: the others stay in their order, the answer and its request too, and its
        // cost while an image it paid for is left.
        awaitFuture(reopened.deleteGeneratedImageHistoryEntries({variations[1]}));
        // v2 is deleted although an edit descends from it. The gap closes without changing the
        // order of the two that remain.
        QCOMPARE(variationsShown(), (QList<QByteArray>{"v1", "v3"}));
        QCOMPARE(awaitFuture(reopened.loadImageParents(StoredImageRef::generated(variations[2]))).size(), 1);
        awaitFuture(reopened.deleteGeneratedImageHistoryEntries({variations[0]}));
        QCOMPARE(variationsShown(), (QList<QByteArray>{"v3"}));
        // One image is left, and the full usage still stands; it isn't reduced with each deletion.
        QCOMPARE(storedAnswer().usage(), usage);
        awaitFuture(reopened.deleteGeneratedImageHistoryEntries({variations[2]}));
        QCOMPARE(variationsShown(), QList<QByteArray>{});
        QCOMPARE(storedAnswer().text(), QStringLiteral("已生成 3 张"));
        // With the last image the usage goes, while the message and its text stay.
        QCOMPARE(storedAnswer().usage(), std::nullopt);
        QCOMPARE(awaitFuture(reopened.loadMessages(session.id)).size(),
                 3); // the quoted, the variations, the edit
        // The request still says three variations after all three are deleted, since it records
        // what was asked for and not what is left.
        QCOMPARE(awaitFuture(reopened.loadRequestForAnswer(*saved.id()))->options, three);
        // The edit's image outlives v2, from which it was made.
        QCOMPARE(awaitFuture(reopened.loadGeneratedImageHistory(48)).size(), 2); // the quoted and the edit
        Q_UNUSED(quoted);
    }

    // Usage is stored per answer, reaches the history card of each image, and is summed per model
    // in the session list.
    void usageTravelsWithItsAnswer()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const auto other = awaitFuture(store.createSession());
        // Two usages share a model and the third has another, so the sums below show both the
        // adding up and the keeping apart.
        const ImageUsage first = usageOf("gpt-image-1", 50, 40, 4160);
        const ImageUsage second = usageOf("gpt-image-1", 20, 0, 1056);
        const ImageUsage mini = usageOf("gpt-image-1-mini", 7, 0, 272);
        const auto saved =
            awaitFuture(store.saveMessage(answer("a", {pngAsset("1"), pngAsset("2")}, first), session.id));
        awaitFuture(store.saveMessage(answer("b", {pngAsset("3")}, second), session.id));
        awaitFuture(store.saveMessage(answer("c", {pngAsset("4")}, mini), session.id));
        awaitFuture(store.saveMessage(answer("d", {pngAsset("5")}, std::nullopt), other.id));
        // The object is kept as the answer wrote it, with the model it was made with.
        QCOMPARE(f.sql(QStringLiteral("SELECT model, usage_json FROM message_usage WHERE message_id = %1")
                           .arg(*saved.id())),
                 QStringList{"gpt-image-1|" + QString::fromUtf8(first.json)});

        // Rewriting the answer's images (their bytes fetched later) keeps its usage.
        awaitFuture(
            store.updateMessage(saved.withGeneratedImages({pngAsset("1b"), pngAsset("2b")}), *saved.id()));
        // Reads everything back from a reopened file, after the first answer's images were
        // rewritten.
        auto &reopened = f.reopen();
        const auto page = awaitFuture(reopened.loadMessages(session.id));
        QCOMPARE(page.size(), 3);
        QCOMPARE(page[0].usage(), first);
        QCOMPARE(page[1].usage(), second);
        QCOMPARE(page[2].usage(), mini);
        QVERIFY(!awaitFuture(reopened.loadMessages(other.id)).front().usage());

        const auto history = awaitFuture(reopened.loadGeneratedImageHistory(48));
        QCOMPARE(history.size(), 5);
        // The answer's text tells which usage to expect. Both images of "a" carry the same one,
        // and the card of "d" carries none.
        for (const auto &entry : history) {
            const QString text = entry.messageText;
            QCOMPARE(entry.usage, text == "a"   ? first
                                  : text == "b" ? second
                                  : text == "c" ? mini
                                                : std::optional<ImageUsage>());
        }

        // The session list carries each session's tokens summed per model, split by kind.
        const auto sessions = awaitFuture(reopened.loadSessions());
        // The found session is dereferenced unchecked, so only ids of sessions created in this
        // test may be passed.
        const auto byId = [&](qint64 id) {
            return *std::find_if(sessions.begin(), sessions.end(),
                                 [id](const auto &s) { return s.id == id; });
        };
        const ChatSessionInfo listed = byId(session.id);
        QCOMPARE(listed.usageByModel.size(), 2);
        const ImageUsage &sum = listed.usageByModel[0];
        QCOMPARE(sum.model, QStringLiteral("gpt-image-1"));
        // Text input is (50 - 40) + 20 = 30, image input 40 + 0 = 40, and output 4160 + 1056 =
        // 5216. The 7 and 272 of the other model must not be in it.
        QCOMPARE((QList<qint64>{sum.textInputTokens(), sum.imageInputTokens(), sum.imageOutputTokens()}),
                 (QList<qint64>{30, 40, 5216}));
        QCOMPARE(listed.usageByModel[1].model, QStringLiteral("gpt-image-1-mini"));
        // Its one answer came without usage, which must give an empty list and not an entry of
        // zeros.
        QVERIFY(byId(other.id).usageByModel.isEmpty());
    }

    // Usage that can't be read is treated as absent; the message, its text and its image must load
    // all the same.
    void damagedUsageReadsAsNone()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        awaitFuture(store.saveMessage(answer("灯塔", {pngAsset("1")}, usageOf("gpt-image-1", 5, 0, 272)),
                                      session.id));
        // The object breaks off after the first key, so there is no valid JSON to take a number
        // from.
        execSql(f.path, "UPDATE message_usage SET usage_json = '{\"input_tokens\":'");
        const auto page = awaitFuture(store.loadMessages(session.id));
        QCOMPARE(page.size(), 1);
        QCOMPARE(page[0].text(), QStringLiteral("灯塔"));
        QCOMPARE(page[0].generatedImages().size(), 1);
        QVERIFY(!page[0].usage());
        QVERIFY(!awaitFuture(store.loadGeneratedImageHistory(48)).front().usage);
    }

    // The action texts are compared word for word in the test, and one that matches no branch ends
    // in the final else, which clears everything. A new row needs a branch of its own.
    void usageRowsGoWithTheirAnswer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("remaining"); // texts of the answers whose usage rows remain
        QTest::newRow("delete the session") << "delete session" << QStringList{"other"};
        QTest::newRow("clear the session") << "clear session" << QStringList{"other"};
        QTest::newRow("delete the only image") << "delete single" << QStringList{"pair", "other"};
        // The usage belongs to the answer as a whole, so it stays while one of the two images is
        // left and goes with the second.
        QTest::newRow("delete one of two images")
            << "delete one of pair" << QStringList{"single", "pair", "other"};
        QTest::newRow("delete both images") << "delete pair" << QStringList{"single", "other"};
        QTest::newRow("clear all data") << "clear all" << QStringList{};
    }
    // Three answers with equal usage in two sessions. What tells them apart afterwards is their
    // text, found by joining the usage rows with their messages.
    void usageRowsGoWithTheirAnswer()
    {
        QFETCH(QString, action);
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        const auto otherSession = awaitFuture(store.createSession());
        const ImageUsage usage = usageOf("gpt-image-1", 5, 0, 272);
        awaitFuture(store.saveMessage(answer("single", {pngAsset("1")}, usage), session.id));
        awaitFuture(store.saveMessage(answer("pair", {pngAsset("2"), pngAsset("3")}, usage), session.id));
        awaitFuture(store.saveMessage(answer("other", {pngAsset("4")}, usage), otherSession.id));
        // Image ids grouped by answer text. The history comes newest first, so prepending restores
        // the order in which the images were stored.
        QHash<QString, QList<qint64>> images;
        for (const auto &entry : awaitFuture(store.loadGeneratedImageHistory(48)))
            images[entry.messageText].prepend(entry.id);

        if (action == "delete session")
            awaitFuture(store.deleteSession(session.id));
        else if (action == "clear session")
            awaitFuture(store.clearSessionMessages(session.id));
        else if (action == "delete single")
            awaitFuture(store.deleteGeneratedImageHistoryEntries(images["single"]));
        else if (action == "delete one of pair")
            awaitFuture(store.deleteGeneratedImageHistoryEntries({images["pair"].front()}));
        else if (action == "delete pair")
            awaitFuture(store.deleteGeneratedImageHistoryEntries(images["pair"]));
        else
            awaitFuture(store.clearAllLocalData());

        // QTEST compares with the "remaining" column of the current row, which is why the test
        // fetches only the action. Sorting by message id gives the order single, pair, other.
        QTEST(
            f.sql("SELECT m.text FROM message_usage u JOIN messages m ON m.id = u.message_id ORDER BY m.id"),
            "remaining");
        // No row outlives its message.
        QCOMPARE(
            f.sql("SELECT count(*) FROM message_usage WHERE message_id NOT IN (SELECT id FROM messages)"),
            QStringList{"0"});
    }

    // Here only the side tables are missing, not the rest of the layout, and opening has to create
    // them and fill them from the messages already stored.
    void promptsOfExistingFilesAreFilledOnOpen()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        awaitFuture(
            store.saveMessage(ChatMessage({.text = "旧文件里的灯塔", .role = Role::user}), session.id));
        awaitFuture(store.saveMessage(
            ChatMessage(
                {.text = "已完成图片生成，共 1 张。", .role = Role::bot, .generatedImages = {pngAsset("a")}}),
            session.id));
        // A file written before the side tables existed gets them, filled, when it is opened.
        execSql(f.path, "DROP TABLE generated_image_prompts");
        execSql(f.path, "DROP TABLE generated_image_rows");
        auto &reopened = f.reopen();
        // The user's text is found and the answer's is not, so the prompt was filled in from the
        // right message of the pair.
        QCOMPARE(awaitFuture(reopened.searchGeneratedImageHistory("灯塔", 48)).size(), 1);
        QVERIFY(awaitFuture(reopened.searchGeneratedImageHistory("完成", 48)).isEmpty());
        // Rows that were filled in on opening must disappear with their session just like rows
        // written along with a new image.
        awaitFuture(reopened.deleteSession(session.id));
        QCOMPARE(f.sql("SELECT count(*) FROM generated_image_rows"), QStringList{"0"});
        QCOMPARE(f.sql("SELECT count(*) FROM generated_image_prompts"), QStringList{"0"});
    }

    // Covers the key-value state and the complete reset. A key never written reads as nothing,
    // which callers can tell apart from "false".
    void appStateAndClearAll()
    {
        StoreFixture f;
        auto &store = f.open();
        QVERIFY(!awaitFuture(store.readAppState("privacy_acknowledged_v1")));
        awaitFuture(store.writeAppState("privacy_acknowledged_v1", "false"));
        // Writing a key again replaces its value: the row count below stays at 1.
        awaitFuture(store.writeAppState("privacy_acknowledged_v1", "true"));
        QCOMPARE(awaitFuture(store.readAppState("privacy_acknowledged_v1")), QStringLiteral("true"));
        QCOMPARE(f.sql("SELECT count(*) FROM app_state WHERE key = 'privacy_acknowledged_v1'"),
                 QStringList{"1"});

        const auto session = awaitFuture(store.createSession());
        const auto message = awaitFuture(store.saveMessage(
            ChatMessage({.text = "x", .role = Role::bot, .generatedImages = {pngAsset("a")}}), session.id));
        awaitFuture(store.clearAllLocalData());
        // The derived tables are listed as well as the main ones, since leftovers there would
        // reappear as counts or prompts for data that is gone.
        for (const char *table :
             {"sessions", "messages", "generated_images", "session_switch_logs", "app_state",
              "generated_image_rows", "generated_image_prompts", "session_message_counts"})
            QCOMPARE(f.sql(QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringList{"0"});
        const auto next = awaitFuture(store.createSession());
        // Ids must go on rising after the reset. In an emptied SQLite table they would start again
        // at 1 unless the table is declared otherwise, and an id kept from before could then point
        // to a new session or message.
        QVERIFY(next.id > session.id);
        const auto nextMessage = awaitFuture(store.saveMessage(
            ChatMessage({.text = "y", .role = Role::bot, .generatedImages = {pngAsset("b")}}), next.id));
        QVERIFY(*nextMessage.id() > *message.id());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include below it is
// required because the class with Q_OBJECT is defined in a .cpp file, and its generated code must
// be compiled along with it.
QTEST_GUILESS_MAIN(TestMessagesStore)
#include "tst_messages_store.moc"
