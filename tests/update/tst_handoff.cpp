/*
 * Starts real updaters against a small installation in a temporary folder and checks what is left
 * on disk. The installed program is a shell script that writes its version and folder to a marker
 * file, and a `sleep` process plays the application that must exit first. A typical case launches
 * the update, checks that the old files are untouched, ends the `sleep` process and then polls the
 * marker to learn which version was started. Other cases cover an updater that answers late or not
 * at all, archives with escaping paths, and an install that fails and is reported at the next
 * start.
 */
#include "AsyncTestSupport.h"
#include "Failure.h"
#include "ProcessDesktop.h"
#include "UpdateFlow.h"
#include "UpdateService.h"
#include "ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// A missing file reads as empty, which lets a test poll the marker before anything has written it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

/// The program the updater starts: records which version runs, in which folder.
QByteArray targetScript(const QByteArray &version)
{
    // The text goes to a ".tmp" file that is then renamed, so a test polling the marker sees
    // either nothing or the complete line, such as "new /tmp/x/Velora". The marker's path comes
    // from the environment inherited through the updater.
    return "#!/bin/sh\necho \"" + version +
           " $PWD\" > \"$VELORA_TEST_MARKER.tmp\" && mv \"$VELORA_TEST_MARKER.tmp\" "
           "\"$VELORA_TEST_MARKER\"\n";
}

/// Hand-off folders left in the temporary folder.
QStringList handoffFolders()
{
    return QDir(QDir::tempPath()).entryList({"qmv_update_handoff_*"}, QDir::Dirs | QDir::Hidden);
}

} // namespace

/// The hand-off to the bundled updater and to the script updater, with both run for real.
class HandoffTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void readyFlagWait();
    void bundledUpdaterInstallsAfterTheApplicationExits();
    void scriptUpdaterInstallsWithoutBundledUpdater();
    void lateBundledUpdaterStandsDownForTheScript();
    void noUpdaterConfirmsAndTheHandoffFails();
    void scriptRefusesZipSlip_data();
    void scriptRefusesZipSlip();
    void failedInstallIsShownAtTheNextStart_data();
    void failedInstallIsShownAtTheNextStart();

private:
    UpdateConfig config(qint64 sourcePid) const;
    QString makeArchive();
    qint64 startSource();
    void endSource();
    void expectNewVersionInstalled();

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_appDir;
    QString m_marker;
    QProcess m_source; // stands for the running application
};

// Runs before every test function and every data row. The three files tell the outcomes apart:
// `velora` is replaced by an update, `.env` has to survive it, and `old-only.txt` has to disappear
// because the new package lacks it.
void HandoffTest::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_appDir = m_temp->filePath("Velora");
    m_marker = m_temp->filePath("started.txt");
    // Set before any process is started, since a child gets its copy of the environment at its
    // start.
    qputenv("VELORA_TEST_MARKER", QFile::encodeName(m_marker));
    writeFile(m_appDir + "/velora", targetScript("old"), true);
    writeFile(m_appDir + "/.env", "OPENAI_API_KEY=kept\n");
    writeFile(m_appDir + "/old-only.txt", "stale");
}

// `sourcePid` is the process the updater has to outwait; cases that start no such process pass 0.
// All paths lie in the folder of the current case, so a second service made from a new config
// finds the same result file.
UpdateConfig HandoffTest::config(qint64 sourcePid) const
{
    UpdateConfig config;
    config.executablePath = m_appDir + "/velora";
    config.processId = sourcePid;
    // Cases in which no updater answers sit through this whole time, so it is kept short.
    config.readyTimeout = 2s;
    config.resultFile = m_temp->filePath("data/update-result.txt");
    config.tempFolder = m_temp->path(); // each case its own
    return config;
}

// The top folder is "Velora-1.3.0" while the installation is "Velora", so a correct install has to
// strip that level. The package holds neither `.env` nor `old-only.txt`, which is what
// expectNewVersionInstalled() relies on.
QString HandoffTest::makeArchive()
{
    const QString zipPath = m_temp->filePath("Velora_Update_v1.3.0.zip");
    if (!writeZip(zipPath, {{"Velora-1.3.0/", {}},
                            {"Velora-1.3.0/velora", targetScript("new"), true},
                            {"Velora-1.3.0/new.txt", "new"}}))
        qFatal("cannot write the archive");
    return zipPath;
}

qint64 HandoffTest::startSource()
{
    // Runs in the child before `sleep` replaces it, and the setting survives that step: if the
    // test process dies, the kernel kills the `sleep` too instead of leaving it for ten minutes.
    m_source.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_source.start("sleep", {"600"});
    if (!m_source.waitForStarted())
        qFatal("cannot start the stand-in application");
    return m_source.processId();
}

// Waiting matters as much as killing: until the parent has collected it, a killed child keeps its
// process id, and anything watching that id would still find it.
void HandoffTest::endSource()
{
    m_source.kill();
    m_source.waitForFinished();
}

