/*
 * Drives the update sequence without a window: a signed version document from a server process,
 * the offer, the download, the hand-off and the closing message. serveVersion signs and publishes
 * the document and then calls makeFlow, which builds service and flow on the current home folder;
 * checkForUpdates works asynchronously, so tests wait on the flow's state or on g_updateLog.
 * Errors and exit requests end up in m_errors and m_exitCodes instead of a dialog or a real exit.
 * The server and the key live for the whole run, while init clears the rest before each test.
 */
#include "AsyncTestSupport.h"
#include "PackageServerProcess.h"
#include "ProcessDesktop.h"
#include "UpdateFlow.h"
#include "UpdateKeys.h"
#include "UpdateService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Global because a Qt message handler is a plain function and cannot carry a pointer to the test
// object.
QStringList g_updateLog;

void recordUpdateLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Keeps info messages of the one category; the others are dropped, as nothing passes them on,
    // so tests can compare the list exactly.
    if (type == QtInfoMsg && QByteArray(context.category) == "velora.update")
        g_updateLog.append(message);
}

} // namespace

/// The workspace's side of the update: the offer, the progress, the final dialog and the exit.
class UpdateFlowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void offerIsMadeOncePerStart();
    void forcedOfferStaysUntilAButton();
    void olderVersionIsNotOffered();
    void acceptedArchiveEndsTheProcessAfterTheHandoff();
    void finalDialog_data();
    void finalDialog();
    void linkThatCannotBeOpened();
    void packageManagedInstallationIsToldWhereUpdatesComeFrom();
    void dialogsComeOneAtATime();

private:
    void serveVersion(const QString &version, bool forced, const QString &downloadUrl,
                      const QString &sha256 = {});
    void makeFlow();

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<PackageServerProcess> m_server;
    SigningKey m_key;
    ProcessDesktop m_desktop;
    std::unique_ptr<UpdateService> m_service;
    std::unique_ptr<UpdateFlow> m_flow;
    QStringList m_errors;
    QList<int> m_exitCodes;
};

void UpdateFlowTest::initTestCase()
{
    // The waits and comparisons on g_updateLog need these info messages switched on, whatever the
    // category's default is.
    QLoggingCategory::setFilterRules("velora.update.info=true");
    qInstallMessageHandler(recordUpdateLog);
    m_server = std::make_unique<PackageServerProcess>();
}

void UpdateFlowTest::init()
{
    static const QString systemTemp = QDir::tempPath();
    // Flow before service, since it was built on it, and both before the folder their paths point
    // into.
    m_flow.reset();
    m_service.reset();
    m_home.reset();
    m_home = std::make_unique<QTemporaryDir>(systemTemp + "/tst_update_flow-XXXXXX");
    qputenv("HOME", QFile::encodeName(m_home->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(".config")));
    // A new desktop also clears openedUrls and puts canOpen back, which some tests change.
    m_desktop = ProcessDesktop();
    m_desktop.pretendUpdaters = true;
    m_errors.clear();
    m_exitCodes.clear();
    g_updateLog.clear();
}

// Publishes the version document at /version.json, signed with m_key, whose public half makeFlow
// puts in the config; that match is what lets the check log "metadata verified".
void UpdateFlowTest::serveVersion(const QString &version, bool forced, const QString &downloadUrl,
                                  const QString &sha256)
{
    VersionInfo info;
    info.version = version;
    info.isForced = forced;
    info.downloadUrl = downloadUrl;
    info.releaseNotes = "新增扩图\n修复历史记录";
    // An empty digest leaves the field as VersionInfo sets it; the /p.zip rows of finalDialog use
    // this to get a document without a digest.
    if (!sha256.isEmpty())
        info.sha256 = sha256;
    const QString body = QString::fromStdString(m_key.sign(info.toJson()).dump());
    m_server->script("/version.json", {QJsonObject{{"contentType", "application/json"}, {"body", body}}});
    makeFlow();
}

