/*
 * Runs the real updaters as separate processes on a small installation made for each case, then
 * compares the folder before and after. A test writes an archive, starts the compiled updater or
 * the shell script on it, waits with finish() and checks the exit code, the files and the marker
 * that the restarted program leaves. The cases cover a normal install, refused archives, a folder
 * owned by a package manager, a versioned folder name, and a kill after each step. Environment
 * variables carry the marker's path and the step to be killed at into the child processes.
 */
#include "Installer.h"
#include "ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QCryptographicHash>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <csignal>

namespace {

// The placeholder keeps an absent file apart from an empty one, and lets the polling checks read
// the marker again and again before it exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders as needed and replaces earlier content. It returns nothing because
// QVERIFY can only be used in a void function.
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
    // Only files are listed, so an empty folder leaves no trace in this map; tests that care about
    // folders check them apart or use fullSnapshot().
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

/// Every entry below `root` (folders included) with its type, mode and content hash, in path order.
QStringList fullSnapshot(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status = {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        const QByteArray hash =
            S_ISREG(status.st_mode)
                ? QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex().left(16)
                : QByteArray("-");
        // The mode is written in octal with the file type in front: a regular file with 0644 reads
        // 100644, a folder with 0755 reads 40755. The parts are separated by spaces, and the mode
        // check in installsOrLeavesTheInstallationAsItWas() picks the second one.
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(QDir(root).relativeFilePath(path))
                         .arg(status.st_mode, 0, 8)
                         .arg(QString::fromLatin1(hash)));
    }
    // The iterator gives no fixed order, so without sorting two equal folders could compare as
    // different.
    lines.sort();
    return lines;
}

/// The started program records the version it is and the folder it runs in.
QByteArray targetScript(const QByteArray &version)
{
    // The line is written to a temporary name and moved into place, so a test polling the marker
    // never reads half of it. The version "new" started in /x/Velora leaves "new /x/Velora" and a
    // line break.
    return "#!/bin/sh\necho \"" + version +
           " $PWD\" > \"$VELORA_TEST_MARKER.tmp\" && mv \"$VELORA_TEST_MARKER.tmp\" "
           "\"$VELORA_TEST_MARKER\"\n";
}

// Program is the compiled updater at UPDATER_PATH; Script is the shell script at
// UPDATE_SCRIPT_PATH, run with /bin/sh.
enum class Updater { Program, Script };
// Who finds the folder after a kill: a second run of the compiled updater, or
// Installer::recover(), called as the program does when it starts.
enum class Recovery { UpdaterAgain, ProgramStart };

} // namespace

// Needed to carry these types through the test table, which stores its cells as QVariant.
Q_DECLARE_METATYPE(QList<ZipEntry>)
Q_DECLARE_METATYPE(Updater)
Q_DECLARE_METATYPE(Recovery)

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
    void installsOrLeavesTheInstallationAsItWas_data();
    void installsOrLeavesTheInstallationAsItWas();
    void refusesAFolderAPackageManagerOwns_data();
    void refusesAFolderAPackageManagerOwns();
    void renamesAFolderNamedAfterItsVersion_data();
    void renamesAFolderNamedAfterItsVersion();
    void killedAtAnyStepLeavesAWholeInstallation_data();
    void killedAtAnyStepLeavesAWholeInstallation();
    void theProgramsStartRepairsAnInterruptedSwap();

