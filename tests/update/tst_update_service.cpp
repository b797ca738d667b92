/*
 * Drives an UpdateService against a scripted local package server and checks what it returns,
 * reports, saves and opens. A test scripts answers for a path, builds the service from config(),
 * waits for the returned task with awaitTask, then compares the result with the progress reports,
 * the server's request counts and the files in the downloads folder. init() gives each test or
 * data row a fresh home folder, while the server process and the signing key live as long as the
 * test object. The _data functions run before init(), so their rows hold placeholders for values
 * that exist later.
 */
#include "AsyncTestSupport.h"
#include "Failure.h"
#include "PackageServerProcess.h"
#include "ProcessDesktop.h"
#include "UpdateKeys.h"
#include "UpdateService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The same size gives the same bytes on each call, so a saved download can be compared with a
// second look at the original. Index 1 gives 31 % 26 = 5, the letter 'f', and index 2 gives 62 %
// 26 = 10, the letter 'k'.
QByteArray packageBytes(int size)
{
    // Letters only: the scripted server carries bodies as JSON text.
    QByteArray bytes(size, Qt::Uninitialized);
    // The shifted term changes every 512 bytes, so blocks of the package differ and a chunk that
    // is lost, repeated or out of place shows up in the comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + ((i * 31) ^ (i >> 9)) % 26);
    return bytes;
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// With withLength false the answer is marked to go out without its length, which leaves the
// service unable to know the total until the body has ended.
QJsonObject ok(const QByteArray &body, bool withLength = true)
{
    return {{"status", 200}, {"body", QString::fromLatin1(body)}, {"omitLength", !withLength}};
}

// The failure that is worth another attempt: the tests expect three requests when it is the answer
// throughout.
const QJsonObject unavailable{{"status", 503}, {"body", "busy"}};

} // namespace

/// The version check, the package download and the installation flow against a real local server.
class UpdateServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void versionCheck_data();
    void versionCheck();
    void retriesUntilTheThirdAttempt();
    void failedAttemptsLeaveNoPartFile_data();
    void failedAttemptsLeaveNoPartFile();
    void brokenBodyIsNotRetried();
    void unknownLengthAndNameCollision();
    void installFlow_data();
    void installFlow();

private:
    UpdateConfig config() const;
    // Hidden files are listed too, so a leftover part file is found even if its name starts with a
    // dot. A folder that was never created gives an empty list.
    QStringList downloadsEntries() const { return QDir(m_downloads).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_downloads;
    // Started by the first init() and shared by the tests after it, so each test must script the
    // paths it uses.
    std::unique_ptr<PackageServerProcess> m_server;
    // Made together with the test object, so the _data functions can sign documents before init()
    // has run. config() hands out the public half of this same key.
    SigningKey m_key;
};

void UpdateServiceTest::init()
{
    // Read once, so later homes are made under the same base folder even if the environment
    // changes during the run.
    static const QString systemTemp = QDir::tempPath();
    // Deletes the previous test's folder before the next one is made; a plain assignment would
    // create the new one first.
    m_home.reset();
    m_home = std::make_unique<QTemporaryDir>(systemTemp + "/tst_update_service-XXXXXX");
    // Points the home and settings folders into the temporary folder, so that code looking them up
    // through the environment does not reach the real user's files.
    qputenv("HOME", QFile::encodeName(m_home->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(".config")));
    m_downloads = m_home->filePath("Downloads");
    if (!m_server)
        m_server = std::make_unique<PackageServerProcess>();
}

UpdateConfig UpdateServiceTest::config() const
{
    UpdateConfig config;
    config.metadataUrl = QUrl(m_server->url("/version.json"));
    config.publicKeyBase64 = m_key.publicKeyBase64();
    config.executablePath = m_home->filePath("Velora/velora");
    // Created here because the installation flow needs an existing application folder; the method
    // is const since it changes the disk but no member.
    QDir().mkpath(m_home->filePath("Velora")); // an installation the update can go to
    // An updater the pretending desktop answers for, so the hand-off needs no real archive.
    QFile(m_home->filePath("Velora/qmv_updater")).open(QIODevice::WriteOnly);
    // The folder path is captured by value, so the callback does not depend on the test object.
    // The folder comes into being when the service asks for it, and a failed mkpath is passed on
    // as "no folder".
    config.downloadsFolder = [folder = m_downloads] {
        return QDir().mkpath(folder) ? std::optional(folder) : std::nullopt;
    };
    config.tempFolder = m_home->path();
    // Short limits keep the silent-server row quick: three attempts of 2 seconds each cost about 6
    // seconds plus the pauses between them. The expected timeout text names these 2 seconds, so
    // the two must change together.
    config.headerTimeout = config.chunkTimeout = 2s;
    config.readyTimeout = 2s;
    return config;
}

