/*
 * Checks the helpers around a downloaded package: size and progress texts, the kind and name of a
 * package derived from its address, a free file name in a folder, and the SHA-256 check. Most
 * tests are tables, with a `_data` function supplying rows and its partner comparing one result
 * per row. Only the name and integrity tests touch the disk, each in its own temporary folder. No
 * server is needed, as the addresses are only parsed.
 */
#include "AsyncTestSupport.h"
#include "Failure.h"
#include "PackageFiles.h"
#include "UpdateDownloadProgress.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class PackageFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatBytes_data();
    void formatBytes();
    void progressLabel_data();
    void progressLabel();
    void dialogTexts();
    void packageType_data();
    void packageType();
    void packageFilename_data();
    void packageFilename();
    void availableFileNeverOverwrites();
    void integrity_data();
    void integrity();
};

// Units step by 1024, and a value below 100 keeps one decimal in KB and above. That choice is made
// before rounding: 99.96 MB is below 100, so it keeps its decimal and becomes "100.0 MB", while
// 150 KB has none. Beyond GB the number just grows: 5 × 1024 GB is "5120 GB".
void PackageFilesTest::formatBytes_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(512) << "512 B";
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("just below a KB") << qint64(1023) << "1023 B";
    QTest::newRow("one and a half KB") << qint64(1536) << "1.5 KB";
    QTest::newRow("no decimal from 100") << qint64(150 * 1024) << "150 KB";
    QTest::newRow("rounded decimal") << qint64(99.96 * 1024 * 1024) << "100.0 MB";
    QTest::newRow("200 MB") << qint64(200) * 1024 * 1024 << "200 MB";
    QTest::newRow("GB is the last unit") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120 GB";
}

void PackageFilesTest::formatBytes()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    // The `::` is needed because the test method of the same name hides the function.
    QCOMPARE(::formatBytes(count), text);
}

// The columns are plain numbers, so -1 stands for "no value" and is turned into an empty optional
// in the test. A total of 0 is treated like an unknown one, which avoids a division by zero.
void PackageFilesTest::progressLabel_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");    // -1: absent
    QTest::addColumn<double>("progress"); // -1: absent
    QTest::addColumn<QString>("label");
    QTest::newRow("unknown total") << qint64(1536) << qint64(-1) << -1.0 << "已下载 1.5 KB";
    QTest::newRow("zero total") << qint64(10) << qint64(0) << -1.0 << "已下载 10 B";
    QTest::newRow("half") << qint64(512) << qint64(1024) << 0.5 << "50% · 512 B / 1.0 KB";
    QTest::newRow("rounded percent") << qint64(2) << qint64(3) << 2.0 / 3 << "67% · 2 B / 3 B";
    // 2048 of 1024 bytes would be 200%; the percentage stops at 100, while the byte counts are
    // shown as they are.
    QTest::newRow("more than announced is clamped")
        << qint64(2048) << qint64(1024) << 1.0 << "100% · 2.0 KB / 1.0 KB";
}

void PackageFilesTest::progressLabel()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(double, progress);
    QFETCH(QString, label);
    const TransferProgress counts{received, total < 0 ? std::nullopt : std::optional(total)};
    QCOMPARE(counts.progressLabel(), label);
    // The optional is read only in the branch where a value is expected.
    if (progress < 0)
        QVERIFY(!counts.progress());
    else
        QCOMPARE(*counts.progress(), progress);
}

// Pairs each listed phase with its exact title, so a reworded or swapped title fails here.
void PackageFilesTest::dialogTexts()
{
    const QList<std::pair<UpdateDownloadPhase, QString>> titles = {
        {UpdateDownloadPhase::connecting, "连接下载服务器"},
        {UpdateDownloadPhase::downloading, "正在下载更新"},
        {UpdateDownloadPhase::retrying, "正在重试下载"},
        {UpdateDownloadPhase::finalizing, "整理下载结果"},
        {UpdateDownloadPhase::verifying, "校验更新包"},
        {UpdateDownloadPhase::preparingInstall, "准备自动安装"},
        {UpdateDownloadPhase::restarting, "正在重启应用"},
        {UpdateDownloadPhase::fallback, "切换浏览器下载"}};
    for (const auto &[phase, title] : titles)
        QCOMPARE(UpdateDownloadProgress{phase}.title(), title);
    UpdateDownloadProgress progress;
    // Only the attempt is set; the 3 in "2/3" comes from the type itself.
    progress.attempt = 2;
    QCOMPARE(progress.attemptLabel(), QStringLiteral("尝试次数：2/3"));
}

// The kind is decided by the ending of the path, in either case. A query neither hides an ending
// (`setup.exe?x=1` is an executable) nor supplies one (`get?file=a.zip` is a plain address).
void PackageFilesTest::packageType_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<UpdatePackageType>("type");
    QTest::newRow("zip") << "https://d.test/Velora_1.3.zip" << UpdatePackageType::zipPackage;
    QTest::newRow("upper-case zip") << "https://d.test/VELORA.ZIP" << UpdatePackageType::zipPackage;
    QTest::newRow("exe") << "https://d.test/setup.exe?x=1" << UpdatePackageType::executable;
    QTest::newRow("page") << "https://d.test/download" << UpdatePackageType::genericUrl;
    QTest::newRow("zip only in the query")
        << "https://d.test/get?file=a.zip" << UpdatePackageType::genericUrl;
}

void PackageFilesTest::packageType()
{
    QFETCH(QString, url);
    QFETCH(UpdatePackageType, type);
    QCOMPARE(PackageFiles::packageTypeOf(QUrl(url)), type);
}