private:
    QProcess *startUpdater(const QString &zipPath, qint64 sourcePid);
    /// Starts an updater as the application would; the script is given the archive extracted as the
    /// application extracts it. Null, with `m_refusedBeforeStart` set, when that extraction refuses it.
    QProcess *startInstaller(Updater installer, const QString &zipPath);
    QString oversizedArchive();
    QString essentialToolsOnly();
    int finish(QProcess *updater);
    void makeOldInstallation();

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QTemporaryDir>
        m_markerDir; // where the started program reports, outside the checked folders
    // Set again by init(), so renamesAFolderNamedAfterItsVersion() may point it at another folder
    // for its own run.
    QString m_appDir;
    QString m_marker;
    QString m_readyFlag;
    QString m_resultFile;
    QString m_refusedBeforeStart;
    QTemporaryDir m_suiteDir; // archives costly enough to build once
    // Owns the started processes; the start functions return plain pointers that stay valid until
    // the next init().
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void UpdaterProgramTest::init()
{
    // Comes first because destroying a QProcess ends a process that is still running. An updater
    // left over from the previous test must be gone before its folder is deleted.
    m_processes.clear();
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_appDir = m_temp->filePath("install/Velora");
    m_markerDir = std::make_unique<QTemporaryDir>();
    m_marker = m_markerDir->filePath("started.txt");
    m_readyFlag = m_temp->filePath("handoff/ready.flag");
    // The folder "data" is not created here, so an updater that has a refusal to report must make
    // it itself.
    m_resultFile = m_temp->filePath("data/update-result.txt");
    QVERIFY(QDir().mkpath(m_temp->filePath("handoff")));
    // Inherited by the updater and by the program it starts, which is how the script from
    // targetScript() learns where to report.
    qputenv("VELORA_TEST_MARKER", QFile::encodeName(m_marker));
    makeOldInstallation();
}