void UpdateServiceTest::versionCheck_data()
{
    QTest::addColumn<QJsonObject>("response");
    QTest::addColumn<QString>("version"); // empty: no offer
    // Builds a signed document as JSON text. The extra text goes in just before the closing brace,
    // so it has to begin with a comma, and it is parsed and signed with the rest.
    const auto document = [this](const char *extra = "") {
        const std::string text = std::string(R"({"version":"1.3.0","downloadUrl":"https://d.test/v.zip",)"
                                             R"("releaseNotes":"修复了历史记录的排序","isForced":false)") +
                                 extra + "}";
        return QString::fromStdString(m_key.sign(VersionMetadata::parse(text)).dump());
    };
    QTest::newRow("UTF-8 without charset")
        << QJsonObject{{"contentType", "application/json"}, {"body", document()}} << "1.3.0";
    QTest::newRow("named UTF-8") << QJsonObject{{"contentType", "application/json; charset=utf-8"},
                                                {"body", document()}}
                                 << "1.3.0";
    // The same signed bytes are sent, but read as Latin-1 the Chinese notes become other
    // characters. The text then no longer matches its signature, and no offer is expected.
    QTest::newRow("Latin-1 changes the notes")
        << QJsonObject{{"contentType", "application/json; charset=iso-8859-1"}, {"body", document()}} << "";
    QTest::newRow("not found") << QJsonObject{{"status", 404},
                                              {"contentType", "application/json"},
                                              {"body", document()}}
                               << "";
    QTest::newRow("not JSON") << QJsonObject{{"contentType", "application/json"}, {"body", "<html>"}} << "";
    QTest::newRow("not an object") << QJsonObject{{"contentType", "application/json"}, {"body", "[1]"}} << "";
    // The value is replaced after signing, so the document carries a string where a boolean
    // belongs and its text differs from what was signed.
    QTest::newRow("isForced as text")
        << QJsonObject{{"contentType", "application/json"},
                       {"body",
                        document(R"(,"mode":1)").replace(R"("isForced":false)", R"("isForced":"true")")}}
        << "";
    // The whole body counts: a document padded past 1 MB is refused even with a valid signature.
    const QString padded = document((R"(,"padding":")" + std::string(1100 * 1024, 'x') + "\"").c_str());
    QTest::newRow("over 1 MB") << QJsonObject{{"contentType", "application/json"}, {"body", padded}} << "";
    // 1000 * 1024 is 1,024,000 bytes of padding, which together with the other fields stays below
    // 1,048,576. The padded document above has 1,126,400 bytes and lies over it, so the two rows
    // enclose the limit from both sides.
    const QString nearLimit = document((R"(,"padding":")" + std::string(1000 * 1024, 'x') + "\"").c_str());
    QTest::newRow("just under 1 MB") << QJsonObject{{"contentType", "application/json"}, {"body", nearLimit}}
                                     << "1.3.0";
    // Signed as the maker writes the canonical text: an unpaired surrogate stays the escape "\ud800".
    const std::string canonical =
        R"({"downloadUrl":"https://d.test/v.zip","isForced":false,"note":"\ud800x",)"
        R"("releaseNotes":"修复了历史记录的排序","version":"1.3.0"})";
    // The signature covers the text without a signature field. It is therefore computed first,
    // then the closing brace is cut off, the field appended and the brace put back. Going through
    // a JSON library instead could rewrite the escape and change the signed bytes.
    const QString withSurrogate = QString::fromStdString(canonical).chopped(1) + R"(,"signature":")" +
                                  m_key.signatureOf(canonical) + R"("})";
    QTest::newRow("unpaired surrogate")
        << QJsonObject{{"contentType", "application/json"}, {"body", withSurrogate}} << "1.3.0";
    const QString unsigned_ = R"({"version":"1.3.0"})";
    QTest::newRow("unsigned") << QJsonObject{{"contentType", "application/json"}, {"body", unsigned_}} << "";
}

