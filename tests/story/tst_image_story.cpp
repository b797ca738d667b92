/*
 * Embeds a story in freshly encoded PNG, JPEG and WebP bytes, then checks that the picture is
 * unchanged and that the story can be read back. ImageStoryFiles reads the bytes in memory;
 * exiftool and ImageMagick read a temporary file, so a mistake shared by our writer and reader
 * would still show. The remaining tests cover the limits: a prompt too long for its container,
 * bytes that cannot take a story, and JSON that is not one.
 */
#include "ImageStoryFiles.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

/// What a saved image says about itself, as our reader and two independent ones see it.
class tst_image_story : public QObject
{
    Q_OBJECT

private:
    static ImageStory sample()
    {
        ImageStory story;
        // The angle brackets, the ampersand and the quotes need escaping in XML or JSON, and the
        // Chinese text shows whether the encoding survives.
        story.prompt = QStringLiteral("雨夜的霓虹街道 <猫> & \"伞\"");
        story.model = QStringLiteral("gpt-image-2");
        story.requestedSize = QStringLiteral("auto");
        story.actualSize = QStringLiteral("48x32");
        story.quality = QStringLiteral("high");
        story.createdAt = QStringLiteral("2026-12-19T17:20:00.000+08:00");
        story.sessionTitle = QStringLiteral("城市夜景");
        // One parent has only the first of the two optional numbers and the other only the second,
        // so a mix-up or a lost empty value would show in the comparison.
        story.parents = {{QStringLiteral("source"), 12, std::nullopt, 0},
                         {QStringLiteral("reference"), std::nullopt, 7, 1}};
        return story;
    }

    static QByteArray encoded(const QByteArray &format, bool alpha, int quality)
    {
        // The pixel format decides whether the encoded file gets an alpha channel.
        QImage image(48, 32, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Half transparent, so the alpha channel carries something that could be lost.
        image.fill(alpha ? QColor(20, 120, 200, 128) : QColor(20, 120, 200));
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the image is encoded.
        QPainter(&image).fillRect(4, 4, 20, 10, Qt::yellow);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        // With -1 the format's default applies. For WebP, 100 selects lossless coding, which the
        // last data row relies on.
        writer.setQuality(quality);
        if (!writer.write(image))
            qFatal("cannot encode %s: %s", format.constData(), qPrintable(writer.errorString()));
        return buffer.data();
    }

    /// The standard output of a checking tool run over `path`; skips when the tool is not installed.
    static QString toolOutput(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // A timeout or a failing exit code only leaves a warning. The output read so far is still
        // returned, and the caller's checks on it decide.
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            qWarning() << program << process.readAllStandardError();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    // Runs before the other tests. If it fails, Qt Test does not run them, so a missing tool is
    // reported once and by name.
    void initTestCase()
    {
        for (const char *tool : {"identify", "convert", "exiftool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/setup.sh installs it)").arg(tool)));
        }
    }