// Waits for the marker first, because only the new program writes "new " there, and it is started
// after the files are in place. Checking the files earlier would race with the installation.
void HandoffTest::expectNewVersionInstalled()
{
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_marker).startsWith("new "), 60000);
    QCOMPARE(readFile(m_appDir + "/new.txt"), "new");
    QCOMPARE(readFile(m_appDir + "/.env"), "OPENAI_API_KEY=kept\n");
    QVERIFY(!QFileInfo::exists(m_appDir + "/old-only.txt"));
}

void HandoffTest::readyFlagWait()
{
    ProcessDesktop desktop;
    UpdateService service(config(0), desktop);
    const QString flag = m_temp->filePath("ready.flag");

    writeFile(flag, "ready");
    QVERIFY(awaitTask(service.waitForReadyFile(flag)));

    // A flag that appears while the wait runs counts.
    QFile::remove(flag);
    // 300 ms falls well inside the 2 s limit, and the timer can fire only while the wait keeps the
    // event loop running.
    QTimer::singleShot(300, [&] { writeFile(flag, "ready"); });
    QVERIFY(awaitTask(service.waitForReadyFile(flag)));

    // When nobody answers, the wait takes the flag itself so that a late updater finds it taken.
    QFile::remove(flag);
    QVERIFY(!awaitTask(service.waitForReadyFile(flag)));
    QVERIFY(QFileInfo::exists(flag));
    // The folder "gone" does not exist, so the flag can be neither found nor created; the wait
    // still has to end with false.
    QVERIFY(!awaitTask(service.waitForReadyFile(m_temp->filePath("gone/ready.flag"))));
}

void HandoffTest::bundledUpdaterInstallsAfterTheApplicationExits()
{
    // QFile::copy carries the permissions over, so the copy can be executed.
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_PATH), m_appDir + "/qmv_updater"));
    ProcessDesktop desktop;
    UpdateService service(config(startSource()), desktop);

    awaitTask(service.launchAutomaticZipUpdate(makeArchive()), 30000);

    QCOMPARE(desktop.started.size(), 1);
    QVERIFY(desktop.started[0].contains("/qmv_updater_")); // a copy in the temporary folder runs
    QCOMPARE(handoffFolders(), QStringList());
    // Nothing changes while the application still runs.
    QCOMPARE(readFile(m_appDir + "/old-only.txt"), "stale");
    // From here on the updater may work; the check of `old-only.txt` above has to come before this
    // line.
    endSource();
    expectNewVersionInstalled();
}

void HandoffTest::scriptUpdaterInstallsWithoutBundledUpdater()
{
    ProcessDesktop desktop;
    UpdateService service(config(startSource()), desktop);

    awaitTask(service.launchAutomaticZipUpdate(makeArchive()), 30000);

    // Without `qmv_updater` in the application folder, the shell is the first and only program
    // started.
    QCOMPARE(desktop.started, QStringList({"/bin/sh"}));
    QCOMPARE(handoffFolders(), QStringList());
    endSource();
    expectNewVersionInstalled();
}

void HandoffTest::lateBundledUpdaterStandsDownForTheScript()
{
    // An updater that answers only once the application has given up on it, then claims the flag the
    // way the real one does.
    const QString go = m_temp->filePath("go");
    const QString outcome = m_temp->filePath("late-updater.txt");
    // The stub takes the flag's path from its `--ready-file=` argument and sleeps until `go`
    // exists. `set -C` makes the redirection fail if the file is already there, so creating the
    // flag is a test and a claim in one step. Here the service has taken the flag when its 2 s ran
    // out, so the stub must print "stands-down".
    writeFile(
        m_appDir + "/qmv_updater",
        "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --ready-file=*) flag=${a#--ready-file=};; esac; done\n"
        "while [ ! -e '" +
            go.toUtf8() +
            "' ]; do sleep 0.05; done\n"
            "if (set -C; printf ready > \"$flag\") 2>/dev/null; then echo installs > '" +
            outcome.toUtf8() + "'; else echo stands-down > '" + outcome.toUtf8() + "'; fi\n",
        true);
    ProcessDesktop desktop;
    UpdateService service(config(startSource()), desktop);

    awaitTask(service.launchAutomaticZipUpdate(makeArchive()), 30000);
    // Two starts: the stub, then the shell once the stub had not answered in time.
    QCOMPARE(desktop.started.size(), 2);
    QCOMPARE(desktop.started[1], QStringLiteral("/bin/sh"));

    // Released only after the script updater has been launched, which fixes the order that the
    // case is about.
    writeFile(go, "");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(outcome), 30000);
    QCOMPARE(readFile(outcome), "stands-down\n");
    endSource();
    expectNewVersionInstalled();
}