// The last path segment is the name. If it is empty, the name is built from the version and the
// type: "/get/" ends in an empty segment, so the result is "Velora_Update_v1.3.0.exe" and not
// "get".
void PackageFilesTest::packageFilename_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<UpdatePackageType>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("last segment") << "https://d.test/v/Velora-1.3.zip" << UpdatePackageType::zipPackage
                                  << "Velora-1.3.zip";
    QTest::newRow("no path") << "https://d.test" << UpdatePackageType::zipPackage
                             << "Velora_Update_v1.3.0.zip";
    QTest::newRow("trailing slash") << "https://d.test/get/" << UpdatePackageType::executable
                                    << "Velora_Update_v1.3.0.exe";
}

void PackageFilesTest::packageFilename()
{
    QFETCH(QString, url);
    QFETCH(UpdatePackageType, type);
    QFETCH(QString, name);
    QCOMPARE(PackageFiles::resolvePackageFilename(QUrl(url), "1.3.0", type), name);
}

// The function only proposes a path and creates nothing, so the test makes the files itself to
// occupy names. With `cat.png` and `cat_1.png` present, the first free number is 2.
void PackageFilesTest::availableFileNeverOverwrites()
{
    QTemporaryDir folder;
    const auto touch = [&](const QString &name) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    QCOMPARE(PackageFiles::resolveAvailableFile(folder.path(), "cat.png"), folder.filePath("cat.png"));
    touch("cat.png");
    touch("cat_1.png");
    QCOMPARE(PackageFiles::resolveAvailableFile(folder.path(), "cat.png"), folder.filePath("cat_2.png"));
    // Each character that is not allowed becomes one underscore, including both kinds of slash, so
    // a name cannot lead into another folder: `?<` gives two and `>|"` gives three.
    QCOMPARE(PackageFiles::resolveAvailableFile(folder.path(), "a:b?<c>|\"d\\e/f*.zip"),
             folder.filePath("a_b__c___d_e_f_.zip"));
    touch("README");
    // Without an extension the number goes at the end.
    QCOMPARE(PackageFiles::resolveAvailableFile(folder.path(), "README"), folder.filePath("README_1"));
    touch(".env");
    // A leading dot does not start an extension: the result is `.env_1`, not `_1.env`.
    QCOMPARE(PackageFiles::resolveAvailableFile(folder.path(), ".env"), folder.filePath(".env_1"));
}

// Blanks around the digest and its letter case do not matter, but a prefix such as "sha256:" is
// not removed and makes the check fail. An absent and a blank digest are refused with the same
// text. In the last row the expected digest is given in capitals and reported in lower case.
void PackageFilesTest::integrity_data()
{
    QTest::addColumn<QString>("metadataDigest"); // "{sha}" is replaced by the file's digest
    QTest::addColumn<QString>("error");          // empty: the check passes
    QTest::newRow("lower case") << "{sha}"
                                << "";
    QTest::newRow("upper case with blanks") << "  {SHA}\t"
                                            << "";
    QTest::newRow("missing") << "<absent>"
                             << "Exception: 更新元数据缺少 sha256，已拒绝自动安装。";
    QTest::newRow("blank") << "   "
                           << "Exception: 更新元数据缺少 sha256，已拒绝自动安装。";
    QTest::newRow("algorithm prefix")
        << "sha256:{sha}"
        << "Exception: 更新包校验失败：期望 sha256 为 sha256:{sha}，实际为 {sha}。";
    QTest::newRow("other file")
        << "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"
        << "Exception: 更新包校验失败：期望 sha256 为 "
           "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855，实际为 {sha}。";
}

void PackageFilesTest::integrity()
{
    QFETCH(QString, metadataDigest);
    QFETCH(QString, error);
    QTemporaryDir folder;
    const QString path = folder.filePath("Velora.zip");
    QByteArray content;
    // Adding i / 256 shifts the pattern from one 256-byte block to the next, so neighbouring
    // blocks differ and a chunk read twice or out of place would change the digest.
    for (int i = 0; i < 300'000; ++i)
        content += char(i * 7 + i / 256);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before the check so that the buffered bytes are in the file when it is read.
    file.close();
    // Computed from the bytes in memory, independently of the file reading under test.
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

    VersionInfo info;
    // For "<absent>" the optional stays unset, which is a different case from the blank text of
    // another row.
    if (metadataDigest != QLatin1String("<absent>"))
        info.sha256 = QString(metadataDigest).replace("{sha}", sha).replace("{SHA}", sha.toUpper());
    QList<UpdateDownloadProgress> reports;
    QString thrown;
    try {
        awaitTask(PackageFiles::verifyPackageIntegrity(
            path, info, [&](const UpdateDownloadProgress &p) { reports.append(p); }));
    } catch (...) {
        thrown = failureText(std::current_exception());
    }
    QCOMPARE(thrown, QString(error).replace("{sha}", sha));
    // With a digest to compare, one report is expected whether or not it matches. 300000 / 1024 is
    // 292.97, shown as "293 KB".
    if (info.sha256 && !info.sha256->trimmed().isEmpty()) {
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].phase, UpdateDownloadPhase::verifying);
        QCOMPARE(reports[0].message, QStringLiteral("下载完成，正在校验更新包完整性..."));
        QCOMPARE(reports[0].counts.progressLabel(), QStringLiteral("100% · 293 KB / 293 KB"));
    }
    QVERIFY(QFileInfo::exists(path)); // a refused package stays where it is
}

QTEST_GUILESS_MAIN(PackageFilesTest)
#include "tst_package_files.moc"
