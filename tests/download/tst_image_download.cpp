/*
 * Runs the image downloader from start to finish and checks what a user would notice: the messages
 * word for word, the reported phases and the files left in the folder. Each test fills a
 * `DownloadRun`, whose callbacks record everything, lets it download one asset and then reads the
 * record. Assets carry their bytes or a URL, and some URLs lead to a local image service process
 * shared by all tests. Faults set on that service outlast a download, so the tests that set them
 * clear them again.
 */
#include "DownloadFolder.h"
#include "ImageDownloader.h"
#include "ImageFixtures.h"
#include "ImageServiceProcess.h"
#include "TransferProgress.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

/// One download into a folder of its own, with everything it reported.
struct DownloadRun
{
    // Must stay the first member: `folder` is built from it, and members are initialised in the
    // order of their declaration.
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Downloads"));
    // What the downloader is told when `madeByTheDownloader` is false; a test empties it to act as
    // a system without a Downloads folder.
    std::optional<QString> resolvedFolder = folder;
    /// Found as the app finds it: made when missing (not beforehand by the test).
    bool madeByTheDownloader = false;
    // The folder is decided when the downloader asks, not when it is built, so a test can still
    // change the two members above after creating the run.
    ImageDownloader downloader{[this] {
        return madeByTheDownloader ? DownloadFolder::resolveDownloadsDirectory(folder, QString())
                                   : resolvedFolder;
    }};
    QStringList messages;
    QList<ImageDownloadProgress> reports;

    void download(const GeneratedImageAsset &asset) { awaitTask(start(downloader, asset)); }
    // Takes the downloader as a parameter so that a test can pass one it destroys midway, while
    // this run lives on and keeps the record.
    QCoro::Task<> start(ImageDownloader &by, const GeneratedImageAsset &asset)
    {
        if (!madeByTheDownloader)
            QDir().mkpath(folder);
        // Both callbacks write into this object, so the run has to outlive the returned task.
        return by.downloadImagePlatform(
            asset, [this](const QString &text) { messages << text; },
            [this](const ImageDownloadProgress &progress) { reports << progress; });
    }
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // A file that cannot be opened reads as empty, which then fails the comparison with the
    // expected bytes.
    QByteArray read(const QString &name) const
    {
        QFile file(QDir(folder).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList phases() const
    {
        // Indexed by the number of the phase, so the order must follow the enum, and a new phase
        // needs its name here or the index runs past the end.
        static const char *const names[] = {"preparing", "downloading", "finalizing", "completed"};
        QStringList list;
        for (const auto &report : reports)
            list << QString::fromLatin1(names[int(report.phase)]);
        return list;
    }
};

/// Acts as a user without administrator rights while it lives (a root test process writes anywhere); the
/// saved user id keeps the way back.
class WithoutAdministratorRights
{
public:
    // Does nothing for an ordinary user, for whom the folder's permissions already count.
    WithoutAdministratorRights() : m_wasRoot(::geteuid() == 0)
    {
        // Sets the real and the effective user but leaves 0 as the saved one. Failing here ends
        // the program, since a test that went on as root would write into the read-only folder.
        if (m_wasRoot && ::setresuid(65534, 65534, 0) != 0)
            qFatal("could not give up administrator rights");
    }
    ~WithoutAdministratorRights()
    {
        // Allowed without rights because the saved id is still 0. The tests that follow share this
        // process and need the former user back.
        if (m_wasRoot && ::setresuid(0, 0, 0) != 0)
            qFatal("could not take administrator rights back");
    }

private:
    bool m_wasRoot;
};

/// A PNG the service keeps and serves at the returned URL (it made it for a generation).
QString servedImageUrl(ImageServiceProcess &service)
{
    // Posts a generation request, waits for the reply and returns the `url` of the first entry in
    // `data`. The waiting is done here, so callers get a plain string.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service.origin() + "/v1/images/generations"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer test");
    QNetworkReply *reply = network.post(
        request,
        QJsonDocument(QJsonObject{{"prompt", "p"}, {"size", "1024x1024"}, {"quality", "low"}}).toJson());
    if (!waitUntil([reply] { return reply->isFinished(); }))
        qFatal("the image service made no image");
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    // Missing keys yield empty values in Qt's JSON classes, so an unexpected answer would give an
    // empty URL instead of a crash.
    return answer["data"].toArray().at(0).toObject()["url"].toString();
}

} // namespace

class TestImageDownload : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    // Qt Test calls this once before the first test, so one service process serves the whole run.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    // When the asset brings its bytes, they win over everything else: the URL is not fetched, and
    // the PNG signature turns "name.jpeg" into "name.png" despite the JPEG label.
    void inlineBytesNeedNoNetwork()
    {
        DownloadRun run;
        const QByteArray png = solidPng(QSize(4, 4), Qt::green);
        // The URL points at a closed port: any request would fail the download.
        run.download(
            GeneratedImageAsset(png, QStringLiteral("http://127.0.0.1:1/x.webp"), "name.jpeg", "image/jpeg"));
        QCOMPARE(run.messages, QStringList{"图片已保存：name.png"});
        QCOMPARE(run.files(), QStringList{"name.png"});
        QCOMPARE(run.read("name.png"), png);
        // Without a transfer, the preparing and downloading phases are left out.
        QCOMPARE(run.phases(), QStringList({"finalizing", "completed"}));
        for (const auto &report : run.reports) {
            // Both reports carry the full size as received and as total, which gives the 100%
            // below.
            QCOMPARE(report.transfer.receivedBytes, png.size());
            QCOMPARE(report.transfer.totalBytes, png.size());
            QVERIFY(report.progressLabel().startsWith(QStringLiteral("100% · ")));
        }
        QCOMPARE(run.reports[0].message, QStringLiteral("正在保存图片..."));
        QCOMPARE(run.reports[1].message, QStringLiteral("图片保存完成"));
    }