// Builds service and flow on the current home folder without touching the server's scripts, so a
// test that needs no metadata can call it alone.
void UpdateFlowTest::makeFlow()
{
    UpdateConfig config;
    config.metadataUrl = QUrl(m_server->url("/version.json"));
    config.publicKeyBase64 = m_key.publicKeyBase64();
    config.executablePath = m_home->filePath("Velora/velora");
    QDir().mkpath(m_home->filePath("Velora")); // an installation the update can go to
    // An updater the pretending desktop answers for, so the hand-off needs no real archive.
    QFile(m_home->filePath("Velora/qmv_updater")).open(QIODevice::WriteOnly);
    // The folder is created when the service asks for it, so its absence later proves that no
    // download got that far; a failed mkpath gives nullopt.
    config.downloadsFolder = [folder = m_home->filePath("Downloads")] {
        return QDir().mkpath(folder) ? std::optional(folder) : std::nullopt;
    };
    // Working folders then land in the home folder, where a test can look for them and where they
    // vanish with it.
    config.tempFolder = m_home->path();
    m_service = std::make_unique<UpdateService>(config, m_desktop);
    // The exit callback only notes the code, so the test process outlives the restart it checks.
    m_flow = std::make_unique<UpdateFlow>(
        *m_service, [this](const QString &message) { m_errors.append(message); },
        [this](int code) { m_exitCodes.append(code); });
}

void UpdateFlowTest::offerIsMadeOncePerStart()
{
    serveVersion("1.3.0", false, "https://velora.test/download");
    m_flow->checkForUpdates();
    QVERIFY(waitUntil([&] { return m_flow->offerVisible(); }));
    QCOMPARE(m_flow->offerVersionText(), QStringLiteral("最新版本: 1.3.0"));
    QCOMPARE(m_flow->offerNotes(), QStringLiteral("新增扩图\n修复历史记录"));
    QVERIFY(!m_flow->offerForced());
    QCOMPARE(g_updateLog, QStringList({"metadata verified", "update offered: 1.3.0"}));

    m_flow->remindLater();
    QVERIFY(!m_flow->offerVisible());
    // A second check in the same run does not bring the offer back.
    m_flow->checkForUpdates();
    // Waiting for the second "metadata verified" shows that the new check got its answer; an offer
    // that is absent right after the call would prove nothing.
    QVERIFY(waitUntil([&] { return g_updateLog.count("metadata verified") == 2; }));
    QVERIFY(!m_flow->offerVisible());
    QCOMPARE(m_desktop.openedUrls, QStringList());
}

void UpdateFlowTest::forcedOfferStaysUntilAButton()
{
    serveVersion("2.0", true, "https://velora.test/download");
    m_flow->checkForUpdates();
    QVERIFY(waitUntil([&] { return m_flow->offerVisible(); }));
    QVERIFY(m_flow->offerForced());
    m_flow->remindLater(); // a click outside
    QVERIFY(m_flow->offerVisible());
    m_flow->openDownloadPage();
    QVERIFY(!m_flow->offerVisible());
    QCOMPARE(m_desktop.openedUrls, QStringList({"https://velora.test/download"}));
    QCOMPARE(m_errors, QStringList());
}

void UpdateFlowTest::olderVersionIsNotOffered()
{
    serveVersion("1.2.16.0", false, "https://velora.test/download");
    m_flow->checkForUpdates();
    // The verdict is the second message, after "metadata verified"; once it is logged, a missing
    // offer is a decision and not a delay.
    QVERIFY(waitUntil([&] { return g_updateLog.size() == 2; }));
    QCOMPARE(g_updateLog, QStringList({"metadata verified", "no update: 1.2.16.0 is not newer"}));
    QVERIFY(!m_flow->offerVisible());
}