void UpdaterProgramTest::makeOldInstallation()
{
    // Each file stands for one rule: the program and readme.txt are replaced, both .env files are
    // kept at whatever depth, and the files marked "stale" disappear because the new archives lack
    // them.
    writeFile(m_appDir + "/velora", targetScript("old"));
    // writeFile() sets no execute bit, and without one the old version could not be started again
    // after a refusal.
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
    // Runs in the child before the updater starts. The kernel kills the updater if its parent
    // dies, so a crashed test run leaves none working on a folder.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Passes no --result-file, so unlike a run through startInstaller() a refusal here leaves no
    // note behind.
    process->start(QStringLiteral(UPDATER_PATH),
                   {"--app-dir=" + m_appDir, "--zip-path=" + zipPath, "--target-exe=velora",
                    "--source-pid=" + QString::number(sourcePid), "--preserve=.env",
                    "--ready-file=" + m_readyFlag});
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

int UpdaterProgramTest::finish(QProcess *updater)
{
    // After 150 seconds without an end the result is -1, which matches none of the codes the tests
    // expect: 0 installed, 1 refused, 2 bad arguments, 3 stood down.
    if (!updater->waitForFinished(150'000))
        return -1;
    return updater->exitCode();
}

void UpdaterProgramTest::installsOnceTheSourceProcessEnds_data()
{
    QTest::addColumn<QString>("prefix");
    // Both layouts must give the same installation: a single top-level folder is taken off, and
    // entries without one are used as they are.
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
    // Adds the top-level folder as an entry of its own, ahead of its content; the other row has no
    // such folder to add.
    if (!prefix.isEmpty())
        entries.prepend({prefix, {}});
    QVERIFY(writeZip(zipPath, entries));

    // The application that hands over: the updater must not touch anything while it runs.
    QProcess source;
    source.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Stands for the running application. It sleeps far longer than the test takes, so it ends
    // when the test kills it and not by itself.
    source.start("sleep", {"600"});
    QVERIFY(source.waitForStarted());
    const auto before = snapshot(m_appDir);

    QProcess *updater = startUpdater(zipPath, source.processId());
    // The ready flag says that the updater is up and waiting. Only from here on does an unchanged
    // folder mean something; before that it might merely not have started.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_readyFlag), 10000);
    QCOMPARE(snapshot(m_appDir), before);
    QVERIFY(!QFileInfo::exists(m_marker));

    source.kill();
    // Collects the ended process. Until that happens its process id still exists, and an updater
    // watching the id could go on waiting.
    source.waitForFinished();
    QCOMPARE(finish(updater), 0);

    const QMap<QString, QByteArray> expected = {{"velora", targetScript("new")},
                                                {"readme.txt", "new readme"},
                                                {"assets/logo.png", "logo"},
                                                {".env", "OPENAI_API_KEY=kept\n"},
                                                {"assets/.env", "nested kept\n"}};
    QCOMPARE(snapshot(m_appDir), expected);
    // Checked on its own because snapshot() lists files only and would not notice a missing empty
    // folder.
    QVERIFY(QFileInfo(m_appDir + "/empty").isDir());
    // The folder itself has to go, not just the stale library inside it.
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
    // Goes two folders down and three up, so the path ends one level above the extraction folder
    // although it starts harmlessly.
    QTest::newRow("parent inside a path") << "Velora/assets/../../../outside.txt";
    QTest::newRow("backslash parent") << "..\\outside.txt";
    // The placeholder stands for the temporary folder, which does not exist yet when the rows are
    // made.
    QTest::newRow("absolute path") << "%1/outside.txt";
    QTest::newRow("drive letter") << "C:/outside.txt";
}

void UpdaterProgramTest::refusesZipSlipAndLeavesTheInstallationAlone()
{
    QFETCH(QString, hostileName);
    if (hostileName.contains("%1"))
        hostileName = hostileName.arg(m_temp->path());
    const QString zipPath = m_temp->filePath("hostile.zip");
    // The hostile entry comes last, after a complete and installable program, so an updater that
    // installed entries as it met them would already have changed the folder.
    QVERIFY(writeZip(zipPath, {{"Velora/velora", targetScript("evil"), true},
                               {"Velora/readme.txt", "evil"},
                               {hostileName, "escaped"}}));
    const auto before = snapshot(m_appDir);
    // Covers the whole temporary folder, not just the installation, so an escaped file is found
    // wherever it lands in there. The marker lies outside this folder and does not disturb the
    // comparison.
    const auto outsideBefore = snapshot(m_temp->path());

    // The process id 0 names no application to wait for, so the updater goes straight to work.
    QCOMPARE(finish(startUpdater(zipPath, 0)), 1);

    QCOMPARE(snapshot(m_appDir), before);
    // The ready flag is the one new file allowed: the updater announces itself before it looks at
    // the archive.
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
    // A zip file keeps its directory at the end, so cutting off the second half removes it while
    // the first entry's data may still be intact.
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
    // The file is there before the updater starts, which tells it that the hand-over was called
    // off.
    writeFile(m_readyFlag, "withdrawn");
    const auto before = snapshot(m_appDir);

    QCOMPARE(finish(startUpdater(zipPath, 0)), 3);
    QCOMPARE(snapshot(m_appDir), before);
    // Unlike a refusal, standing down starts neither version, since the application that withdrew
    // is taken to be still in charge.
    QVERIFY(!QFileInfo::exists(m_marker));
}

void UpdaterProgramTest::refusesIncompleteArguments()
{
    QProcess updater;
    // Leaves out the program to start, the process to wait for and the ready file, among others.
    updater.start(QStringLiteral(UPDATER_PATH), {"--app-dir=" + m_appDir, "--zip-path=x.zip"});
    QVERIFY(updater.waitForFinished(30000));
    QCOMPARE(updater.exitCode(), 2);
    // The application waits for this flag before it exits, so a run that cannot work must not set
    // it.
    QVERIFY(!QFileInfo::exists(m_readyFlag));
}

QProcess *UpdaterProgramTest::startInstaller(Updater installer, const QString &zipPath)
{
    QStringList arguments = {"--app-dir=" + m_appDir,
                             "--zip-path=" + zipPath,
                             "--target-exe=velora",
                             "--source-pid=0",
                             "--preserve=.env",
                             "--ready-file=" + m_readyFlag,
                             "--result-file=" + m_resultFile};
    auto process = std::make_unique<QProcess>();
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (installer == Updater::Program) {
        process->start(QStringLiteral(UPDATER_PATH), arguments);
    } else {
        // The script does not unpack archives itself, so this branch does what the application
        // does first: extract, find the real top folder, and check that the program is there.
        const QString work = m_temp->filePath("script-work");
        // The kill test comes through here many times in one test, and files from an earlier
        // extraction must not mix with the new ones.
        QDir(work).removeRecursively();
        try {
            Installer::extractArchive(zipPath, work + "/extract");
            const QString source = Installer::sourceRoot(work + "/extract");
            Installer::checkPayload(source, "velora");
            arguments << "--source-dir=" + source << "--work-dir=" + work;
        } catch (const std::runtime_error &refusal) {
            // Keeps the reason for the caller to compare with the expected refusal. The process
            // object was never started and is simply dropped on return.
            m_refusedBeforeStart = QString::fromUtf8(refusal.what());
            return nullptr;
        }
        // Read at this moment, so variables set with qputenv just before the call, such as the
        // step to be killed at, reach the script.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", essentialToolsOnly());
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral("/bin/sh"),
                       QStringList{QStringLiteral(UPDATE_SCRIPT_PATH)} + arguments);
    }
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

/// A folder holding only tools of Debian's essential packages (coreutils, findutils, sed, grep, util-linux):
/// the script must not need anything a system may lack, an archive tool least of all.
QString UpdaterProgramTest::essentialToolsOnly()
{
    const QString folder = m_suiteDir.filePath("essential-bin");
    // Built once per run in the suite's folder and reused by the later script cases.
    if (QFileInfo::exists(folder))
        return folder;
    QDir().mkpath(folder);
    for (const char *tool : {"sh", "cp", "mv", "rm", "rmdir", "find", "sed", "grep", "mkdir", "mktemp", "tr",
                             "head", "basename", "dirname", "ls", "cat", "sleep", "nohup", "flock"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(tool));
        // Links to the real tools under their plain names. A missing tool ends the run with
        // qFatal, because QVERIFY cannot be used in a function that returns a value.
        if (path.isEmpty() || !QFile::link(path, QDir(folder).filePath(QLatin1String(tool))))
            qFatal("cannot provide %s", tool);
    }
    return folder;
}

/// A small archive that expands past the updaters' limit of 1 GiB: zeros, deflated.
QString UpdaterProgramTest::oversizedArchive()
{
    const QString zipPath = m_suiteDir.filePath("oversized.zip");
    if (QFileInfo::exists(zipPath))
        return zipPath;
    const QString zeros = m_suiteDir.filePath("zeros.bin");
    QFile file(zeros);
    // 1 GiB plus 1 MiB is 1,074,790,400 bytes, just past the limit. Growing the file by resize
    // leaves a hole that reads as zeros, so it takes almost no disk space.
    if (!file.open(QIODevice::WriteOnly) || !file.resize((qint64(1) << 30) + (1 << 20)))
        qFatal("cannot make the sparse file");
    file.close();
    if (!writeZip(zipPath,
                  {{"Velora/velora", targetScript("new"), true}, {"Velora/data.bin", {}, false, 0, zeros}}))
        qFatal("cannot write the oversized archive");
    // Only the small archive is needed from here on; the next call finds it and returns early.
    QFile::remove(zeros);
    return zipPath;
}

void UpdaterProgramTest::installsOrLeavesTheInstallationAsItWas_data()
{
    QTest::addColumn<Updater>("installer");
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("refusal"); // empty: the archive installs

    // A complete archive that installs. Several cases add one bad entry to it, so that entry alone
    // is the reason for the refusal.
    const QList<ZipEntry> good = {{"Velora-1.3/", {}},
                                  {"Velora-1.3/velora", targetScript("new"), true},
                                  {"Velora-1.3/readme.txt", "new readme"},
                                  {"Velora-1.3/assets/logo.png", "logo"}};
    const struct
    {
        const char *name;
        QList<ZipEntry> entries;
        QString refusal;
    } cases[] = {
        {"empty archive", {}, "更新包是空的"},
        {"folder only", {{"Velora-1.3/", {}}}, "更新包是空的"},
        {"no target program",
         {{"Velora-1.3/readme.txt", "new readme"}, {"Velora-1.3/lib/libnew.so", "lib"}},
         "更新包中没有可启动的 velora"},
        {"target program is a folder",
         {{"velora/", {}}, {"velora/main", "x", true}},
         "更新包中没有可启动的 velora"},
        // Files are staged before the preserved ".env" meets the folder of that name.
        {"failure mid-mirror",
         good + QList<ZipEntry>{{"Velora-1.3/.env/", {}}, {"Velora-1.3/.env/inside.txt", "x"}},
         "无法保留 .env"},
        {"link to a file outside",
         good + QList<ZipEntry>{{"Velora-1.3/secret", "/etc/hostname", false, S_IFLNK | 0777}},
         "更新包含有链接"},
        {"link to a folder", good + QList<ZipEntry>{{"Velora-1.3/lib", "/usr/lib", false, S_IFLNK | 0777}},
         "更新包含有链接"},
        {"over-large expansion", {}, "超过 1024 MB 的上限"},
        {"modes 0777 and setuid",
         {{"Velora-1.3/velora", targetScript("new"), false, S_IFREG | 04777},
          {"Velora-1.3/lib/libopen.so", "lib", false, S_IFREG | 0777},
          {"Velora-1.3/share/", {}, false, S_IFDIR | 02777},
          {"Velora-1.3/share/data.txt", "data", false, S_IFREG | 02666}},
         {}},
        {"good archive", good, {}},
    };
    // Crosses the ten cases with both updaters into 20 rows, with names such as "script: empty
    // archive". Both must refuse for the same reason and install with the same result.
    for (const Updater installer : {Updater::Program, Updater::Script}) {
        for (const auto &row : cases)
            QTest::addRow("%s: %s", installer == Updater::Program ? "program" : "script", row.name)
                << installer << row.entries << row.refusal;
    }
}

void UpdaterProgramTest::installsOrLeavesTheInstallationAsItWas()
{
    QFETCH(Updater, installer);
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, refusal);
    QString zipPath = m_temp->filePath("Velora_Update_v1.3.zip");
    // The large archive is recognised by the end of the row's name, and the row's own entry list
    // is not used. Renaming that row means changing this text too.
    if (QString(QTest::currentDataTag()).endsWith("over-large expansion"))
        zipPath = oversizedArchive();
    else
        QVERIFY(writeZip(zipPath, entries));
    // The full form also records folders and modes, so a refused update that left an extra folder
    // or changed a permission would be noticed.
    const QStringList before = fullSnapshot(m_appDir);

    QProcess *process = startInstaller(installer, zipPath);
    // Only the script branch of startInstaller() returns null. The refusal text must still match,
    // and the folder must be untouched, though there is no exit code, note or restart to check.
    if (!process) {
        // The application refused the archive itself, before any updater ran.
        QVERIFY2(!refusal.isEmpty(), qPrintable(m_refusedBeforeStart));
        QVERIFY2(m_refusedBeforeStart.contains(refusal), qPrintable(m_refusedBeforeStart));
        QCOMPARE(fullSnapshot(m_appDir), before);
        return;
    }
    const int exitCode = finish(process);

    if (!refusal.isEmpty()) {
        QCOMPARE(exitCode, 1);
        QCOMPARE(fullSnapshot(m_appDir), before);
        const QString note = QString::fromUtf8(readFile(m_resultFile));
        // The note is what the user gets to read later, so it has to name the reason and, at its
        // end, where the archive was kept.
        QVERIFY2(note.startsWith("更新未能安装：") && note.contains(refusal), qPrintable(note));
        QVERIFY2(note.endsWith("更新包保留在：" + zipPath), qPrintable(note));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(m_marker).startsWith("old "), 10000);
        return;
    }

    QCOMPARE(exitCode, 0);
    // A successful update leaves no note, so the presence of the file can be read as a failure.
    QVERIFY(!QFileInfo::exists(m_resultFile));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(m_marker),
                              "new " + QFileInfo(m_appDir).canonicalFilePath().toUtf8() + "\n", 10000);
    QCOMPARE(readFile(m_appDir + "/.env"), "OPENAI_API_KEY=kept\n");
    QCOMPARE(readFile(m_appDir + "/assets/.env"), "nested kept\n");
    QVERIFY(!QFileInfo::exists(m_appDir + "/plugins"));
    QVERIFY(!QFileInfo::exists(m_appDir + "/assets/old-only.png"));
    // Nothing of the staging is left, and no installed entry is writable by group or others or setuid.
    for (const QString &line : fullSnapshot(m_appDir)) {
        QVERIFY2(!line.startsWith(".velora-"), qPrintable(line));
        // Takes the octal mode out of the snapshot line. The four bits add up to 06022: a mode of
        // 100755 gives 0 and passes, while an unpacked 104777 would give 04022 and fail.
        const uint mode = line.section(' ', 1, 1).toUInt(nullptr, 8);
        QVERIFY2((mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID)) == 0, qPrintable(line));
    }
}

