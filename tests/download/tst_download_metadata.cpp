/*
 * Checks how an image gets its type, file name, size text and progress label, and how it is
 * written to disk. Functions ending in `_data` fill a table, and Qt Test then calls the slot of
 * the same name once per row, so a column's name and type must match the QFETCH that reads it. The
 * early slots compare computed values only; the later ones work on real files, each in a temporary
 * folder of its own. The slots share only the constants and helpers at the top, so they can run
 * alone or in another order.
 */
#include "DownloadFolder.h"
#include "Failure.h"
#include "ImageDownloadMetadata.h"
#include "ImageFiles.h"
#include "TransferProgress.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace DownloadMetadata;

namespace {

// A fixed time handed to the name resolver, so that a made-up name is predictable: the rows that
// expect "image_1700000000123.png" depend on this exact value.
constexpr qint64 kNow = 1700000000123;

// Builds a file head of 20 bytes: eight up to the end of "ftyp", a four-letter brand at offset 8,
// then eight zero bytes. Only the brand differs between the rows that use it.
QByteArray ftyp(const char *brand)
{
    // The length 8 is required because the literal starts with zero bytes, at which a plain
    // conversion would stop and give an empty array. The literal is split because "f" is a hex
    // digit and would otherwise be read as part of the \x18 escape.
    return QByteArray("\0\0\0\x18"
                      "ftyp",
                      8) +
           brand + QByteArray(8, '\0');
}

// No length is needed, as there is no zero byte inside. The signature is the first eight bytes and
// the dots are filler, so `left(7)` below cuts exactly one signature byte.
const QByteArray kPng("\x89PNG\r\n\x1a\n....");
// The zeros in the size field make the explicit length necessary: 4 + 4 + 4 + 4 = 16 bytes.
const QByteArray kWebp("RIFF\x10\0\0\0WEBPVP8 ", 16);

// A table column cannot be left out, so a null string stands for "no URL". An empty string that is
// not null still goes through as a URL.
std::optional<QString> optionalUrl(const QString &url)
{
    return url.isNull() ? std::nullopt : std::optional(url);
}

// Hidden and system files are listed too, since a saved name such as ".._.._escape.png" starts
// with a dot and would otherwise be missed. Sorting by name lets the result be compared with a
// fixed list.
QStringList filesIn(const QString &path)
{
    return QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestDownloadMetadata : public QObject
{
    Q_OBJECT

private slots:
    // Most signatures come with a near miss, a byte too short or a letter off, so that a looser
    // match is noticed as well as a missing one.
    void typeFromBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension"); // empty: nothing detected
        QTest::newRow("png") << kPng << ".png";
        QTest::newRow("png signature cut short") << kPng.left(7) << "";
        QTest::newRow("jpeg, three bytes") << QByteArray("\xff\xd8\xff") << ".jpg";
        QTest::newRow("jpeg, two bytes") << QByteArray("\xff\xd8") << "";
        QTest::newRow("gif87a") << QByteArray("GIF87a...") << ".gif";
        QTest::newRow("gif89a") << QByteArray("GIF89a") << ".gif";
        // The GIF signature is matched with its case, unlike the brands after "ftyp" further down,
        // which count in capitals too.
        QTest::newRow("lower-case gif") << QByteArray("gif89a") << "";
        QTest::newRow("bmp") << QByteArray("BM") << ".bmp";
        QTest::newRow("webp") << kWebp << ".webp";
        // 4 + 4 + 3 bytes: one short of a complete "WEBP" at offset 8, so the check must not read
        // past the end.
        QTest::newRow("riff, eleven bytes") << QByteArray("RIFF\1\2\3\4WEB") << "";
        QTest::newRow("riff, not webp") << QByteArray("RIFF\1\2\3\4WAVEfmt ") << "";
        QTest::newRow("avif") << ftyp("avif") << ".avif";
        QTest::newRow("AVIF in capitals") << ftyp("AVIF") << ".avif";
        QTest::newRow("MIF1 in capitals") << ftyp("MIF1") << ".heic";
        QTest::newRow("heix") << ftyp("heix") << ".heic";
        // Shares "avi" with the real brand; all four letters have to match.
        QTest::newRow("three letters of avif") << ftyp("avi1") << "";
        QTest::newRow("video brand") << ftyp("isom") << "";
        // Ends exactly where the brand would begin.
        QTest::newRow("ftyp without brand") << QByteArray("\0\0\0\x18"
                                                          "ftyp",
                                                          8)
                                            << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void typeFromBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        const auto type = detectTypeFromBytes(bytes);
        // No detected type becomes a null QString, which compares equal to the empty string of the
        // table.
        QCOMPARE(type ? QString::fromLatin1(type->extension) : QString(), extension);
    }

    // The extension comes back with its dot and its case as written, taken from the last part of
    // the path.
    void extensionRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "a.png"
                               << ".png";
        QTest::newRow("double") << "a.tar.gz"
                                << ".gz";
        // A dot that opens the name starts no extension; `resolve_data` relies on this for
        // ".png.png".
        QTest::newRow("leading dot only") << ".png"
                                          << "";
        QTest::newRow("hidden file") << ".bashrc"
                                     << "";
        // A closing dot counts as an extension of its own, so that replacing the extension also
        // removes the dot: "photo." becomes "photo.png" in `resolve_data`.
        QTest::newRow("lone trailing dot") << "photo."
                                           << ".";
        QTest::newRow("no dot") << "photo"
                                << "";
        QTest::newRow("two dots") << ".."
                                  << "";
        QTest::newRow("dot in a folder only") << "dir.d/photo"
                                              << "";
        // Backslashes separate folders on every platform here, not just on Windows.
        QTest::newRow("backslash folder") << "C:\\dir\\shot.JPEG"
                                          << ".JPEG";
        QTest::newRow("trailing separator") << "shots/a.webp/"
                                            << ".webp";
    }
    void extensionRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(ImageFiles::extensionOf(name), extension);
    }

    // Two choices meet in each row. The type comes from the bytes, then the content type, then the
    // URL, then the suggested name, and is PNG if none of them tells. The stem comes from the
    // suggested name, then the URL, then the clock.
    void resolve_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("url"); // null: absent
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("bytes beat every label") << QByteArray("GIF89a") << "image/png"
                                                << "a.jpg" << none << "a.gif";
        // The content type is trimmed, freed of its parameter and compared without case, leaving
        // image/jpeg, which outranks the ".png" of the name.
        QTest::newRow("content type with case, blanks, parameter") << QByteArray() << "  IMAGE/JPEG ; q=0.9 "
                                                                   << "shot.png" << none << "shot.jpg";
        // The URL supplies only the type here; the stem "shot" still comes from the suggested
        // name.
        QTest::newRow("foreign content type falls to the url") << QByteArray() << "application/octet-stream"
                                                               << "shot.png"
                                                               << "https://h/x/pic.webp?s=1"
                                                               << "shot.webp";
        QTest::newRow("url beats the suggested name for the type") << QByteArray() << ""
                                                                   << "shot.png"
                                                                   << "https://h/pic.gif"
                                                                   << "shot.gif";
        QTest::newRow("suggested name gives the type") << QByteArray() << ""
                                                       << "shot.bmp" << none << "shot.bmp";
        QTest::newRow("heif filed as heic") << QByteArray() << "image/heif"
                                            << "x" << none << "x.heic";
        QTest::newRow("nothing known") << QByteArray() << ""
                                       << "  " << none << "image_1700000000123.png";
        // ".png" has no extension by the rule above, so the whole of it is the stem and the type's
        // extension is added behind.
        QTest::newRow("name of a dot and extension doubles") << kPng << ""
                                                             << ".png" << none << ".png.png";
        QTest::newRow("capital JPEG extension") << QByteArray("\xff\xd8\xff\xe0") << ""
                                                << "photo.JPEG" << none << "photo.jpg";
        // A URL path that ends in a slash offers no name, so the clock supplies one.
        QTest::newRow("url ending in a slash") << kPng << ""
                                               << ""
                                               << "https://h/images/"
                                               << "image_1700000000123.png";
        QTest::newRow("lone trailing dot") << kPng << ""
                                           << "photo." << none << "photo.png";
        QTest::newRow("png bytes named jpeg") << kPng << "image/jpeg"
                                              << "photo.jpeg" << none << "photo.png";
        // Whatever follows the last dot is replaced, even when it is no image extension: "final"
        // is lost.
        QTest::newRow("other word as extension") << kPng << ""
                                                 << "report.final" << none << "report.png";
        QTest::newRow("name from the url, query ignored") << kWebp << ""
                                                          << " "
                                                          << "https://cdn.example/a/cat.webp?sig=a.png"
                                                          << "cat.webp";
        // The name is decoded from its percent form as UTF-8, and its ".jpg" gives way to the type
        // of the bytes.
        QTest::newRow("percent-decoded url name") << kPng << ""
                                                  << ""
                                                  << "https://h/%E7%81%AF%E5%A1%94.jpg"
                                                  << "灯塔.png";
        // Blanks are trimmed first; what remains is ".jpg", again a stem without an extension.
        QTest::newRow("blanks before a leading dot") << kPng << ""
                                                     << "   .jpg" << none << ".jpg.png";
    }
    void resolve()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, contentType);
        QFETCH(QString, fileName);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // Rows without bytes pass no value at all rather than an empty array.
        const auto resolved =
            resolveImageDownloadMetadata(bytes.isEmpty() ? std::nullopt : std::optional(bytes), contentType,
                                         fileName, optionalUrl(url), kNow);
        QCOMPARE(resolved.fileName, expected);
    }

    void formatBytes_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("bytes") << qint64(512) << "512 B";
        QTest::newRow("just under a KB") << qint64(1023) << "1023 B";
        QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
        QTest::newRow("one and a half KB") << qint64(1536) << "1.5 KB";
        QTest::newRow("hundred and fifty KB") << qint64(150 * 1024) << "150 KB";
        // 3 + 300/1024 = 3.29, shown with one decimal; the 150 KB row shows none.
        QTest::newRow("megabytes") << qint64(3 * 1024 * 1024 + 300 * 1024) << "3.3 MB";
        // GB is the largest unit. The first factor is a qint64, so the whole product is computed
        // in 64 bits; as int it would overflow.
        QTest::newRow("stays in GB") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120 GB";
    }
    void formatBytes()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        // The leading `::` is needed: inside this class the plain name means the test slot itself.
        QCOMPARE(::formatBytes(count), text);
    }

    // The table uses -1 for an absent total or progress, because its columns hold plain numbers.
    void progressLabel_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");    // -1: absent
        QTest::addColumn<double>("progress"); // -1: absent
        QTest::addColumn<QString>("label");
        QTest::newRow("quarter") << qint64(512) << qint64(2048) << 0.25 << "25% · 512 B / 2.0 KB";
        QTest::newRow("rounded percent") << qint64(2) << qint64(3) << 2.0 / 3 << "67% · 2 B / 3 B";
        QTest::newRow("complete") << qint64(1536) << qint64(1536) << 1.0 << "100% · 1.5 KB / 1.5 KB";
        // 300/200 would be 1.5; the progress stops at 1.0 while the label still prints both real
        // amounts.
        QTest::newRow("more than announced") << qint64(300) << qint64(200) << 1.0 << "100% · 300 B / 200 B";
        QTest::newRow("unknown total") << qint64(150 * 1024) << qint64(-1) << -1.0 << "已下载 150 KB";
        // A total of zero is treated like an unknown one, so there is no division by zero and no
        // percentage.
        QTest::newRow("zero total") << qint64(10) << qint64(0) << -1.0 << "已下载 10 B";
    }
    void progressLabel()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, progress);
        QFETCH(QString, label);
        const TransferProgress transfer{received, total < 0 ? std::nullopt : std::optional(total)};
        QCOMPARE(transfer.progress().value_or(-1), progress);
        QCOMPARE(transfer.progressLabel(), label);
    }

    void downloadsDirectory()
    {
        QTemporaryDir root;
        // Neither "xdg" nor "Downloads" exists yet, so the lookup has to create the missing
        // parents as well.
        const QString platform = root.filePath("xdg/Downloads");
        QCOMPARE(DownloadFolder::resolveDownloadsDirectory(platform, root.filePath("profile")), platform);
        QVERIFY(QFileInfo(platform).isDir());

        const auto fromProfile =
            DownloadFolder::resolveDownloadsDirectory(std::nullopt, root.filePath("profile"));
        QCOMPARE(fromProfile, root.filePath("profile/Downloads"));
        QVERIFY(QFileInfo(*fromProfile).isDir());

        // With no platform folder and no profile there is nothing to build a path from; an empty
        // platform path counts as none.
        QCOMPARE(DownloadFolder::resolveDownloadsDirectory(std::nullopt, QString()), std::nullopt);
        QCOMPARE(DownloadFolder::resolveDownloadsDirectory(QString(), QString()), std::nullopt);
    }

    // Forbidden characters are replaced one for one by underscores. Separators are among them, so
    // a path collapses into a single file name.
    void sanitizedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("colon") << "a:b.png"
                               << "a_b.png";
        QTest::newRow("all nine") << "<>:\"/\\|?*.png"
                                  << "_________.png";
        QTest::newRow("parent folders") << "../../escape.png"
                                        << ".._.._escape.png";
        QTest::newRow("absolute unix path") << "/etc/passwd.png"
                                            << "_etc_passwd.png";
        QTest::newRow("absolute windows path") << "C:\\Windows\\evil.png"
                                               << "C__Windows_evil.png";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc.png") << "a_b_c.png";
        QTest::newRow("device name") << "CON.png"
                                     << "_CON.png";
        // The part before the first dot decides, whatever its case: "com1" is a device name
        // although ".tar.png" follows.
        QTest::newRow("device name in lower case") << "com1.tar.png"
                                                   << "_com1.tar.png";
        QTest::newRow("device-like but longer") << "CONSOLE.png"
                                                << "CONSOLE.png";
        // The underscore in front turns the name of the parent folder into an ordinary file name.
        QTest::newRow("dots only") << ".."
                                   << "_..";
        // The character takes three bytes in UTF-8, so 300 of them need 900, more than common file
        // systems allow in a name. The 66 kept take 198, and the extension survives the cut.
        QTest::newRow("overlong stem") << QString(300, u'灯') + ".png" << QString(66, u'灯') + ".png";
    }
    void sanitizedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        QTemporaryDir root;
        // One level below the temporary root, so that a file escaping upwards would appear beside
        // "Downloads" in the last check.
        const QString downloads = root.filePath("Downloads");
        QDir().mkpath(downloads);
        const QString path = DownloadFolder::saveNewFile(downloads, name, "bytes");
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(downloads).absolutePath());
        QCOMPARE(filesIn(downloads), QStringList{saved});
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"Downloads"});
    }

    void savesNeverOverwrite()
    {
        QTemporaryDir downloads;
        for (const QByteArray content : {"one", "two", "three"})
            DownloadFolder::saveNewFile(downloads.path(), "name.png", content);
        QCOMPARE(filesIn(downloads.path()), QStringList({"name.png", "name_1.png", "name_2.png"}));
        // The oldest file must still hold its first content; the names alone would not show an
        // overwrite.
        QFile first(downloads.filePath("name.png"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("one"));

        // A name without extension gets its number at the end.
        DownloadFolder::saveNewFile(downloads.path(), "plain", "a");
        DownloadFolder::saveNewFile(downloads.path(), "plain", "b");
        QVERIFY(QFile::exists(downloads.filePath("plain_1")));
    }

    // Twelve saves of one name compete on the thread pool. Looking for a free name and creating
    // the file afterwards would let two of them pick the same one.
    void simultaneousSavesGetTheirOwnFiles()
    {
        QTemporaryDir downloads;
        QList<QByteArray> contents;
        for (int i = 0; i < 12; ++i)
            contents << QByteArray::number(i);
        const auto paths =
            QtConcurrent::blockingMapped<QList<QString>>(contents, [&](const QByteArray &content) {
                return DownloadFolder::saveNewFile(downloads.path(), "same.png", content);
            });
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 12);
        QSet<QByteArray> stored;
        for (const QString &path : paths) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            stored.insert(file.readAll());
        }
        // Compared as sets, because which content gets which number depends on the order in which
        // the threads run.
        QCOMPARE(stored, QSet<QByteArray>(contents.begin(), contents.end()));
    }

    // Saving does not create a missing folder: it throws a Failure and leaves no file behind.
    void unwritableFolderFails()
    {
        QTemporaryDir root;
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 DownloadFolder::saveNewFile(root.filePath("missing/folder"), "a.png", "x"));
        QVERIFY(filesIn(root.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDownloadMetadata)
#include "tst_download_metadata.moc"
