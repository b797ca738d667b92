/*
 * Feeds event streams to ImageEventStream in chunks of different sizes and checks the events, the
 * final answer and the failures that come out. readInChunks() drives a reader the way a download
 * would: feed() for each chunk, then finish() once, which returns the data of the completed event
 * or throws. Its results become lines of text, so one expected list serves all chunk sizes. The
 * remaining tests call the static helpers that recognise events, decode preview images and build
 * an answer body.
 */
#include "AsyncTestSupport.h"
#include "Failure.h"
#include "ImageEventStream.h"
#include "ImageFixtures.h"

#include <QTest>

using Json = ImageEventStream::Json;

namespace {

/// "name:data" per event, in order.
QStringList eventsOf(const QList<ImageEventStream::Event> &events)
{
    QStringList lines;
    for (const auto &event : events)
        lines << QString::fromUtf8(event.name + ':' + event.data);
    return lines;
}

/// What a stream read in chunks of `chunkSize` bytes gives: its events, then what finish() says.
QStringList readInChunks(const QByteArray &stream, int chunkSize,
                         ImageEventStream reader = ImageEventStream())
{
    // When feed() throws, the events of that same call are lost and just the failure line is
    // added; lines from earlier chunks remain.
    QStringList lines;
    try {
        // Ten bytes in chunks of 7 are fed as 7 and 3. `chunkSize` must be above zero or the loop
        // would not advance. An empty stream makes no feed() call, so finish() alone decides the
        // result.
        for (qsizetype at = 0; at < stream.size(); at += chunkSize)
            lines += eventsOf(reader.feed(
                QByteArrayView(stream).sliced(at, qMin(qsizetype(chunkSize), stream.size() - at))));
        lines << QStringLiteral("finish=") + QString::fromUtf8(reader.finish());
    } catch (const Failure &failure) {
        lines << QStringLiteral("failure=") + failure.message();
    }
    return lines;
}

// The blank line at the end closes the event; feed() gives an event back once it has seen that
// line.
QByteArray partialEvent(int index, const QByteArray &png)
{
    return "event: image_generation.partial_image\ndata: " +
           QByteArray::fromStdString(Json{
               {"type", "image_generation.partial_image"},
               {"b64_json", png.toBase64().toStdString()},
               {"partial_image_index",
                index}}.dump()) +
           "\n\n";
}

} // namespace