// Serves one row's answer as the version document. A refused document is expected to give an empty
// optional and not an exception, which would end the test here.
void UpdateServiceTest::versionCheck()
{
    QFETCH(QJsonObject, response);
    QFETCH(QString, version);
    m_server->script("/version.json", {response});
    ProcessDesktop desktop;
    UpdateService service(config(), desktop);
    const std::optional<VersionInfo> info = awaitTask(service.checkForUpdates());
    QCOMPARE(info ? info->version : QString(), version);
    if (info) {
        // Comparing the notes shows that the UTF-8 text survived the trip, which the version
        // number alone, being ASCII, could not show.
        QCOMPARE(info->releaseNotes, QStringLiteral("修复了历史记录的排序"));
        QVERIFY(service.isUpdateAvailable(info->version));
    }
}

void UpdateServiceTest::retriesUntilTheThirdAttempt()
{
    // Large enough to arrive in several chunks, so the progress checks below have more than one
    // report to compare.
    const QByteArray package = packageBytes(700'000);
    // The answers are given in order, one for each request: two failures, then the package on the
    // last attempt allowed.
    m_server->script("/Velora-1.3.zip", {unavailable, unavailable, ok(package)});
    ProcessDesktop desktop;
    UpdateService service(config(), desktop);
    QList<UpdateDownloadProgress> reports;

    const QString file = awaitTask(service.downloadPortablePackage(
        m_server->url("/Velora-1.3.zip"), "1.3.0", UpdatePackageType::zipPackage,
        [&](const UpdateDownloadProgress &progress) { reports.append(progress); }));

    // The name comes from the last part of the address. The folder listing after it shows that
    // this is the sole file left, with no part file beside it.
    QCOMPARE(file, QDir(m_downloads).filePath("Velora-1.3.zip"));
    QCOMPARE(downloadsEntries(), QStringList({"Velora-1.3.zip"}));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), package);
    QCOMPARE(m_server->requestCount("/Velora-1.3.zip"), 3);

    // What the dialog showed, in order, without the repeated chunk reports.
    QStringList shown;
    // Byte counts are left out of the line, so the chunk reports of one attempt look alike and
    // collapse into one entry. Just neighbours are merged: the connecting line comes back for each
    // attempt, and its place in the order is checked.
    for (const UpdateDownloadProgress &progress : reports) {
        const QString line = progress.title() + " | " + progress.message + " | " + progress.attemptLabel();
        if (shown.isEmpty() || shown.last() != line)
            shown.append(line);
    }
    QCOMPARE(shown, QStringList({"连接下载服务器 | 正在连接下载服务器... | 尝试次数：1/3",
                                 "正在重试下载 | 下载中断，正在进行第 2/3 次重试... | 尝试次数：2/3",
                                 "连接下载服务器 | 正在连接下载服务器... | 尝试次数：2/3",
                                 "正在重试下载 | 下载中断，正在进行第 3/3 次重试... | 尝试次数：3/3",
                                 "连接下载服务器 | 正在连接下载服务器... | 尝试次数：3/3",
                                 "正在下载更新 | 正在下载更新包... | 尝试次数：3/3",
                                 "整理下载结果 | 下载完成，正在整理更新包... | 尝试次数：3/3"}));
    // 700,000 / 1024 is 683.6, shown rounded as 684 KB.
    QCOMPARE(reports.last().counts.progressLabel(), QStringLiteral("100% · 684 KB / 684 KB"));
    // Progress grows with every chunk.
    qint64 previous = -1;
    // The start value of -1 lets a first report of 0 bytes pass. Equal neighbours are accepted
    // too, so what is ruled out is a count that goes back.
    for (const UpdateDownloadProgress &progress : reports) {
        if (progress.phase == UpdateDownloadPhase::downloading) {
            QVERIFY(progress.counts.receivedBytes >= previous);
            previous = progress.counts.receivedBytes;
            QCOMPARE(progress.counts.totalBytes, std::optional<qint64>(package.size()));
        }
    }
}

