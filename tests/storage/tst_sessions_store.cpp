/*
 * Drives the session side of the store against real database files and checks the result through
 * loadSessions() or through SQL on the same file. Tests that touch the store build their own
 * StoreFixture, so no state passes from one to another. open() has to run before any SQL on the
 * path, because it creates the tables which the hand-written rows go into. Store calls return
 * futures, and awaiting one before the next call fixes the order of the changes. The two title
 * tests are plain data tables that need no store.
 */
#include "SessionRows.h"
#include "StoreFixture.h"

class TestSessionsStore : public QObject
{
    Q_OBJECT

private slots:
    void automaticTitle_data()
    {
        // QFETCH and QTEST find a column by its name and check its type, so both must stay in step
        // with automaticTitle().
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("title");
        // Month and day carry no leading zero while hour and minute do: 7 March at 9:05 becomes
        // "3/7 09:05".
        QTest::newRow("morning") << QDateTime(QDate(2025, 3, 7), QTime(9, 5)) << "新对话 3/7 09:05";
        QTest::newRow("late") << QDateTime(QDate(2025, 12, 12), QTime(23, 59)) << "新对话 12/12 23:59";
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0)) << "新对话 1/1 00:00";
    }
    void automaticTitle()
    {
        QFETCH(QDateTime, time);
        // QTEST takes the expected value from the row's "title" column itself, so there is no
        // QFETCH for it.
        QTEST(SessionRows::automaticTitle(time), "title");
    }

    void titleFromPrompt_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        // White space at both ends is dropped, and a run of spaces, tabs and line breaks inside
        // becomes one space.
        QTest::newRow("white space runs") << "  sunset \t over\n the   sea  "
                                          << "sunset over the sea";
        // U+3000, the wide space of Chinese text, counts as white space too and comes out as an
        // ordinary space.
        QTest::newRow("ideographic space") << QString::fromUtf8("海边\u3000日落") << "海边 日落";
        // The limit is inclusive: 24 characters pass unchanged and get no dots.
        QTest::newRow("exactly 24") << QString(24, u'a') << QString(24, u'a');
        // The dots come on top of the limit: 30 characters are cut to 24, and the title is then 27
        // long.
        QTest::newRow("30 characters") << QString(30, u'b') << QString(24, u'b') + "...";
        // A surrogate pair straddling the cut is not split in half.
        QTest::newRow("emoji at the cut")
            << QString(23, u'c') + QString::fromUtf8("😀tail") << QString(23, u'c') + "...";
    }
    // The emoji row in numbers: the letters fill UTF-16 units 0 to 22 and the emoji units 23 and
    // 24. A plain cut after 24 units would keep only the emoji's first half, so the title falls
    // back to 23 letters.
    void titleFromPrompt()
    {
        QFETCH(QString, prompt);
        QTEST(SessionRows::titleFromPrompt(prompt), "title");
    }

    void createAndOrder()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto first = awaitFuture(store.createSession());
        // Only the prefix is compared, since the rest is the clock time at creation.
        QVERIFY(first.title.startsWith(QStringLiteral("新对话 ")));
        QCOMPARE(first.messageCount, 0);
        // Both sessions may get the same millisecond as their time. The larger id then goes first,
        // so the second one leads either way.
        const auto second = awaitFuture(store.createSession());
        auto sessions = awaitFuture(store.loadSessions());
        QCOMPARE(sessions.size(), 2);
        QCOMPARE(sessions[0].id, second.id);
        QCOMPARE(sessions[0].messageCount, 0);
        // createSession does not remember the session; only activation does.
        QVERIFY(!awaitFuture(store.loadLastActiveSessionId()));

        // Saving a message, renaming and clearing do not move a session in the list.
        awaitFuture(store.saveMessage(textMessage("x", "2099-01-01T00:00:00.000"), first.id));
        awaitFuture(store.renameSession(first.id, "renamed"));
        awaitFuture(store.clearSessionMessages(first.id));
        // The message dated 2099 would lift the first session to the top if message times had a
        // part in the order.
        QCOMPARE(awaitFuture(store.loadSessions())[0].id, second.id);

        // Activation has two effects, both checked below: the session moves to the head of the
        // list, and its id is remembered as the last active one.
        awaitFuture(store.activateSession(first.id));
        sessions = awaitFuture(store.loadSessions());
        QCOMPARE(sessions[0].id, first.id);
        QCOMPARE(awaitFuture(store.loadLastActiveSessionId()), first.id);
    }

    // Pins the sort rule: latest activation first, the fourth inserted value where there is no
    // activation, and the larger id on a tie.
    void orderTiesAndFallbacks()
    {
        StoreFixture f;
        auto &store = f.open();
        // The values go in by column position, so a change to the columns of sessions must be
        // repeated here. The fifth value is the activation time.
        execSql(f.path,
                "INSERT INTO sessions VALUES (1, 'a', '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000', "
                "'2025-01-05T00:00:00.000');"
                "INSERT INTO sessions VALUES (2, 'b', '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000', "
                "'2025-01-05T00:00:00.000');"
                "INSERT INTO sessions VALUES (3, 'c', '2025-01-01T00:00:00.000', '2025-01-06T00:00:00.000', "
                "NULL);"
                "INSERT INTO sessions VALUES (4, 'd', '2025-01-01T00:00:00.000', "
                "'2025-01-01T00:00:00.000', NULL);");
        const auto sessions = awaitFuture(store.loadSessions());
        QList<qint64> ids;
        for (const auto &s : sessions)
            ids << s.id;
        // Session 3 has no activation and sorts by its 6 January, ahead of the 5 January of 1 and
        // 2. Those two tie, so 2 precedes 1. Session 4 falls back to 1 January and comes last.
        QCOMPARE(ids, QList<qint64>({3, 2, 1, 4}));
        // The fallback serves the sorting only: a session without an activation still reports
        // none.
        QVERIFY(!sessions[0].lastActivatedAt);
    }

    // One unreadable timestamp makes the whole load fail with an error; the row is not dropped
    // silently from the list.
    void damagedTimestampFailsTheList()
    {
        StoreFixture f;
        auto &store = f.open();
        execSql(f.path, "INSERT INTO sessions VALUES (1, 'a', 'yesterday', '2025-01-01T00:00:00.000', NULL)");
        QVERIFY(VELORA_THROWN_TEXT(awaitFuture(store.loadSessions())).contains("Invalid date format"));
    }

    void messageCountsFollowEveryChange()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto a = awaitFuture(store.createSession());
        const auto b = awaitFuture(store.createSession());
        // Three messages go to a and one to b. As b is the newer session, its count stands first
        // in the lists below.
        for (int i = 0; i < 3; ++i)
            awaitFuture(store.saveMessage(textMessage("m", "2025-01-01T00:00:00.000"), a.id));
        awaitFuture(store.saveMessage(textMessage("m", "2025-01-01T00:00:00.000"), b.id));
        // The store is a parameter because the same check runs later on the one that reopen()
        // returns. Each call loads the list afresh, as "id:count" entries in list order.
        const auto counts = [&](LocalStorageService &s) {
            QStringList list;
            for (const auto &session : awaitFuture(s.loadSessions()))
                list << QStringLiteral("%1:%2").arg(session.id).arg(session.messageCount);
            return list;
        };
        const QString countA = QStringLiteral("%1:").arg(a.id), countB = QStringLiteral("%1:").arg(b.id);
        QCOMPARE(counts(store), QStringList({countB + "1", countA + "3"}));

        // Rows written by hand or by another program count too.
        execSql(f.path, QStringLiteral("INSERT INTO messages (session_id, role, text, created_at) "
                                       "VALUES (%1, 'user', 'x', '2025-01-01T00:00:00.000')")
                            .arg(b.id));
        // The row added by SQL raises b from 1 to 2 although no method of the store took part, so
        // counting must not depend on saveMessage() alone.
        QCOMPARE(counts(store), QStringList({countB + "2", countA + "3"}));
        awaitFuture(store.clearSessionMessages(a.id));
        QCOMPARE(counts(store), QStringList({countB + "2", countA + "0"}));

        // A file from before the counts table gets it, filled, when it is opened.
        execSql(f.path, "DROP TABLE session_message_counts");
        // With the table gone, the 2 and the 0 can only be worked out again from the message rows,
        // and opening the file is the moment for it.
        auto &reopened = f.reopen();
        QCOMPARE(counts(reopened), QStringList({countB + "2", countA + "0"}));
        // After the refill the counts have to keep following changes: b's entry goes with its
        // session, and a rises from 0 to 1.
        awaitFuture(reopened.deleteSession(b.id));
        awaitFuture(reopened.saveMessage(textMessage("m", "2025-01-01T00:00:00.000"), a.id));
        QCOMPARE(counts(reopened), QStringList({countA + "1"}));
    }

    void timestampsOfOtherWritersStayReadable()
    {
        StoreFixture f;
        f.open(); // the schema the rows below are written into
        // Two foreign spellings are covered: times without a fraction of a second, and one with
        // six digits.
        execSql(f.path, "INSERT INTO sessions VALUES (1, 'a', '2025-01-01T10:00:00', '2025-01-01T10:00:00', "
                        "'2025-01-02T10:00:00.000000');"
                        "INSERT INTO messages (session_id, role, text, created_at) "
                        "VALUES (1, 'user', 'hi', '2025-01-01T10:00:00');");
        auto &reopened = f.reopen();
        const auto latest = awaitFuture(reopened.loadLatestSession());
        QVERIFY(latest.has_value());
        // Whatever the stored spelling, the text form has three digits of fraction: "10:00:00"
        // gains ".000", and the six digits below shrink to three.
        QCOMPARE(latest->updatedAt.toString(), QStringLiteral("2025-01-01T10:00:00.000"));
        QCOMPARE(latest->lastActivatedAt->toString(), QStringLiteral("2025-01-02T10:00:00.000"));
        const auto messages = awaitFuture(reopened.loadMessages(1));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.front().createdAt().toString(), QStringLiteral("2025-01-01T10:00:00.000"));
        // New rows are written in the one form.
        awaitFuture(reopened.activateSession(1));
        // A timestamp with three digits of fraction is 23 characters long and one with six is 26.
        // The form without a fraction would be 19 and fail here.
        QCOMPARE(f.sql("SELECT length(last_activated_at) IN (23, 26) FROM sessions"), QStringList{"1"});
    }

    // A session takes its title from the first prompt that has any text, and later prompts leave
    // it alone.
    void retitleFromFirstPrompt()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // A blank prompt keeps the automatic title and does not use up the chance: the next prompt
        // still sets it.
        awaitFuture(store.maybeUpdateSessionTitleFromMessage(session.id, "   "));
        QVERIFY(awaitFuture(store.loadSessions())[0].title.startsWith("新对话 "));
        awaitFuture(store.maybeUpdateSessionTitleFromMessage(session.id, "  a  cat\n\tin space "));
        QCOMPARE(awaitFuture(store.loadSessions())[0].title, QStringLiteral("a cat in space"));
        awaitFuture(store.maybeUpdateSessionTitleFromMessage(session.id, "second prompt"));
        QCOMPARE(awaitFuture(store.loadSessions())[0].title, QStringLiteral("a cat in space"));
    }

    void renameRules()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        // A blank name is ignored, not stored as an empty title.
        awaitFuture(store.renameSession(session.id, "   "));
        QCOMPARE(awaitFuture(store.loadSessions())[0].title, session.title);
        awaitFuture(store.renameSession(session.id, "  My board  "));
        QCOMPARE(awaitFuture(store.loadSessions())[0].title, QStringLiteral("My board"));
        // awaitFuture passes a failure on as an exception, so getting past this call is the whole
        // check.
        awaitFuture(store.renameSession(9999, "nobody")); // no row: no error
    }

    // Follows the remembered session through deletions: it decides what loadLatestSession()
    // returns as long as it exists, and the list takes over afterwards.
    void deleteAndLatest()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto a = awaitFuture(store.createSession());
        const auto b = awaitFuture(store.createSession());
        const auto c = awaitFuture(store.createSession());
        awaitFuture(store.activateSession(a.id));
        // The remembered session wins even though b and c are newer.
        QCOMPARE(awaitFuture(store.loadLatestSession())->id, a.id);

        // The message carries an image, so that deleting its session has rows to remove in two
        // further tables.
        auto saved = awaitFuture(store.saveMessage(
            ChatMessage({.text = "img",
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes("png", "a.png", "image/png")}}),
            b.id));
        awaitFuture(store.deleteSession(b.id)); // not remembered: key stays
        QCOMPARE(awaitFuture(store.loadLastActiveSessionId()), a.id);
        // The deleted session held the only message and the only image, so both tables must now be
        // empty.
        QCOMPARE(f.sql("SELECT count(*) FROM messages"), QStringList{"0"});
        QCOMPARE(f.sql("SELECT count(*) FROM generated_images"), QStringList{"0"});

        // Deleting the remembered session must also forget its id, or the next start would look
        // for a session that is gone.
        awaitFuture(store.deleteSession(a.id));
        QVERIFY(!awaitFuture(store.loadLastActiveSessionId()));
        QCOMPARE(awaitFuture(store.loadLatestSession())->id, c.id);
        awaitFuture(store.deleteSession(c.id));
        // With no session left the result is an empty optional, not an error.
        QVERIFY(!awaitFuture(store.loadLatestSession()));
        Q_UNUSED(saved);
    }

    void rememberedIdThatIsNotANumber()
    {
        StoreFixture f;
        auto &store = f.open();
        // Writes the very key that loadLastActiveSessionId() reads. A value that is no number
        // counts as nothing remembered and raises no error.
        awaitFuture(store.writeAppState("last_active_session_id", "abc"));
        QVERIFY(!awaitFuture(store.loadLastActiveSessionId()));
    }

    void clearKeepsSessionAndDropsHistory()
    {
        StoreFixture f;
        auto &store = f.open();
        const auto session = awaitFuture(store.createSession());
        awaitFuture(store.saveMessage(
            ChatMessage({.text = "img",
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes("png", "a.png", "image/png")}}),
            session.id));
        // Shows that the history had an entry before the clearing, so the empty list at the end
        // means something.
        QCOMPARE(awaitFuture(store.loadGeneratedImageHistory(48)).size(), 1);
        awaitFuture(store.clearSessionMessages(session.id));
        const auto sessions = awaitFuture(store.loadSessions());
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions[0].messageCount, 0);
        QCOMPARE(sessions[0].title, session.title);
        QVERIFY(awaitFuture(store.loadGeneratedImageHistory(48)).isEmpty());
    }
};

// No window is needed, so the tests run without a display. The .moc include that follows must
// stay, because a Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestSessionsStore)
#include "tst_sessions_store.moc"