    void threeSavesNeverOverwrite()
    {
        DownloadRun run;
        const auto asset =
            GeneratedImageAsset::fromBytes(solidPng(QSize(4, 4), Qt::red), "name.png", "image/png");
        for (int i = 0; i < 3; ++i)
            run.download(asset);
        QCOMPARE(run.files(), QStringList({"name.png", "name_1.png", "name_2.png"}));
        // The message names the file really written, not the name that was asked for.
        QCOMPARE(run.messages.last(), QStringLiteral("图片已保存：name_2.png"));
    }

    // The names take the whole way here, through the choice of a name and then the replacing of
    // forbidden characters.
    void hostileNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("saved");
        QTest::newRow("parent folders") << "../../outside.png"
                                        << ""
                                        << ".._.._outside.png";
        QTest::newRow("absolute path") << "/tmp/evil.png"
                                       << ""
                                       << "_tmp_evil.png";
        QTest::newRow("colon and question mark") << "a:b?.png"
                                                 << ""
                                                 << "a_b_.png";
        QTest::newRow("device name") << "CON.png"
                                     << ""
                                     << "_CON.png";
        // The blank name makes the URL supply one. Its last part is split off before decoding, so
        // "..%2F..%2Fescape.png" becomes "../../escape.png" as one name, and its slashes then turn
        // into underscores.
        QTest::newRow("encoded separators in the url") << " "
                                                       << "http://127.0.0.1:1/x/..%2F..%2Fescape.png"
                                                       << ".._.._escape.png";
        QTest::newRow("encoded backslashes in the url") << ""
                                                        << "http://127.0.0.1:1/..%5C..%5Cwin.png"
                                                        << ".._.._win.png";
    }
    void hostileNamesStayInTheFolder()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, url);
        QFETCH(QString, saved);
        DownloadRun run;
        // Here an empty column means that the asset has no URL, whereas `unusableUrl` tells null
        // and empty apart.
        run.download(GeneratedImageAsset(solidPng(QSize(2, 2), Qt::blue),
                                         url.isEmpty() ? std::nullopt : std::optional(url), fileName,
                                         "image/png"));
        QCOMPARE(run.files(), QStringList{saved});
        // Nothing may appear next to the Downloads folder either, which is where a name with a
        // parent step would lead.
        QCOMPARE(QDir(run.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"Downloads"});
    }

    void noDownloadsFolder()
    {
        DownloadRun run;
        // The lookup now returns nothing, and the download must stop with a message before it
        // reports any phase.
        run.resolvedFolder.reset();
        run.download(GeneratedImageAsset::fromBytes("x", "a.png", "image/png"));
        QCOMPARE(run.messages, QStringList{"无法定位下载目录，请检查系统配置。"});
        QVERIFY(run.files().isEmpty() && run.reports.isEmpty());
    }

    void unusableUrl_data()
    {
        QTest::addColumn<QString>("url"); // null: absent
        QTest::newRow("absent") << QString();
        // Present but empty, unlike the null string of the row above; both must end in the same
        // message.
        QTest::newRow("empty") << "";
        QTest::newRow("bytes empty, url absent") << QString();
    }
    void unusableUrl()
    {
        QFETCH(QString, url);
        DownloadRun run;
        // The empty byte array counts as no image, so the download has to turn to the URL.
        run.download(GeneratedImageAsset(QByteArray(), url.isNull() ? std::nullopt : std::optional(url),
                                         "a.png", "image/png"));
        QCOMPARE(run.messages, QStringList{"图片地址无效，无法下载。"});
        QVERIFY(run.files().isEmpty());
    }

    void addressFailuresReadInWords_data()
    {
        QTest::addColumn<QString>("url"); // "{origin}" stands for the image service
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("no host") << "http:///x.png"
                                 << ""
                                 << "下载失败：图片地址缺少主机名。";
        QTest::newRow("unknown protocol")
            << "ftp://127.0.0.1/x.png"
            << ""
            << "下载失败：不支持的协议“ftp”，图片地址应以 http:// 或 https:// 开头。";
        // Local files are refused like any foreign protocol, so an image address cannot copy a
        // file of this computer into the folder.
        QTest::newRow("a local file")
            << "file:///etc/hostname"
            << ""
            << "下载失败：不支持的协议“file”，图片地址应以 http:// 或 https:// 开头。";
        QTest::newRow("relative address") << "images/x.png"
                                          << ""
                                          << "下载失败：图片地址缺少协议（应以 http:// 或 https:// 开头）。";
        QTest::newRow("connection refused") << "http://127.0.0.1:1/x.png"
                                            << ""
                                            << "下载失败：网络连接异常。";
        // The service's address is known only at run time, so the row holds a placeholder that the
        // test replaces.
        QTest::newRow("closed before the answer") << "{origin}/files/x.png"
                                                  << "close"
                                                  << "下载失败：网络连接异常。";
    }
    void addressFailuresReadInWords()
    {
        QFETCH(QString, url);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        m_service->setBehaviour({{"fault", fault}, {"faultOnFiles", true}});
        DownloadRun run;
        run.download(GeneratedImageAsset::fromUrl(QString(url).replace("{origin}", m_service->origin()),
                                                  "a.png", "image/png"));
        // Cleared before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the fault would stay on for the following tests.
        m_service->setBehaviour({});
        QCOMPARE(run.messages, QStringList{message});
        QVERIFY(run.files().isEmpty());
    }

    void folderFailuresReadInWords_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message"); // {folder}: the Downloads folder
        QTest::newRow("cannot be created")
            << "a file in its place"
            << "下载失败：无法创建下载文件夹“{folder}”：路径上已有同名的文件。";
        QTest::newRow("not writable") << "read-only folder"
                                      << "下载失败：无法在文件夹“{folder}”中创建文件：没有写入权限。";
    }
    void folderFailuresReadInWords()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        DownloadRun run;
        // Only in this situation does the run look up its folder through
        // `resolveDownloadsDirectory`, which is the step that has to fail.
        run.madeByTheDownloader = situation == "a file in its place";
        if (run.madeByTheDownloader) {
            // An empty file with the folder's own name; no folder can be created at that path.
            QFile blocker(run.folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(run.folder));
            // Others may pass through the test's folder; nobody but its owner may write into Downloads.
            QVERIFY(::chmod(QFile::encodeName(run.root.path()).constData(), 0755) == 0);
            // Readable and passable but not writable: the folder is found, and creating a file in
            // it fails.
            QVERIFY(::chmod(QFile::encodeName(run.folder).constData(), 0555) == 0);
        }
        const auto asset =
            GeneratedImageAsset::fromBytes(solidPng(QSize(2, 2), Qt::blue), "a.png", "image/png");
        if (run.madeByTheDownloader) {
            run.download(asset);
        } else {
            // Lives only for this block, so the former user is back before the permissions are
            // restored and the temporary folder is removed.
            WithoutAdministratorRights user;
            run.download(asset);
        }
        ::chmod(QFile::encodeName(run.folder).constData(), 0755);
        QCOMPARE(run.messages,
                 QStringList{QString(message).replace("{folder}", QDir::toNativeSeparators(run.folder))});
        // The system's own English error text must not show through in the message.
        QVERIFY(!run.messages.front().contains(QStringLiteral("No such file or directory")));
        // A missing folder may fail before any report, a read-only one while saving; in neither
        // case may "completed" be reported.
        QVERIFY(run.reports.isEmpty() || run.phases() == QStringList{"finalizing"});
    }

    void downloadsStopWithTheirDownloader()
    {
        m_service->setBehaviour({{"fault", "stall"}, {"faultOnFiles", true}});
        DownloadRun run;
        // A downloader apart from the one inside `run`, so that it can be destroyed while the
        // record stays alive.
        auto downloader = std::make_unique<ImageDownloader>([&run] { return run.resolvedFolder; });
        QCoro::Task<> download = run.start(
            *downloader, GeneratedImageAsset::fromUrl(servedImageUrl(*m_service), "a.png", "image/png"));
        // Waits until the transfer is under way; destroying the downloader earlier would not test
        // an interrupted one.
        QVERIFY(waitUntil([&] { return run.phases().contains("downloading"); }));
        downloader.reset(); // the screen goes while the server is silent
        // The task must still come to an end without its downloader. Waiting for it also gives a
        // late message or file the chance to appear before the checks.
        awaitTask(std::move(download));
        m_service->setBehaviour({});
        QVERIFY(run.messages.isEmpty()); // nobody is left to read one
        QVERIFY(run.files().isEmpty());
    }

    // An error status ends the download, so the body of the 404 answer is not saved as an image.
    void failedStatusWritesNothing()
    {
        DownloadRun run;
        run.download(
            GeneratedImageAsset::fromUrl(m_service->origin() + "/files/missing.png", "a.png", "image/png"));
        QCOMPARE(run.messages, QStringList{"下载失败：HTTP 404"});
        QVERIFY(run.files().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestImageDownload)
#include "tst_image_download.moc"