void HandoffTest::noUpdaterConfirmsAndTheHandoffFails()
{
    // This updater starts and exits without touching the flag, so the service has to run into its
    // timeout.
    writeFile(m_appDir + "/qmv_updater", "#!/bin/sh\nexit 0\n", true);
    ProcessDesktop desktop;
    // With the fallback refused as well, no way to install is left. The refused attempt is still
    // listed in `started`, hence the two entries expected below.
    desktop.refusedPrograms = {"/bin/sh"};
    UpdateService service(config(startSource()), desktop);

    QString error;
    try {
        awaitTask(service.launchAutomaticZipUpdate(makeArchive()), 30000);
    } catch (...) {
        error = failureText(std::current_exception());
    }
    QCOMPARE(error, QStringLiteral("Exception: 自动更新器启动超时，请稍后重试。"));
    QCOMPARE(desktop.started.size(), 2);
    QCOMPARE(handoffFolders(), QStringList());
    endSource();
    // The source process has ended, yet the old files remain: no updater was left waiting for it.
    QCOMPARE(readFile(m_appDir + "/old-only.txt"), "stale");
}

// In the second row the path climbs out only when it is followed to its end: `Velora/a` is two
// levels deep and three ".." lead one level above the root. `%1` stands for the temporary folder,
// which init() creates anew for each row and which is therefore unknown here.
void HandoffTest::scriptRefusesZipSlip_data()
{
    QTest::addColumn<QString>("hostileName");
    QTest::newRow("parent folder") << "../outside.txt";
    QTest::newRow("parent inside a path") << "Velora/a/../../../outside.txt";
    QTest::newRow("absolute path") << "%1/outside.txt";
}

void HandoffTest::scriptRefusesZipSlip()
{
    QFETCH(QString, hostileName);
    if (hostileName.contains("%1"))
        hostileName = hostileName.arg(m_temp->path());
    const QString zipPath = m_temp->filePath("hostile.zip");
    // The harmless entry comes first, so the checks below also show that a partly good archive is
    // not partly installed.
    QVERIFY(writeZip(zipPath, {{"Velora/velora", targetScript("evil"), true}, {hostileName, "escaped"}}));

    // The script is given the archive extracted by the application, which refuses it before any start.
    ProcessDesktop desktop;
    UpdateService service(config(0), desktop);
    const QString refusal = VELORA_THROWN_TEXT(awaitTask(service.launchAutomaticZipUpdate(zipPath), 30000));
    QVERIFY2(refusal.contains("更新包含有越界路径"), qPrintable(refusal));
    QCOMPARE(desktop.started, QStringList());
    QVERIFY(!QFileInfo::exists(m_temp->filePath("outside.txt")));
    QCOMPARE(readFile(m_appDir + "/velora"), targetScript("old"));
    QCOMPARE(readFile(m_appDir + "/old-only.txt"), "stale");
}

void HandoffTest::failedInstallIsShownAtTheNextStart_data()
{
    QTest::addColumn<bool>("bundled");
    QTest::newRow("updater program") << true;
    QTest::newRow("script updater") << false;
}

void HandoffTest::failedInstallIsShownAtTheNextStart()
{
    QFETCH(bool, bundled);
    if (bundled)
        QVERIFY(QFile::copy(QStringLiteral(UPDATER_PATH), m_appDir + "/qmv_updater"));
    // Staged, then refused: the kept ".env" meets a folder of that name in the new version.
    const QString zipPath = m_temp->filePath("Velora_Update_v1.3.0.zip");
    QVERIFY(writeZip(zipPath, {{"Velora-1.3.0/velora", targetScript("new"), true},
                               {"Velora-1.3.0/.env/", {}},
                               {"Velora-1.3.0/.env/inside.txt", "x"}}));
    ProcessDesktop desktop;
    // The source must be running when the update is launched, and the failure shows only after
    // endSource(): the launch itself succeeds.
    const UpdateConfig handoffConfig = config(startSource());
    UpdateService service(handoffConfig, desktop);
    awaitTask(service.launchAutomaticZipUpdate(zipPath), 30000);
    endSource();

    // The old version comes back and, at its start, says why the update is not there, before anything else
    // the update could show.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_marker).startsWith("old "), 60000);
    QCOMPARE(readFile(m_appDir + "/old-only.txt"), "stale");
    // Shared by both flows below, so the final comparison covers the error callbacks of both
    // starts.
    QStringList errors;
    {
        // Plays the restarted application. It shares only the paths with the first service, so the
        // failure text can reach it only through what the updater left on disk.
        UpdateService restarted(config(0), desktop);
        UpdateFlow flow(
            restarted, [&](const QString &message) { errors.append(message); }, [](int) {});
        flow.checkForUpdates();
        QVERIFY(flow.resultVisible());
        QCOMPARE(flow.resultTitle(), QStringLiteral("⚠️ 更新未能安装"));
        QCOMPARE(flow.resultMessage(),
                 "更新未能安装：无法保留 .env：新版本在同一位置有同名的文件夹\n\n更新包保留在：" + zipPath);
    }

    // Once only: the start after that is quiet.
    UpdateService again(config(0), desktop);
    UpdateFlow flow(
        again, [&](const QString &message) { errors.append(message); }, [](int) {});
    flow.checkForUpdates();
    QVERIFY(!flow.resultVisible());
    QCOMPARE(errors, QStringList());
}

QTEST_GUILESS_MAIN(HandoffTest)
#include "tst_handoff.moc"