namespace {
/// One row per updater: the program and the script.
void addUpdaterRows()
{
    QTest::addColumn<Updater>("installer");
    QTest::newRow("program") << Updater::Program;
    QTest::newRow("script") << Updater::Script;
}
} // namespace

void UpdaterProgramTest::refusesAFolderAPackageManagerOwns_data()
{
    addUpdaterRows();
}

void UpdaterProgramTest::refusesAFolderAPackageManagerOwns()
{
    // Whoever runs it (these tests run as root, who may write anywhere): the package manager's files stay
    // as the package manager installed them.
    QFETCH(Updater, installer);
    // Written before the snapshot is taken, so the marker itself is part of what must stay
    // unchanged.
    writeFile(m_appDir + "/" + Installer::kPackageManagedMarker, "dpkg\n");
    const QString zipPath = m_temp->filePath("Velora-1.3.zip");
    QVERIFY(writeZip(zipPath, {{"Velora-1.3/velora", targetScript("new"), true}}));
    const QStringList before = fullSnapshot(m_appDir);

    // The archive is a good one, so the exit code 1 comes from the marker in the folder and not
    // from the package.
    QCOMPARE(finish(startInstaller(installer, zipPath)), 1);

    QCOMPARE(fullSnapshot(m_appDir), before);
    const QString note = QString::fromUtf8(readFile(m_resultFile));
    QVERIFY2(note.contains("由系统的软件包管理器安装和管理，只能通过软件包管理器更新"), qPrintable(note));
}