// Three ways for an attempt to fail: a refusing status, a body without content, and a connection
// that stays open but sends nothing after the headers.
void UpdateServiceTest::failedAttemptsLeaveNoPartFile_data()
{
    QTest::addColumn<QJsonObject>("response");
    QTest::addColumn<QString>("error");
    QTest::newRow("503 three times") << unavailable << "HttpException: 下载失败: HTTP 503";
    QTest::newRow("empty body") << ok("") << "HttpException: 下载结果为空，请稍后重试。";
    QTest::newRow("silence after the headers")
        << QJsonObject{{"status", 200}, {"body", "x"}, {"stallAfterHeaders", true}}
        << "下载超时：2 秒内没有收到数据。";
}

void UpdateServiceTest::failedAttemptsLeaveNoPartFile()
{
    QFETCH(QJsonObject, response);
    QFETCH(QString, error);
    // One scripted answer serves all three attempts, so the error that reaches the caller is the
    // one from the last attempt.
    m_server->script("/p.zip", {response});
    ProcessDesktop desktop;
    UpdateService service(config(), desktop);
    int retries = 0;
    QString thrown;
    try {
        // The longer wait of 60 seconds leaves room for three timeouts and the pauses between
        // attempts.
        awaitTask(
            service.downloadPortablePackage(m_server->url("/p.zip"), "1.3.0", UpdatePackageType::zipPackage,
                                            [&](const UpdateDownloadProgress &progress) {
                                                // Adds 1 for each report of the retrying phase.
                                                // Three attempts have two gaps between them, hence
                                                // the 2 expected below.
                                                retries += progress.phase == UpdateDownloadPhase::retrying;
                                            }),
            60000);
    } catch (...) {
        thrown = failureText(std::current_exception());
    }
    QCOMPARE(thrown, error);
    // The same path is used for each row on a shared server and still has to show exactly 3, so
    // counts must not carry over from one row to the next.
    QCOMPARE(m_server->requestCount("/p.zip"), 3);
    QCOMPARE(retries, 2);
    QCOMPARE(downloadsEntries(), QStringList());
}