    void storyTravelsWithTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("png") << encoded("png", true, -1) << "png";
        QTest::newRow("jpeg") << encoded("jpeg", false, 90) << "jpg";
        // Metadata belongs to the extended WebP layout. This row starts from the simple one, which
        // has no place for it, and the next from a file that is already extended.
        QTest::newRow("webp lossy, simple") << encoded("webp", false, 80) << "webp";
        QTest::newRow("webp lossy with alpha, extended") << encoded("webp", true, 80) << "webp";
        QTest::newRow("webp lossless with alpha") << encoded("webp", true, 100) << "webp";
    }

    void storyTravelsWithTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, suffix);
        const ImageStory story = sample();
        const QByteArray written = ImageStoryFiles::embed(bytes, story);
        QVERIFY(written.size() > bytes.size());

        // The picture is untouched: it decodes to what it was.
        QCOMPARE(QImage::fromData(written).convertToFormat(QImage::Format_ARGB32),
                 QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(ImageStoryFiles::read(written), story);
        // The bytes before embedding hold no story, so the one read above can only come from
        // embed().
        QCOMPARE(ImageStoryFiles::read(bytes), std::nullopt);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("story.") + suffix);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(written);
        // The file must be closed before another process reads it, or buffered bytes could be
        // missing.
        file.close();

        // exiftool reads every field without errors or warnings about the file's structure.
        const QString exif =
            toolOutput(QStringLiteral("exiftool"), {QStringLiteral("-a"), QStringLiteral("-G1"), path});
        QVERIFY2(!exif.contains(QLatin1String("Warning")) && !exif.contains(QLatin1String("Error")),
                 qPrintable(exif));
        // exiftool undoes the XML escaping, so the brackets and quotes appear here as they were
        // typed.
        QVERIFY2(exif.contains(QStringLiteral("提示词：雨夜的霓虹街道 <猫> & \"伞\"")), qPrintable(exif));
        QVERIFY2(exif.contains(QStringLiteral("会话：城市夜景")), qPrintable(exif));
        QVERIFY2(exif.contains(QStringLiteral("\"model\":\"gpt-image-2\"")), qPrintable(exif));

        // ImageMagick reads the picture, and the story beside it: the PNG's JSON among its properties, the
        // JPEG's XMP packet as a profile. (ImageMagick 6.9 refuses every WebP XMP chunk, exiftool's own too.)
        const QString verbose = toolOutput(QStringLiteral("identify"), {QStringLiteral("-verbose"), path});
        QVERIFY2(verbose.contains(QLatin1String("Geometry: 48x32+0+0")), qPrintable(verbose));
        if (suffix == QLatin1String("png")) {
            const qsizetype at = verbose.indexOf(QLatin1String("velora:story: "));
            QVERIFY2(at >= 0, qPrintable(verbose));
            // The label "velora:story: " is 14 characters long. The value is taken up to the line
            // break, so the JSON has to be written on one line.
            const QString line = verbose.mid(at + 14).section(QLatin1Char('\n'), 0, 0);
            QCOMPARE(ImageStory::fromJson(line.toUtf8()), story);
        } else if (suffix == QLatin1String("jpg")) {
            QVERIFY2(verbose.contains(QLatin1String("xmp:CreatorTool: Velora")), qPrintable(verbose));
            // "xmp:-" sends the raw packet to standard output, so here the escaped forms such as
            // &lt; are expected.
            const QString xmp = toolOutput(QStringLiteral("convert"), {path, QStringLiteral("xmp:-")});
            QVERIFY2(xmp.contains(QStringLiteral("提示词：雨夜的霓虹街道 &lt;猫&gt; &amp;")),
                     qPrintable(xmp));
        }
    }

    void longPromptIsShortenedToFitAJpegSegment()
    {
        ImageStory story = sample();
        // The worst case for escaping: 20000 signs of one byte become &lt; with four bytes each,
        // 80000 in all, while a JPEG segment has a 16-bit length and ends below 65536.
        story.prompt = QString(20000, QLatin1Char('<'));
        const QByteArray written = ImageStoryFiles::embed(encoded("jpeg", false, 90), story);
        const std::optional<ImageStory> back = ImageStoryFiles::read(written);
        QVERIFY(back);
        // The ellipsis is counted within the limit, not added to it.
        QCOMPARE(back->prompt.size(), ImageStoryFiles::kMaxPromptChars);
        QVERIFY(back->prompt.endsWith(QStringLiteral("…")));
        QVERIFY(!QImage::fromData(written).isNull());
    }

    void foreignOrDamagedBytesComeBackUnchanged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The length is given because the zero bytes would otherwise end the string early.
        QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00", 10);
        // A PNG has 8 bytes of signature, then 8 for the header chunk's length and type. Twenty
        // bytes thus end right after the width.
        QTest::newRow("png cut inside its header") << encoded("png", false, -1).left(20);
        // The size field near the start still describes the whole file, though only 30 bytes are
        // left.
        QTest::newRow("webp whose size lies") << encoded("webp", false, 80).left(30);
        QTest::newRow("empty") << QByteArray();
    }

    // embed() hands back its input when it cannot place a story, so the caller still has the bytes
    // to save.
    void foreignOrDamagedBytesComeBackUnchanged()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(ImageStoryFiles::embed(bytes, sample()), bytes);
        QCOMPARE(ImageStoryFiles::read(bytes), std::nullopt);
    }

    void anotherProgramsJsonIsNoStory_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not json") << QByteArray("{");
        QTest::newRow("other app") << QByteArray(R"({"app":"Other","version":1})");
        // The replacement relies on the exact spelling of toJson(), without a space after the
        // colon. If that changed, nothing would be replaced and the row would hold a valid story.
        QTest::newRow("newer version") << ImageStory().toJson().replace("\"version\":1", "\"version\":2");
        QTest::newRow("prompt not text") << ImageStory().toJson().replace("\"prompt\":\"\"", "\"prompt\":3");
    }

    void anotherProgramsJsonIsNoStory()
    {
        QFETCH(QByteArray, json);
        // A refusal is an empty optional in each of these cases, from broken syntax to a field of
        // the wrong type.
        QCOMPARE(ImageStory::fromJson(json), std::nullopt);
    }
};

QTEST_MAIN(tst_image_story)
#include "tst_image_story.moc"