void UpdaterProgramTest::renamesAFolderNamedAfterItsVersion_data()
{
    addUpdaterRows();
}

void UpdaterProgramTest::renamesAFolderNamedAfterItsVersion()
{
    QFETCH(Updater, installer);
    const QString oldDir = m_appDir;
    // The folder's name carries the old version, which is what makes the updater choose a new
    // name; the plain "Velora" of the other tests stays as it is.
    m_appDir = m_temp->filePath("install/Velora-1.2.16");
    QVERIFY(QDir().rename(oldDir, m_appDir));
    const QString zipPath = m_temp->filePath("Downloads/Velora-1.2.17-linux-x86_64.zip");
    QDir().mkpath(m_temp->filePath("Downloads"));
    QVERIFY(writeZip(zipPath, {{"Velora-1.2.17/", {}}, {"Velora-1.2.17/velora", targetScript("new"), true}}));

    QCOMPARE(finish(startInstaller(installer, zipPath)), 0);

    // The folder says what it holds, the user's settings went with it, and the package is gone.
    const QString renamed = m_temp->filePath("install/Velora-1.2.17");
    // m_appDir still holds the old name here, so this checks that the folder was moved and not
    // copied.
    QVERIFY(!QFileInfo::exists(m_appDir));
    QCOMPARE(readFile(renamed + "/velora"), targetScript("new"));
    QCOMPARE(readFile(renamed + "/.env"), "OPENAI_API_KEY=kept\n");
    QVERIFY(!QFileInfo::exists(zipPath));
    // The working folder passed to the script must be cleaned up as well. For the compiled updater
    // it was never made, so the check holds by itself.
    QVERIFY(!QFileInfo::exists(m_temp->filePath("script-work")));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(m_marker),
                              "new " + QFileInfo(renamed).canonicalFilePath().toUtf8() + "\n", 10000);
}

