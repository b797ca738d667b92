/*
 * Checks the value types behind a chat message: timestamps and their text form, image options with
 * their labels, flags derived from content, and the names used for roles and delivery states. Most
 * tests are a table of rows in a _data slot and a slot of the same name that runs once for each
 * row. The tests share no state, so they can run alone or in any order. None of them needs a
 * store, a window or an event loop.
 */
#include "ChatMessage.h"
#include "Timestamp.h"

#include <QTest>

class TestModel : public QObject
{
    Q_OBJECT

private slots:
    // These texts are already in the form toString() writes: three fraction digits when the
    // microseconds are a whole number of milliseconds, six otherwise.
    void timestampRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("milliseconds") << "2025-03-07T09:05:02.417";
        QTest::newRow("microseconds") << "2025-03-07T09:05:02.417203";
        QTest::newRow("zero milliseconds") << "2025-12-31T23:59:59.000";
        // The millisecond part is zero here, but the single microsecond still calls for all six
        // digits.
        QTest::newRow("microseconds under a zero millisecond") << "2025-01-01T00:00:00.000001";
        // Year 999 has to keep its leading zero, or the text would no longer have a fixed width
        // and sort by date.
        QTest::newRow("early year padded") << "0999-01-02T03:04:05.006";
    }
    void timestampRoundTrip()
    {
        QFETCH(QString, text);
        const auto parsed = Timestamp::parse(text);
        // Parsing returns an optional, so it is checked before the comparison dereferences it; the
        // message names the text that failed.
        QVERIFY2(parsed.has_value(), qPrintable(text));
        QCOMPARE(parsed->toString(), text);
    }

    // Forms that can be read but are written back differently: a missing fraction becomes .000,
    // and six digits ending in 000 shrink to three.
    void timestampReadsOtherStoredForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("no fraction") << "2025-03-07T09:05:02"
                                     << "2025-03-07T09:05:02.000";
        QTest::newRow("six zero digits") << "2025-01-01T10:00:00.000000"
                                         << "2025-01-01T10:00:00.000";
        QTest::newRow("trailing zero microseconds") << "2025-03-07T09:05:02.417000"
                                                    << "2025-03-07T09:05:02.417";
    }
    void timestampReadsOtherStoredForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const auto parsed = Timestamp::parse(text);
        QVERIFY2(parsed.has_value(), qPrintable(text));
        QCOMPARE(parsed->toString(), written);
    }

    // The separator has to be a T, and a zone suffix is refused with or without a fraction instead
    // of being dropped.
    void timestampRejectsOtherForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("space separator") << "2025-03-07 09:05:02.417";
        QTest::newRow("zone suffix") << "2025-03-07T09:05:02.417Z";
        QTest::newRow("no fraction, zone suffix") << "2025-03-07T09:05:02Z";
        // The layout is right here; only the range of the month is wrong.
        QTest::newRow("invalid month") << "2025-13-07T09:05:02.417";
        // As long as a timestamp with milliseconds, 23 characters, so a check of the length alone
        // would let it through.
        QTest::newRow("letters") << "garbage-text-of-23-char";
    }
    void timestampRejectsOtherForms()
    {
        QFETCH(QString, text);
        QVERIFY(!Timestamp::parse(text).has_value());
    }

    // Sorting the written texts has to give the same order as comparing the values, even with
    // fractions of different length. The text ending in .417 is a prefix of .417203 and so sorts
    // first, and .417203 sorts before .418 at the third digit.
    void timestampOrderMatchesTextOrder()
    {
        const auto a = *Timestamp::parse(u"2025-03-07T09:05:02.417");
        const auto b = *Timestamp::parse(u"2025-03-07T09:05:02.417203");
        const auto c = *Timestamp::parse(u"2025-03-07T09:05:02.418");
        QVERIFY(a < b && b < c);
        QVERIFY(a.toString() < b.toString() && b.toString() < c.toString());
        // The current time must carry no more precision than the text can hold, or it would not
        // come back equal.
        const auto now = Timestamp::now();
        QCOMPARE(Timestamp::parse(now.toString()), now);
    }

    // Size and quality are judged separately: a word outside the list becomes auto and leaves the
    // other value alone. The match is exact, so "High" is not taken for high, and surrounding
    // blanks are not trimmed.
    void normalisation_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("expectedSize");
        QTest::addColumn<QString>("expectedQuality");
        QTest::newRow("supported") << "2048x1152"
                                   << "high"
                                   << "2048x1152"
                                   << "high";
        QTest::newRow("unknown size") << "999x999"
                                      << "low"
                                      << "auto"
                                      << "low";
        QTest::newRow("capital AUTO") << "AUTO"
                                      << "medium"
                                      << "auto"
                                      << "medium";
        QTest::newRow("capital quality") << "1024x1024"
                                         << "High"
                                         << "1024x1024"
                                         << "auto";
        QTest::newRow("blank padded") << " 1024x1024"
                                      << "low "
                                      << "auto"
                                      << "auto";
    }
    void normalisation()
    {
        QFETCH(QString, size);
        QFETCH(QString, quality);
        const auto normalized = ImageGenerationOptions(size, quality).normalized();
        // QTEST compares with the named column of the current row, so the expected values need no
        // QFETCH.
        QTEST(normalized.size(), "expectedSize");
        QTEST(normalized.quality(), "expectedQuality");
    }

    // A value left out, or passed as nullopt, is kept from the original. The result is normalised
    // as well: 640x480 is not in the list, so the size becomes auto while the quality stays high.
    void copyWith()
    {
        const ImageGenerationOptions options(QStringLiteral("2048x1152"), QStringLiteral("high"));
        QCOMPARE(options.copyWith(std::nullopt, QStringLiteral("low")),
                 ImageGenerationOptions(QStringLiteral("2048x1152"), QStringLiteral("low")));
        QCOMPARE(options.copyWith(QStringLiteral("640x480")).size(), QStringLiteral("auto"));
        QCOMPARE(options.copyWith(QStringLiteral("640x480")).quality(), QStringLiteral("high"));
    }

    void labels_data()
    {
        // Picks the label function in labels(), so that sizes and qualities can share one table.
        QTest::addColumn<bool>("isSize");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("label");
        QTest::newRow("4K landscape") << true << "3840x2160"
                                      << "16:9（4K）";
        QTest::newRow("4K portrait") << true << "2160x3840"
                                     << "9:16（4K）";
        QTest::newRow("square 2K") << true << "2048x2048"
                                   << "1:1（2K）";
        QTest::newRow("empty size") << true << ""
                                    << "自动";
        QTest::newRow("unknown word") << true << "huge"
                                      << "自动";
        // The size a picture turned out to have, outside the list, reads as its pixels.
        QTest::newRow("pixel size outside the list") << true << "1792x1024"
                                                     << "1792x1024";
        // Shaped like a pixel size, but a zero width does not count as one, so the label is that
        // of auto.
        QTest::newRow("not a pixel size") << true << "0x1024"
                                          << "自动";
        QTest::newRow("medium") << false << "medium"
                                << "中等质量";
        QTest::newRow("low") << false << "low"
                             << "低质量";
        QTest::newRow("unknown quality") << false << "ultra"
                                         << "自动";
    }
    void labels()
    {
        QFETCH(bool, isSize);
        QFETCH(QString, word);
        QFETCH(QString, label);
        QCOMPARE(isSize ? ImageGenerationOptions::displaySizeLabel(word)
                        : ImageGenerationOptions::displayQualityLabel(word),
                 label);
    }

    // Compares the complete lists, so adding, removing or moving a choice fails here. Both start
    // with auto, the value that unknown words fall back to.
    void tablesKeepTheirOrder()
    {
        QStringList sizes;
        for (const auto &choice : ImageGenerationOptions::supportedSizes())
            sizes << choice.value;
        QCOMPARE(sizes, QStringList({"auto", "1024x1024", "1536x1024", "1024x1536", "2048x2048", "2048x1152",
                                     "3840x2160", "2160x3840"}));
        QStringList qualities;
        for (const auto &choice : ImageGenerationOptions::supportedQualities())
            qualities << choice.value;
        QCOMPARE(qualities, QStringList({"auto", "low", "medium", "high"}));
    }

    // The flags follow from the content: one reference image is enough for hasImages() even
    // without text, while an empty address or empty bytes count as having none.
    void derivedFlags()
    {
        const ChatImageAttachment reference(QByteArray("png"), QStringLiteral("a.png"),
                                            QStringLiteral("image/png"));
        QVERIFY(ChatMessage({.text = {}, .localImages = {reference}}).hasImages());
        QVERIFY(!ChatMessage({.text = QStringLiteral("hi")}).hasImages());
        QVERIFY(!GeneratedImageAsset::fromUrl(QString(), "a.png", "image/png").hasUrl());
        QVERIFY(!GeneratedImageAsset::fromBytes(QByteArray(), "a.png", "image/png").hasBytes());
        QVERIFY(GeneratedImageAsset::fromUrl("http://x/a.png", "a.png", "image/png").hasUrl());
    }

    // Equal data pointers prove that the message, its copy and the original array share one buffer
    // of 1 MiB. The comparison has to use constData(), because data() on a non-const array would
    // detach it and make a copy.
    void imageBytesAreSharedNotCopied()
    {
        const QByteArray bytes(1 << 20, 'x');
        const ChatMessage message(
            {.text = {}, .localImages = {ChatImageAttachment(bytes, "a", "image/png")}});
        const ChatMessage copy = message.withId(7);
        QCOMPARE(copy.localImages().front().bytes().constData(), bytes.constData());
    }

    // The stored word for Role::bot is "assistant". Delivery states are matched exactly: "Pending"
    // with a capital is unknown and reads as completed, not as pending.
    void storedNames()
    {
        QCOMPARE(parseRole("user"), Role::user);
        QCOMPARE(parseRole("assistant"), Role::bot);
        QCOMPARE(parseDeliveryState("interrupted"), MessageDeliveryState::interrupted);
        QCOMPARE(parseDeliveryState("Pending"), MessageDeliveryState::completed);
        QCOMPARE(deliveryStateName(MessageDeliveryState::pending), QStringLiteral("pending"));
    }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