void UpdateFlowTest::acceptedArchiveEndsTheProcessAfterTheHandoff()
{
    const QByteArray package(300'000, 'v');
    m_server->script("/Velora-1.3.0.zip",
                     {QJsonObject{{"status", 200}, {"body", QString::fromLatin1(package)}}});
    // The digest is taken from the very bytes the server sends, so the check of the package
    // passes.
    serveVersion("1.3.0", false, m_server->url("/Velora-1.3.0.zip"),
                 QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    m_flow->checkForUpdates();
    QVERIFY(waitUntil([&] { return m_flow->offerVisible(); }));
    QStringList titles;
    QStringList messages;
    // Connected before downloadUpdate because the first message comes while that call is still
    // running. Title repeats are collapsed, so many progress steps under one title count once in
    // the list.
    connect(m_flow.get(), &UpdateFlow::progressChanged, this, [&] {
        if (!m_flow->progressVisible())
            return;
        if (titles.isEmpty() || titles.last() != m_flow->progressTitle())
            titles.append(m_flow->progressTitle());
        messages.append(m_flow->progressMessage());
    });

    m_flow->downloadUpdate();
    QVERIFY(!m_flow->offerVisible());
    QVERIFY(m_flow->progressVisible());
    QCOMPARE(messages.value(0), QStringLiteral("正在准备下载更新包..."));
    QVERIFY(waitUntil([&] { return !m_exitCodes.isEmpty(); }));

    QCOMPARE(m_exitCodes, QList<int>({0}));
    QCOMPARE(titles, QStringList({"连接下载服务器", "正在下载更新", "整理下载结果", "校验更新包",
                                  "准备自动安装", "正在重启应用"}));
    // The dialog stays up, at 100%, until the process ends.
    QVERIFY(m_flow->progressVisible());
    QCOMPARE(m_flow->progressMessage(), QStringLiteral("更新包已下载完成，应用将自动关闭并安装新版本。"));
    // 300000 bytes / 1024 = 292.97, shown as 293 KB.
    QCOMPARE(m_flow->progressLabel(), QStringLiteral("100% · 293 KB / 293 KB"));
    QCOMPARE(m_flow->attemptLabel(), QStringLiteral("尝试次数：1/3"));
    QVERIFY(!m_flow->resultVisible());
}

void UpdateFlowTest::finalDialog_data()
{
    QTest::addColumn<QString>("downloadPath");
    QTest::addColumn<bool>("canOpen");
    QTest::addColumn<QString>("title"); // empty: the error dialog
    QTest::addColumn<QString>("message");
    QTest::newRow("web page") << "/download" << true << "🚀 更新已准备好"
                              << "已为你打开更新下载页，请按页面提示获取最新版本。";
    QTest::newRow("no digest: browser")
        << "/p.zip" << true << "🌐 已切换浏览器下载"
        << "Exception: 更新元数据缺少 "
           "sha256，已拒绝自动安装。，已请求系统在浏览器中打开下载链接，请在浏览器中"
           "完成下载；如果浏览器没有打开，请手动访问：{url}";
    QTest::newRow("no digest, no browser")
        << "/p.zip" << false << ""
        << "Exception: 更新元数据缺少 sha256，已拒绝自动安装。，请手动访问更新链接：{url}";
}

void UpdateFlowTest::finalDialog()
{
    QFETCH(QString, downloadPath);
    QFETCH(bool, canOpen);
    QFETCH(QString, title);
    QFETCH(QString, message);
    m_server->script("/p.zip", {QJsonObject{{"status", 200}, {"body", "zip"}}});
    const QString url = m_server->url(downloadPath);
    serveVersion("1.3.0", false, url);
    m_desktop.canOpen = canOpen;
    m_flow->checkForUpdates();
    QVERIFY(waitUntil([&] { return m_flow->offerVisible(); }));

    m_flow->downloadUpdate();
    QVERIFY(waitUntil([&] { return !m_flow->progressVisible(); }));

    // The rows carry {url} as a placeholder; for /p.zip it becomes the server's address of that
    // path, the same text the metadata announced.
    message.replace("{url}", url);
    QCOMPARE(m_flow->resultTitle(), title);
    // A row without a title expects the error callback once and an empty result title; the others
    // expect their texts in the result dialog and no error.
    QCOMPARE(title.isEmpty() ? m_errors.value(0) : m_flow->resultMessage(), message);
    QCOMPARE(m_errors.size(), title.isEmpty() ? 1 : 0);
    // None of these ways hands a package over, so no exit is asked for.
    QCOMPARE(m_exitCodes, QList<int>());
    if (!title.isEmpty()) {
        m_flow->dismissResult();
        QVERIFY(!m_flow->resultVisible());
    }
}

void UpdateFlowTest::linkThatCannotBeOpened()
{
    // openDownloadUrl gets its link from the caller, so no version document is needed.
    makeFlow();
    m_desktop.canOpen = false;
    m_flow->openDownloadUrl("https://velora.test/privacy");
    QCOMPARE(m_errors, QStringList({"无法打开更新链接，请手动访问：\nhttps://velora.test/privacy"}));
}

void UpdateFlowTest::packageManagedInstallationIsToldWhereUpdatesComeFrom()
{
    // Installed by the package manager (the .deb ships the marker), run by whoever: nothing is downloaded
    // or handed over, and the offer says where the update comes from.
    QVERIFY(QDir().mkpath(m_home->filePath("Velora")));
    // The marker lies beside the executable path and is written before serveVersion builds the
    // service.
    QFile marker(m_home->filePath("Velora/installed-by-package-manager"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    m_server->script("/Velora-1.3.0.zip", {QJsonObject{{"status", 200}, {"body", "zip"}}});
    // Forced and with a digest of the full 64 digits, so the refusal below cannot come from a
    // missing digest as in finalDialog.
    serveVersion("1.3.0", true, m_server->url("/Velora-1.3.0.zip"), QString(64, 'a'));
    m_flow->checkForUpdates();
    QVERIFY(waitUntil([&] { return m_flow->offerVisible(); }));

    QVERIFY(!m_flow->offerCanDownload());
    QVERIFY(!m_flow->offerCanOpenPage());
    QVERIFY(!m_flow->offerForced()); // nothing here can install it, so nothing holds the user
    QVERIFY2(m_flow->offerHint().contains("sudo apt update && sudo apt upgrade"),
             qPrintable(m_flow->offerHint()));
    QCOMPARE(m_flow->offerDismissText(), QStringLiteral("知道了"));
    m_flow->remindLater(); // Enter: "知道了" is the offer's default button here
    QVERIFY(!m_flow->offerVisible());
    QVERIFY(!m_flow->progressVisible());

    // Asked directly, the service refuses before any byte is fetched.
    VersionInfo info;
    info.version = "1.3.0";
    info.downloadUrl = m_server->url("/Velora-1.3.0.zip");
    info.sha256 = QString(64, 'a');
    const UpdateInstallResult result =
        awaitTask(m_service->downloadAndInstallUpdate(info, [](const auto &) {}));
    QVERIFY(!result.success);
    QVERIFY2(result.message.contains("只能通过软件包管理器更新"), qPrintable(result.message));
    QCOMPARE(m_server->requestCount("/Velora-1.3.0.zip"), 0);
    QVERIFY(!QFileInfo::exists(m_home->filePath("Downloads")));
    QCOMPARE(QDir(m_home->path()).entryList({"qmv_*"}, QDir::Dirs), QStringList());
    QCOMPARE(m_errors, QStringList());
}

void UpdateFlowTest::dialogsComeOneAtATime()
{
    // A failed installation's note from the last run, a privacy notice still open, and a newer version.
    const QString resultFile = m_home->filePath("data/update-result.txt");
    QVERIFY(QDir().mkpath(m_home->filePath("data")));
    QFile note(resultFile);
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write("更新未能安装：无法放入新文件 velora");
    note.close();
    // Only the document is wanted from this call; the flow it builds knows no result file and is
    // replaced below.
    serveVersion("1.3.0", false, "https://velora.test/download");
    m_service.reset(); // again, with the result file
    m_flow.reset();
    UpdateConfig config;
    config.metadataUrl = QUrl(m_server->url("/version.json"));
    config.publicKeyBase64 = m_key.publicKeyBase64();
    config.executablePath = m_home->filePath("Velora/velora");
    config.resultFile = resultFile;
    m_service = std::make_unique<UpdateService>(config, m_desktop);
    m_flow = std::make_unique<UpdateFlow>(
        *m_service, [this](const QString &message) { m_errors.append(message); }, [](int) {});

    m_flow->setScreenBusy(true); // the privacy notice
    m_flow->checkForUpdates();
    // The offer is logged when it is made, even though the busy screen still holds it back.
    QVERIFY(waitUntil([&] { return g_updateLog.contains("update offered: 1.3.0"); }));
    QVERIFY(!m_flow->resultVisible());
    QVERIFY(!m_flow->offerVisible());

    // The notice answered: the failure first, the offer once the failure is read.
    m_flow->setScreenBusy(false);
    QVERIFY(m_flow->resultVisible());
    QCOMPARE(m_flow->resultTitle(), QStringLiteral("⚠️ 更新未能安装"));
    QVERIFY(!m_flow->offerVisible());
    // Closing the failure message releases the offer without another check.
    m_flow->dismissResult();
    QVERIFY(m_flow->offerVisible());
    QCOMPARE(m_errors, QStringList());
}

QTEST_GUILESS_MAIN(UpdateFlowTest)
#include "tst_update_flow.moc"