void UpdaterProgramTest::killedAtAnyStepLeavesAWholeInstallation_data()
{
    QTest::addColumn<Updater>("installer");
    QTest::addColumn<Recovery>("recovery");
    // The second word of each row is the recovery. A kill of the script is also repaired by the
    // compiled updater, so both have to leave traces on disk in the same form.
    QTest::newRow("program, then the updater again") << Updater::Program << Recovery::UpdaterAgain;
    QTest::newRow("program, then the program's start") << Updater::Program << Recovery::ProgramStart;
    QTest::newRow("script, then the updater again") << Updater::Script << Recovery::UpdaterAgain;
    QTest::newRow("script, then the program's start") << Updater::Script << Recovery::ProgramStart;
}

void UpdaterProgramTest::killedAtAnyStepLeavesAWholeInstallation()
{
    QFETCH(Updater, installer);
    QFETCH(Recovery, recovery);
    // Written before every run: an installed archive is removed.
    const QString zipPath = m_temp->filePath("Velora-1.3.zip");
    const QList<ZipEntry> entries = {{"Velora-1.3/", {}},
                                     {"Velora-1.3/velora", targetScript("new"), true},
                                     {"Velora-1.3/readme.txt", "new readme"},
                                     {"Velora-1.3/assets/logo.png", "logo"}};
    const QMap<QString, QByteArray> oldFiles = snapshot(m_appDir);
    const QMap<QString, QByteArray> newFiles = {{"velora", targetScript("new")},
                                                {"readme.txt", "new readme"},
                                                {"assets/logo.png", "logo"},
                                                {".env", "OPENAI_API_KEY=kept\n"},
                                                {"assets/.env", "nested kept\n"}};

    int killed = 0;
    // Each round kills the updater one step later, starting from a fresh old installation. The
    // loop ends with the first run that is no longer killed; 100 is just a bound against running
    // forever.
    for (int step = 1; step < 100; ++step) {
        QDir(m_appDir).removeRecursively();
        makeOldInstallation();
        // A flag left by the previous round would count as taken, and the updater would stand down
        // with exit code 3.
        QFile::remove(m_readyFlag);
        QVERIFY(writeZip(zipPath, entries));
        qputenv("VELORA_TEST_KILL_AFTER_STEP", QByteArray::number(step));
        QProcess *process = startInstaller(installer, zipPath);
        // Removed as soon as the process has its environment, or the repairing run further down
        // would be killed at the same step.
        qunsetenv("VELORA_TEST_KILL_AFTER_STEP");
        QVERIFY(process);
        QVERIFY(process->waitForFinished(60000));
        // A killed process counts as a crash exit. A normal exit means that the step number lies
        // beyond the last step, so this run must have installed everything.
        if (process->exitStatus() == QProcess::NormalExit) {
            QCOMPARE(process->exitCode(), 0); // every step was interrupted once; this run went through
            QCOMPARE(snapshot(m_appDir), newFiles);
            break;
        }
        ++killed;
        const QString where = QStringLiteral("killed after step %1").arg(step);

        if (recovery == Recovery::ProgramStart) {
            // What the program does first when it starts from this folder.
            Installer::recover(m_appDir);
            const QMap<QString, QByteArray> files = snapshot(m_appDir);
            // Depending on how far the swap had come, recovery goes back or completes it. Both
            // results are whole; a mixture of old and new files is what fails.
            QVERIFY2(files == oldFiles || files == newFiles, qPrintable(where));
        } else {
            QFile::remove(m_readyFlag);
            QVERIFY(writeZip(zipPath, entries));
            // Running the updater again must always end with the new version, whatever state the
            // kill left.
            QCOMPARE(finish(startInstaller(Updater::Program, zipPath)), 0);
            QCOMPARE(snapshot(m_appDir), newFiles);
        }
        // Staging folders and the journal share this prefix, so none may remain after either kind
        // of recovery.
        for (const QString &entry : QDir(m_appDir).entryList(QDir::AllEntries | QDir::Hidden))
            QVERIFY2(!entry.startsWith(".velora-"), qPrintable(where + ": " + entry));
    }
    // If the updaters ignored the variable, the first round would pass at once with nothing
    // killed. Asking for at least 8 kills shows that the loop really tested interruptions.
    QVERIFY2(killed >= 8, qPrintable(QStringLiteral("only %1 steps could be interrupted").arg(killed)));
}

