#include "ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <csignal>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

/// Every file below `root` with its content, by relative path.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

/// The started program records the version it is and the folder it runs in.
QByteArray targetScript(const QByteArray &version)
{
    return "#!/bin/sh\necho \"" + version +
           " $PWD\" > \"$VELORA_TEST_MARKER.tmp\" && mv \"$VELORA_TEST_MARKER.tmp\" "
           "\"$VELORA_TEST_MARKER\"\n";
}

} // namespace

/// Runs the real updater program against folders and archives made for each case.
class UpdaterProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void installsOnceTheSourceProcessEnds_data();
    void installsOnceTheSourceProcessEnds();
    void refusesZipSlipAndLeavesTheInstallationAlone_data();
    void refusesZipSlipAndLeavesTheInstallationAlone();
    void damagedArchiveLeavesTheInstallationAlone();
    void standsDownWhenTheFlagIsTaken();
    void refusesIncompleteArguments();

private:
    QProcess *startUpdater(const QString &zipPath, qint64 sourcePid);
    int finish(QProcess *updater);
    void makeOldInstallation();

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QTemporaryDir>
        m_markerDir; // where the started program reports, outside the checked folders
    QString m_appDir;
    QString m_marker;
    QString m_readyFlag;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void UpdaterProgramTest::init()
{
    m_processes.clear();
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_appDir = m_temp->filePath("install/Velora");
    m_markerDir = std::make_unique<QTemporaryDir>();
    m_marker = m_markerDir->filePath("started.txt");
    m_readyFlag = m_temp->filePath("handoff/ready.flag");
    QVERIFY(QDir().mkpath(m_temp->filePath("handoff")));
    qputenv("VELORA_TEST_MARKER", QFile::encodeName(m_marker));
    makeOldInstallation();
}

void UpdaterProgramTest::makeOldInstallation()
{
    writeFile(m_appDir + "/velora", targetScript("old"));
    QFile::setPermissions(m_appDir + "/velora", QFile::permissions(m_appDir + "/velora") | QFile::ExeOwner);
    writeFile(m_appDir + "/.env", "OPENAI_API_KEY=kept\n");
    writeFile(m_appDir + "/assets/.env", "nested kept\n");
    writeFile(m_appDir + "/assets/old-only.png", "stale");
    writeFile(m_appDir + "/plugins/gone/libold.so", "stale");
    writeFile(m_appDir + "/readme.txt", "old readme");
}

QProcess *UpdaterProgramTest::startUpdater(const QString &zipPath, qint64 sourcePid)
{
    auto process = std::make_unique<QProcess>();
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(UPDATER_PATH),
                   {"--app-dir=" + m_appDir, "--zip-path=" + zipPath, "--target-exe=velora",
                    "--source-pid=" + QString::number(sourcePid), "--preserve=.env",
                    "--ready-file=" + m_readyFlag});
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

int UpdaterProgramTest::finish(QProcess *updater)
{
    if (!updater->waitForFinished(150'000))
        return -1;
    return updater->exitCode();
}

void UpdaterProgramTest::installsOnceTheSourceProcessEnds_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("one top-level folder") << "Velora-1.3.0/";
    QTest::newRow("entries at the top level") << "";
}

void UpdaterProgramTest::installsOnceTheSourceProcessEnds()
{
    QFETCH(QString, prefix);
    const QString zipPath = m_temp->filePath("Velora_Update_v1.3.0.zip");
    QList<ZipEntry> entries = {{prefix + "velora", targetScript("new"), true},
                               {prefix + "readme.txt", "new readme"},
                               {prefix + "assets/logo.png", "logo"},
                               {prefix + "empty/", {}}};
    if (!prefix.isEmpty())
        entries.prepend({prefix, {}});
    QVERIFY(writeZip(zipPath, entries));

    // The application that hands over: the updater must not touch anything while it runs.
    QProcess source;
    source.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    source.start("sleep", {"600"});
    QVERIFY(source.waitForStarted());
    const auto before = snapshot(m_appDir);

    QProcess *updater = startUpdater(zipPath, source.processId());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_readyFlag), 10000);
    QCOMPARE(snapshot(m_appDir), before);
    QVERIFY(!QFileInfo::exists(m_marker));

    source.kill();
    source.waitForFinished();
    QCOMPARE(finish(updater), 0);

    const QMap<QString, QByteArray> expected = {{"velora", targetScript("new")},
                                                {"readme.txt", "new readme"},
                                                {"assets/logo.png", "logo"},
                                                {".env", "OPENAI_API_KEY=kept\n"},
                                                {"assets/.env", "nested kept\n"}};
    QCOMPARE(snapshot(m_appDir), expected);
    QVERIFY(QFileInfo(m_appDir + "/empty").isDir());
    QVERIFY(!QFileInfo::exists(m_appDir + "/plugins"));
    QVERIFY(!QFileInfo::exists(m_appDir + "/Velora-1.3.0"));
    // The new version was started, in the application folder.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(m_marker),
                              "new " + QFileInfo(m_appDir).canonicalFilePath().toUtf8() + "\n", 10000);
}