class TestImageEventStream : public QObject
{
    Q_OBJECT

private slots:
    /// The events of a stream, whichever way its bytes are cut into chunks.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("read");
        const QByteArray completed = "{\"type\":\"image_edit.completed\",\"b64_json\":\"QQ==\"}";
        QTest::newRow("partial then completed")
            << QByteArray("event: image_edit.partial_image\ndata: {\"partial_image_index\":0}\n\n"
                          "event: image_edit.completed\ndata: " +
                          completed + "\n\n")
            << QStringList{"image_edit.partial_image:{\"partial_image_index\":0}",
                           "image_edit.completed:" + completed, "finish=" + completed};
        // A line starting with a colon is a comment, and the blank line after it yields no event.
        // The space after a field's colon is optional, so "data:" and "data: " give the same
        // value.
        QTest::newRow("CRLF lines, comments, no space after the colon")
            << QByteArray(": keep-alive\r\n\r\nevent:image_generation.completed\r\ndata:" + completed +
                          "\r\n\r\n")
            << QStringList{"image_generation.completed:" + completed, "finish=" + completed};
        // Without an event line the name is empty, hence the leading colon in the expected text.
        // finish() still finds the answer, because the type inside the data marks it as completed.
        QTest::newRow("data lines only, the type in the data")
            << QByteArray("data: " + completed + "\n\n")
            << QStringList{":" + completed, "finish=" + completed};
        QTest::newRow("several data lines are one event")
            << QByteArray("event: x\ndata: a\ndata: b\n\n")
            << QStringList{"x:a\nb", "failure=图片流在最终图片到达前中断（已收到 0 张预览），请重试。"};
        // The unfinished event is dropped and not handed out. The preview count in the message is
        // 1 although that event's data is an empty object.
        QTest::newRow("cut off within the completed event")
            << QByteArray(
                   "event: image_generation.partial_image\ndata: {}\n\nevent: image_generation.completed\n"
                   "data: {\"b64")
            << QStringList{"image_generation.partial_image:{}",
                           "failure=图片流在最终图片到达前中断（已收到 1 张预览），请重试。"};
        // feed() itself throws here, so no line for the event precedes the failure.
        QTest::newRow("an error event ends the stream with its message")
            << QByteArray(
                   "event: error\ndata: {\"type\":\"error\",\"error\":{\"message\":\"moderation\"}}\n\n")
            << QStringList{"failure=接口在生成途中报错：moderation"};
        QTest::newRow("empty stream")
            << QByteArray() << QStringList{"failure=图片流在最终图片到达前中断（已收到 0 张预览），请重试。"};
    }
    void framing()
    {
        QFETCH(QByteArray, stream);
        // Size 1 splits each CRLF and each field name, 7 cuts at uneven places, and 4096 is longer
        // than any stream in the table, so it arrives in one piece.
        for (const int chunkSize : {1, 7, 4096})
            QTEST(readInChunks(stream, chunkSize), "read");
    }

    /// Each event and the whole stream are bounded, however the bytes arrive.
    void limits_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("failure");
        const qsizetype megabyte = 1024 * 1024;
        // The line has no end, so the limit must already hold for bytes still being collected, not
        // just for finished events.
        QTest::newRow("one event over its limit, in one line")
            << QByteArray("data: " + QByteArray(megabyte + 1, 'x'))
            << "failure=图片流的单个事件超过 1 MB 上限，已停止接收。";
        // Each line holds 524288 bytes, together exactly 1048576. The newline that joins data
        // lines makes it 1048577, one over the limit.
        QTest::newRow("one event over its limit, in many lines")
            << QByteArray("data: " + QByteArray(megabyte / 2, 'x') +
                          "\ndata: " + QByteArray(megabyte / 2, 'x') + "\n")
            << "failure=图片流的单个事件超过 1 MB 上限，已停止接收。";
        // One event is 6 + 1000 + 2 = 1008 bytes, far below its own limit, but 5000 of them make
        // 5040000 bytes against 4194304 for the stream.
        QTest::newRow("many small events over the limit of the stream")
            << QByteArray("data: " + QByteArray(1000, 'x') + "\n\n").repeated(5000)
            << "failure=图片流超过 4 MB 上限，已停止接收。";
    }
    void limits()
    {
        QFETCH(QByteArray, stream);
        for (const int chunkSize : {1000, 65536}) {
            const QStringList read =
                readInChunks(stream, chunkSize, ImageEventStream(1024 * 1024, 4 * 1024 * 1024));
            // Small events may have been read before the limit was reached, so the last line alone
            // is compared.
            QTEST(read.last(), "failure");
        }
    }

    void partialImages()
    {
        const QByteArray png = solidPng(QSize(8, 6), Qt::red);
        ImageEventStream reader;
        const auto events = reader.feed(partialEvent(1, png));
        QCOMPARE(events.size(), 1);
        QVERIFY(ImageEventStream::isPartialImage(events[0]));
        QVERIFY(!ImageEventStream::isCompleted(events[0]));
        const auto partial = ImageEventStream::partialImage(events[0].data);
        QVERIFY(partial);
        // The stream holds a single preview with index 1, so the index must come from the data and
        // not from counting events.
        QCOMPARE(partial->index, 1);
        QCOMPARE(partial->image.size(), QSize(8, 6));
        QCOMPARE(partial->image.pixelColor(3, 3), QColor(Qt::red));
        // Data without a readable image, or that is not JSON at all, gives an empty result and no
        // exception: a bad preview need not end the stream.
        QVERIFY(!ImageEventStream::partialImage("{\"b64_json\":\"bm90IGFuIGltYWdl\"}"));
        QVERIFY(!ImageEventStream::partialImage("not json"));
    }

    void answerBodyFromTheCompletedEvent()
    {
        const Json completed{{"type", "image_generation.completed"},
                             {"b64_json", "QQ=="},
                             {"created_at", 5},
                             {"size", "1024x1024"},
                             {"quality", "low"},
                             {"background", "opaque"},
                             {"output_format", "png"},
                             {"usage", Json{{"total_tokens", 9}}}};
        // The image moves into a "data" array, "created_at" becomes "created" and "type" is
        // dropped. Comparing the dumped text also fixes the order of the members, which differs
        // from that of the event.
        QCOMPARE(QString::fromStdString(ImageEventStream::answerBody(completed).dump()),
                 QStringLiteral("{\"created\":5,\"data\":[{\"b64_json\":\"QQ==\"}],\"background\":"
                                "\"opaque\",\"output_format\":\"png\",\"quality\":\"low\",\"size\":"
                                "\"1024x1024\",\"usage\":{\"total_tokens\":9}}"));
        // A server that answered the streamed request with plain JSON: its answer as it stands.
        const Json plain = Json{{"data", Json::array({Json{{"url", "http://x/a.png"}}})}};
        QVERIFY(ImageEventStream::answerBody(plain) == plain);
    }
};

QTEST_GUILESS_MAIN(TestImageEventStream)
#include "tst_image_event_stream.moc"