void UpdaterProgramTest::theProgramsStartRepairsAnInterruptedSwap()
{
    // The real program, killed in the middle of its update: most old entries aside, the program still old.
    QFile::remove(m_appDir + "/velora");
    // QFile::copy does not overwrite, so the script that stood in for the program has to be
    // removed first. The copy keeps the execute permission.
    QVERIFY(QFile::copy(QStringLiteral(VELORA_PATH), m_appDir + "/velora"));
    const QMap<QString, QByteArray> oldFiles = snapshot(m_appDir);
    const QString zipPath = m_temp->filePath("Velora-1.3.zip");
    QVERIFY(writeZip(zipPath,
                     {{"Velora-1.3/velora", targetScript("new"), true}, {"Velora-1.3/readme.txt", "new"}}));
    // Step 5 lies within the swap for this installation. The checks after the run confirm it: the
    // journal is there, .env has been moved aside, and the program can still be started.
    qputenv("VELORA_TEST_KILL_AFTER_STEP", "5");
    QProcess *updater = startInstaller(Updater::Program, zipPath);
    qunsetenv("VELORA_TEST_KILL_AFTER_STEP");
    QVERIFY(updater->waitForFinished(60000));
    QCOMPARE(updater->exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(m_appDir + "/" + Installer::kJournalName));
    QVERIFY(!QFileInfo::exists(m_appDir + "/.env")); // moved aside

    // The user starts the program from that folder: it repairs the folder before anything else.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program start without a display, while the folders below keep its settings and data
    // away from the user's and out of the installation.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", m_temp->filePath("home"));
    environment.insert("XDG_DATA_HOME", m_temp->filePath("home/data"));
    environment.insert("XDG_CONFIG_HOME", m_temp->filePath("home/config"));
    program.setProcessEnvironment(environment);
    program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    program.start(m_appDir + "/velora", {"--quit-after-start"});
    QVERIFY(program.waitForFinished(120000));
    QCOMPARE(program.exitCode(), 0);
    // The old files must all be back, the preserved ones included. The program may not add files
    // of its own to the folder either, since this comparison would show them.
    QCOMPARE(snapshot(m_appDir), oldFiles);
    for (const QString &entry : QDir(m_appDir).entryList(QDir::AllEntries | QDir::Hidden))
        QVERIFY2(!entry.startsWith(".velora-"), qPrintable(entry));
}

QTEST_GUILESS_MAIN(UpdaterProgramTest)
#include "tst_updater.moc"