void UpdaterProgramTest::refusesZipSlipAndLeavesTheInstallationAlone_data()
{
    QTest::addColumn<QString>("hostileName");
    QTest::newRow("parent folder") << "../outside.txt";
    QTest::newRow("parent inside a path") << "Velora/assets/../../../outside.txt";
    QTest::newRow("backslash parent") << "..\\outside.txt";
    QTest::newRow("absolute path") << "%1/outside.txt";
    QTest::newRow("drive letter") << "C:/outside.txt";
}

void UpdaterProgramTest::refusesZipSlipAndLeavesTheInstallationAlone()
{
    QFETCH(QString, hostileName);
    if (hostileName.contains("%1"))
        hostileName = hostileName.arg(m_temp->path());
    const QString zipPath = m_temp->filePath("hostile.zip");
    QVERIFY(writeZip(zipPath, {{"Velora/velora", targetScript("evil"), true},
                               {"Velora/readme.txt", "evil"},
                               {hostileName, "escaped"}}));
    const auto before = snapshot(m_appDir);
    const auto outsideBefore = snapshot(m_temp->path());

    QCOMPARE(finish(startUpdater(zipPath, 0)), 1);

    QCOMPARE(snapshot(m_appDir), before);
    for (const QString &name : snapshot(m_temp->path()).keys())
        QVERIFY2(outsideBefore.contains(name) || name == "handoff/ready.flag", qPrintable(name));
    QVERIFY(!QFileInfo::exists(m_temp->filePath("install/outside.txt")));
    QVERIFY(!QFileInfo::exists(m_temp->filePath("outside.txt")));
    // The old version is started again.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_marker).startsWith("old "), 10000);
}

void UpdaterProgramTest::damagedArchiveLeavesTheInstallationAlone()
{
    const QString zipPath = m_temp->filePath("damaged.zip");
    QVERIFY(writeZip(zipPath, {{"Velora/velora", targetScript("new"), true},
                               {"Velora/readme.txt", QByteArray(4096, 'n')}}));
    QFile zip(zipPath);
    QVERIFY(zip.open(QIODevice::ReadWrite));
    zip.resize(zip.size() / 2);
    zip.close();
    const auto before = snapshot(m_appDir);

    QCOMPARE(finish(startUpdater(zipPath, 0)), 1);
    QCOMPARE(snapshot(m_appDir), before);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_marker).startsWith("old "), 10000);
}

void UpdaterProgramTest::standsDownWhenTheFlagIsTaken()
{
    const QString zipPath = m_temp->filePath("update.zip");
    QVERIFY(writeZip(zipPath, {{"velora", targetScript("new"), true}}));
    writeFile(m_readyFlag, "withdrawn");
    const auto before = snapshot(m_appDir);

    QCOMPARE(finish(startUpdater(zipPath, 0)), 3);
    QCOMPARE(snapshot(m_appDir), before);
    QVERIFY(!QFileInfo::exists(m_marker));
}

void UpdaterProgramTest::refusesIncompleteArguments()
{
    QProcess updater;
    updater.start(QStringLiteral(UPDATER_PATH), {"--app-dir=" + m_appDir, "--zip-path=x.zip"});
    QVERIFY(updater.waitForFinished(30000));
    QCOMPARE(updater.exitCode(), 2);
    QVERIFY(!QFileInfo::exists(m_readyFlag));
}

QTEST_GUILESS_MAIN(UpdaterProgramTest)
#include "tst_updater.moc"