// A body that breaks off in the middle is treated unlike a 503 or a timeout: the error goes to the
// caller after one request, without a retrying report, and the partial data is removed.
void UpdateServiceTest::brokenBodyIsNotRetried()
{
    // The connection is cut after 5,000 of 100,000 characters, so the headers have been accepted
    // and part of the body has arrived when it fails.
    m_server->script("/p.zip",
                     {QJsonObject{{"status", 200}, {"body", QString(100'000, 'z')}, {"cutAfter", 5000}}});
    ProcessDesktop desktop;
    UpdateService service(config(), desktop);
    QList<UpdateDownloadPhase> phases;
    QString thrown;
    try {
        awaitTask(service.downloadPortablePackage(
            m_server->url("/p.zip"), "1.3.0", UpdatePackageType::zipPackage,
            [&](const UpdateDownloadProgress &p) { phases.append(p.phase); }));
    } catch (...) {
        thrown = failureText(std::current_exception());
    }
    QCOMPARE(thrown, QStringLiteral("Exception: 网络连接在回复传完前断开。"));
    QVERIFY(!phases.contains(UpdateDownloadPhase::retrying));
    QCOMPARE(m_server->requestCount("/p.zip"), 1);
    QCOMPARE(downloadsEntries(), QStringList());
}

// Covers two cases in one download: an answer without a length, and a target name that is already
// taken.
void UpdateServiceTest::unknownLengthAndNameCollision()
{
    QDir().mkpath(m_downloads);
    QFile old(QDir(m_downloads).filePath("Velora_Update_v1.3.0.exe"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("older download");
    old.close();
    // The address "/" has no last part to take a name from, so the name is built from the version
    // and the package type. That name is the one the older file already holds.
    m_server->script("/", {ok("new package", false)});
    ProcessDesktop desktop;
    UpdateService service(config(), desktop);
    QList<UpdateDownloadProgress> reports;

    const QString file = awaitTask(service.downloadPortablePackage(
        m_server->url("/"), "1.3.0", UpdatePackageType::executable,
        [&](const UpdateDownloadProgress &progress) { reports.append(progress); }));

    // The suffix goes before the extension, and the older file must keep both its name and its
    // content.
    QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("Velora_Update_v1.3.0_1.exe"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), "older download");
    // Searching from the end finds the report of the last chunk, when all 11 bytes of "new
    // package" are in but the total is still unknown. That is why this label has no percentage,
    // while the final report below has one.
    const auto downloading =
        std::find_if(reports.rbegin(), reports.rend(), [](const UpdateDownloadProgress &p) {
            return p.phase == UpdateDownloadPhase::downloading;
        });
    QCOMPARE(downloading->counts.progressLabel(), QStringLiteral("已下载 11 B"));
    QCOMPARE(reports.last().counts.progressLabel(), QStringLiteral("100% · 11 B / 11 B"));
}

void UpdateServiceTest::installFlow_data()
{
    // The first address becomes the download address and the rest become mirrors, tried in that
    // order.
    QTest::addColumn<QStringList>(
        "addresses");                    // download address first, then mirrors; "{server}" is replaced
    QTest::addColumn<QString>("sha256"); // "{good}": the package's digest
    QTest::addColumn<bool>("canOpen");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("exits");
    QTest::addColumn<QString>("message");    // "{downloads}" is replaced
    QTest::addColumn<QStringList>("opened"); // links the browser was asked to open

    QTest::newRow("web page") << QStringList{"{server}/download"} << "" << true << true << false
                              << "已为你打开更新下载页，请按页面提示获取最新版本。"
                              << QStringList{"{server}/download"};
    // The one row that ends with the application exiting. installFlow() ties its check of three
    // requests for /down.zip to that outcome, so another exiting row would have to use that
    // address too.
    QTest::newRow("failing address, then a mirror's archive")
        << QStringList{"{server}/down.zip", "{server}/good.zip"} << "{good}" << true << true << true
        << "更新包已下载完成，应用将自动关闭并安装新版本。" << QStringList();
    // The digest is given in capitals with spaces around it and must still match, so the
    // comparison has to ignore both. An executable is shown to the user and not installed, so the
    // application keeps running.
    QTest::newRow("executable shown in its folder")
        << QStringList{"{server}/good.exe"} << " {GOOD} " << true << true << false
        << "更新包已下载到：{downloads}/good.exe，并已为你打开所在目录。\n\n请关闭旧版本后运行新文件。"
        << QStringList();
    QTest::newRow("no sha256: browser fallback")
        << QStringList{"{server}/good.zip"} << "" << true << true << false
        << "Exception: 更新元数据缺少 "
           "sha256，已拒绝自动安装。，已请求系统在浏览器中打开下载链接，请在浏览器中"
           "完成下载；如果浏览器没有打开，请手动访问：{server}/good.zip"
        << QStringList{"{server}/good.zip"};
    // The browser is not sent to fetch the same altered bytes.
    QTest::newRow("altered package: its address is not opened")
        << QStringList{"{server}/good.zip"} << "00" << true << false << false
        << "Exception: 更新包校验失败：期望 sha256 为 00，实际为 "
           "{good}。\n\n这个下载地址提供的更新包与发布的不一致，"
           "已停止更新，也没有在浏览器中打开它。请稍后再试，或从官方网站获取新版本。"
        << QStringList();
    QTest::newRow("wrong digest, browser cannot open")
        << QStringList{"", "{server}/good.zip"} << "00" << false << false << false
        << "Exception: 更新包校验失败：期望 sha256 为 00，实际为 {good}。，请手动访问更新链接："
        << QStringList();
    // The space in the host name makes the address invalid, so it is neither requested nor opened
    // and appears only in the message.
    QTest::newRow("address that does not parse")
        << QStringList{"http://exa mple/a.zip"} << "" << false << false << false
        << "更新地址格式无效: http://exa mple/a.zip，请手动访问更新链接：http://exa mple/a.zip"
        << QStringList();
    // Only web addresses are fetched or handed to the browser.
    QTest::newRow("file: archive refused")
        << QStringList{"file:///etc/passwd.zip"} << "{good}" << true << false << false
        << "更新地址只能是 http 或 https 地址: "
           "file:///etc/passwd.zip，请手动访问更新链接：file:///etc/passwd.zip"
        << QStringList();
    // A refused address does not end the flow; the next one is tried, and the browser gets just
    // the web page.
    QTest::newRow("javascript: page refused, web page mirror opened")
        << QStringList{"javascript:alert(1)", "{server}/download"} << "" << true << true << false
        << "已为你打开更新下载页，请按页面提示获取最新版本。" << QStringList{"{server}/download"};
    QTest::newRow("javascript: page alone refused")
        << QStringList{"javascript:alert(1)"} << "" << true << false << false
        << "更新地址只能是 http 或 https 地址: javascript:alert(1)，请手动访问更新链接：javascript:alert(1)"
        << QStringList();
    QTest::newRow("no address") << QStringList{" "} << "" << true << false << false << "未配置更新下载地址。"
                                << QStringList();
}

// Scripts the three package addresses for each row, whether the row uses them or not, then runs
// the whole flow and compares the message, the two result flags and the opened links.
void UpdateServiceTest::installFlow()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, sha256);
    QFETCH(bool, canOpen);
    QFETCH(bool, success);
    QFETCH(bool, exits);
    QFETCH(QString, message);
    QFETCH(QStringList, opened);
    const QByteArray package = packageBytes(50'000);
    const QString good = sha256Of(package);
    m_server->script("/down.zip", {unavailable});
    m_server->script("/good.zip", {ok(package)});
    m_server->script("/good.exe", {ok(package)});
    const QString origin = m_server->url("");
    // The server's address is known only while the test runs, so the placeholders are filled in
    // here and, further down, in the expected message.
    for (QString &address : addresses)
        address.replace("{server}", origin);
    for (QString &address : opened)
        address.replace("{server}", origin);

    VersionInfo info;
    info.version = "1.3.0";
    info.downloadUrl = addresses.value(0);
    info.mirrorUrls = addresses.mid(1);
    // An empty column leaves the digest unset. "{good}" becomes the real digest and "{GOOD}" its
    // upper-case form, while "00" has no placeholder and stays a digest that cannot match.
    if (!sha256.isEmpty())
        info.sha256 = QString(sha256).replace("{good}", good).replace("{GOOD}", good.toUpper());
    ProcessDesktop desktop;
    desktop.canOpen = canOpen;
    desktop.pretendUpdaters = true;
    UpdateService service(config(), desktop);
    QList<UpdateDownloadProgress> reports;

    const UpdateInstallResult result =
        awaitTask(service.downloadAndInstallUpdate(
                      info, [&](const UpdateDownloadProgress &progress) { reports.append(progress); }),
                  60000);

    // The replacements work on a copy, because the message column still holds placeholders for the
    // digest, the folder and the server.
    QCOMPARE(result.message, QString(message)
                                 .replace("{downloads}", m_downloads)
                                 .replace("{good}", good)
                                 .replace("{server}", origin));
    QCOMPARE(result.success, success);
    QCOMPARE(result.shouldExitApp, exits);
    QCOMPARE(desktop.openedUrls, opened);
    if (exits) {
        // The failing address uses up its three attempts before the mirror is asked, so the retry
        // limit counts for each address on its own.
        QCOMPARE(m_server->requestCount("/down.zip"), 3);
        QCOMPARE(reports.last().phase, UpdateDownloadPhase::preparingInstall);
        QCOMPARE(reports.last().message, QStringLiteral("下载完成，正在准备自动安装..."));
        // The archive has to stay in the downloads folder here, since the updater that was handed
        // the work still needs it.
        QCOMPARE(downloadsEntries(), QStringList({"good.zip"}));
    }
    // Selects the rows where the browser took over; there the last thing reported must be the
    // fallback phase.
    if (result.message.contains("请在浏览器中完成下载"))
        QCOMPARE(reports.last().phase, UpdateDownloadPhase::fallback);
    // A refused package does not stay behind; only a package the user is pointed to does.
    if (!exits && !result.message.contains("更新包已下载到"))
        QCOMPARE(downloadsEntries(), QStringList());
}

// Runs with a core application and no GUI, so no display is needed. The .moc file is included
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(UpdateServiceTest)
#include "tst_update_service.moc"
