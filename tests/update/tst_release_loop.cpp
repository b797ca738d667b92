#include "AsyncTestSupport.h"
#include "PackageServerProcess.h"
#include "ZipFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace {

// Yields an empty array for a file that cannot be opened, so a log that was never written simply
// contains nothing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stops the whole run on a failed or short write, so callers need no check. Empty `permissions`
// leave those the file was created with.
void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// The equivalent of mode 0755.
constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther;

/// Every file below `folder` with its bytes' digest, so a folder can be compared before and after.
QMap<QString, QByteArray> folderDigest(const QString &folder)
{
    // Keyed by relative path, so comparing two maps reveals added, removed and changed files.
    // Hidden files are included for the sake of `.env`; permissions and empty folders are not
    // covered.
    QMap<QString, QByteArray> digest;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        digest.insert(root.relativeFilePath(path),
                      QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
    }
    return digest;
}

/// Processes whose program is `program` (by its resolved path), however they were started.
QList<qint64> processesRunning(const QString &program)
{
    // Looks at the `exe` link of each numeric folder in /proc; a link that cannot be read gives an
    // empty target and does not match. The whole path must be equal, and Linux appends "
    // (deleted)" for a program whose file has been removed, so an old process with a deleted file
    // is not taken for the new one.
    QList<qint64> found;
    const QString wanted = QFileInfo(program).absoluteFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == wanted)
            found.append(pid);
    }
    return found;
}

/// Processes started from below `folder`: the installed programs and the updater copies.
void killProcessesUnder(const QString &folder)
{
    // Compares only the beginning of the path, so processes whose program file has since been
    // deleted are caught as well.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget().startsWith(folder))
            ::kill(pid_t(pid), SIGKILL);
    }
}

QString releaseTool()
{
    return QStringLiteral(RELEASE_TOOL_PATH);
}

// Any failure ends the run with the tool's own error text, so the callers can use the result
// directly. The output is trimmed because it is compared as a value, without its line break.
QString runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(releaseTool(), arguments);
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        qFatal("velora-release %s failed: %s", qPrintable(arguments.join(' ')),
               tool.readAllStandardError().constData());
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

/// The whole update loop on real programs: an installed older version finds a newer package signed by the
/// release tool, the user accepts it, and the updater installs and starts the newer version.
class ReleaseLoopTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void acceptedUpdateRestartsAsTheNewerVersion();
    void tamperedPackageIsRefusedByItsDigest();
    void documentSignedByAnotherKeyIsIgnored();

private:
    /// Signs `package` as version `kNextVersion` with `keyFile` and serves both.
    void publish(const QString &keyFile, const QString &signedPackage, const QString &servedPackage);
    /// Starts the installed program in a real window, with the update source of this run.
    void startInstalledProgram();
    /// Presses Enter in the program's window until the package is asked for: the offer's default button.
    bool acceptOfferInWindow();

    // Lives for the whole run and holds everything the tests create, which is why
    // killProcessesUnder() needs just this one path.
    QTemporaryDir m_root;
    QString m_home;
    QString m_appDir;
    QString m_releaseKey;
    QString m_publicKey;
    QString m_currentPackage;
    QString m_nextPackage;
    QString m_openedLinks;
    QByteArray m_display;
    std::unique_ptr<PackageServerProcess> m_server;
    std::unique_ptr<QProcess> m_program;
    // Collected while the program runs. It explains failures, and two tests also wait for a
    // message to appear in it.
    QByteArray m_programErrors;
};

namespace {
const QString kNextVersion = QStringLiteral(NEXT_VERSION);
// Built from the constant above it; within one file such constants are initialised from top to
// bottom, so their order matters.
const QString kPackagePath = QStringLiteral("/Velora-%1.zip").arg(kNextVersion);
} // namespace

void ReleaseLoopTest::initTestCase()
{
    m_display = qgetenv("VELORA_TEST_DISPLAY");
    // A skip in initTestCase() skips every test, not just this function.
    if (m_display.isEmpty())
        QSKIP("the offer is accepted in a real window: needs the test display");
    QVERIFY(m_root.isValid());

    m_releaseKey = m_root.filePath(QStringLiteral("keys/release.key"));
    QDir().mkpath(m_root.filePath(QStringLiteral("keys")));
    m_publicKey = runTool({QStringLiteral("keygen"), m_releaseKey});
    QCOMPARE(m_publicKey.size(), 44);
    // Asking for the public key again shows that the key file alone is enough to reproduce it.
    QCOMPARE(runTool({QStringLiteral("public-key"), m_releaseKey}), m_publicKey);
    // Clears the owner's read and write bits and expects nothing to remain: a mode of 0640, for
    // example, would leave ReadGroup. Qt reports the file's owner and the current user separately,
    // hence both pairs of flags.
    QCOMPARE(QFile::permissions(m_releaseKey) &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());

    // Two versions of the same tree, packaged as the update flow receives them: one folder at the top.
    const auto package = [this](const QString &program, const QString &version) {
        const QString folder = QStringLiteral("Velora-%1/").arg(version);
        const QString path = m_root.filePath(QStringLiteral("dist/Velora-%1.zip").arg(version));
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!writeZip(path, {{folder, {}},
                             {folder + "velora", readFile(program), true},
                             {folder + "qmv_updater", readFile(QStringLiteral(UPDATER_PATH)), true}}))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    };
    // Both packages carry the same updater and differ in the program and the version in the folder
    // name.
    m_currentPackage = package(QStringLiteral(CURRENT_PROGRAM_PATH), QStringLiteral(CURRENT_VERSION));
    m_nextPackage = package(QStringLiteral(NEXT_PROGRAM_PATH), kNextVersion);

    // Links the program opens land here instead of in a browser.
    const QString bin = m_root.filePath(QStringLiteral("bin"));
    m_openedLinks = m_root.filePath(QStringLiteral("opened-links.txt"));
    // Works because startInstalledProgram() puts this folder first in PATH. Each address is
    // appended as a line of its own.
    writeFile(bin + QStringLiteral("/xdg-open"),
              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_openedLinks.toUtf8() + "'\n", kExecutable);
}

void ReleaseLoopTest::init()
{
    // A fresh installation of the current version, unpacked from its package, with the user's settings.
    m_home = m_root.filePath(QStringLiteral("home-%1").arg(QTest::currentTestFunction()));
    m_appDir = m_home + QStringLiteral("/apps/Velora");
    QDir().mkpath(m_home + QStringLiteral("/apps"));
    QProcess unzip;
    // The command applies the Unix modes that writeZip() stored, so `velora` and `qmv_updater`
    // come out executable.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), m_currentPackage, QStringLiteral("-d"),
                                          m_home + QStringLiteral("/apps")});
    QVERIFY2(unzip.waitForFinished(60000) && unzip.exitCode() == 0, unzip.readAllStandardError().constData());
    // Drops the version from the folder name, so the installation's path stays true after the
    // update.
    QVERIFY(QDir(m_home + QStringLiteral("/apps"))
                .rename(QStringLiteral("Velora-" CURRENT_VERSION), QStringLiteral("Velora")));
    // The package has no `.env`, so the file can be there after an update only if the updater kept
    // it.
    writeFile(m_appDir + QStringLiteral("/.env"), "OPENAI_IMAGE_MODEL=kept-through-updates\n");
    // The log lies in the shared root and would otherwise carry over links from an earlier test.
    QFile::remove(m_openedLinks);
    m_server = std::make_unique<PackageServerProcess>();
}

// The program started by the updater is not `m_program`, so killing that one is not enough; the
// search by path finds the rest. The server goes last, after its clients. `m_program` is null if a
// test ended before starting it.
void ReleaseLoopTest::cleanup()
{
    if (m_program)
        m_program->kill();
    m_program.reset();
    killProcessesUnder(m_root.path());
    m_server.reset();
}

// The signed and the served package are separate arguments so that a test can serve bytes other
// than those the signature was made for.
void ReleaseLoopTest::publish(const QString &keyFile, const QString &signedPackage,
                              const QString &servedPackage)
{
    const QString document =
        m_root.filePath(QStringLiteral("dist/version-%1.json").arg(QTest::currentTestFunction()));
    // The package's address is part of the signed document and belongs to this test's server, so
    // each test has to sign its own.
    runTool({QStringLiteral("sign"), keyFile, signedPackage, QStringLiteral("--version"), kNextVersion,
             QStringLiteral("--url"), m_server->url(kPackagePath), QStringLiteral("--notes"),
             QStringLiteral("更快的历史记录"), QStringLiteral("--output"), document});
    // A script with a single response repeats it, so any number of requests gets the same answer.
    // The file is read at each request and must stay in place.
    m_server->script(QStringLiteral("/version.json"),
                     {QJsonObject{{"contentType", "application/json"}, {"file", document}}});
    m_server->script(kPackagePath,
                     {QJsonObject{{"contentType", "application/zip"}, {"file", servedPackage}}});
}

void ReleaseLoopTest::startInstalledProgram()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    // This and the following folders keep the program away from the real user's data. TMPDIR also
    // lies under the root, so updater copies run from there are found by cleanup().
    environment.insert(QStringLiteral("HOME"), m_home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DOWNLOAD_DIR"), m_home + QStringLiteral("/Downloads"));
    environment.insert(QStringLiteral("TMPDIR"), m_home + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("PATH"),
                       m_root.filePath(QStringLiteral("bin")) + QLatin1Char(':') + environment.value("PATH"));
    // These two variables tie the program to this run: where to ask for the version document, and
    // which key its signature must match.
    environment.insert(QStringLiteral("VELORA_TEST_UPDATE_METADATA_URL"), m_server->url("/version.json"));
    environment.insert(QStringLiteral("VELORA_TEST_UPDATE_PUBLIC_KEY"), m_publicKey);
    QDir().mkpath(m_home + QStringLiteral("/tmp"));

    m_programErrors.clear();
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(environment);
    m_program->setWorkingDirectory(m_appDir);
    QObject::connect(m_program.get(), &QProcess::readyReadStandardError, m_program.get(),
                     [this] { m_programErrors += m_program->readAllStandardError(); });
    m_program->start(m_appDir + QStringLiteral("/velora"), {});
    QVERIFY2(m_program->waitForStarted(), qPrintable(m_program->errorString()));
}

// Repeats up to 90 s: look for a package request, press Enter, then watch 300 ms for its effect.
// True means that the download has been requested, not that it is complete.
bool ReleaseLoopTest::acceptOfferInWindow()
{
    const QString pid = QString::number(m_program->processId());
    return waitUntil(
        [&] {
            // Checked before each press, so no further Enter is sent once the download has begun.
            if (m_server->requestCount(kPackagePath) > 0)
                return true;
            // The offer appears once the intro has gone; until then Enter reaches nothing that acts on it.
            QProcess xdotool;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
            xdotool.setProcessEnvironment(environment);
            // Takes the first visible window of this process. While there is none, `$w` is empty,
            // the test fails and no key is sent, so another window cannot receive it.
            xdotool.start(QStringLiteral("sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("w=$(xdotool search --onlyvisible --pid %1 | head -n 1) && "
                                          "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" key Return")
                               .arg(pid)});
            xdotool.waitForFinished(10000);
            // The key reaches the offer once it shows: give the download a moment to start before pressing
            // again.
            return waitUntil([&] { return m_server->requestCount(kPackagePath) > 0; }, 300);
        },
        90000);
}

void ReleaseLoopTest::acceptedUpdateRestartsAsTheNewerVersion()
{
    publish(m_releaseKey, m_nextPackage, m_nextPackage);
    startInstalledProgram();
    QVERIFY2(acceptOfferInWindow(), m_programErrors.constData());

    // The older program hands over and leaves; the updater installs the package and starts what it holds.
    QVERIFY2(m_program->waitForFinished(60000), m_programErrors.constData());
    // An orderly exit, as opposed to a crash during the hand-over.
    QCOMPARE(m_program->exitCode(), 0);
    const QString installed = m_appDir + QStringLiteral("/velora");
    // The new process is not a child of this test, so it is looked up by its program's path.
    QVERIFY2(waitUntil([&] { return !processesRunning(installed).isEmpty(); }, 60000),
             "the updated program was not started");
    // The path is the one the old version had, so only the content shows that the program was
    // replaced.
    QCOMPARE(readFile(installed), readFile(QStringLiteral(NEXT_PROGRAM_PATH)));
    QCOMPARE(readFile(m_appDir + QStringLiteral("/.env")),
             QByteArray("OPENAI_IMAGE_MODEL=kept-through-updates\n"));
    // However often Enter was pressed, the package must have been fetched a single time.
    QCOMPARE(m_server->requestCount(kPackagePath), 1);

    QProcess version;
    version.start(installed, {QStringLiteral("--version")});
    QVERIFY(version.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(version.readAllStandardOutput()).trimmed(),
             QStringLiteral("Velora ") + kNextVersion);
}

void ReleaseLoopTest::tamperedPackageIsRefusedByItsDigest()
{
    // Signed for the real package, but what is served has one byte changed.
    QByteArray tampered = readFile(m_nextPackage);
    // XOR with a non-zero value is certain to change the byte (0x00 becomes 0x5a), and the size
    // stays the same, so the length cannot give the change away.
    tampered[tampered.size() / 2] = char(tampered.at(tampered.size() / 2) ^ 0x5a);
    const QString servedPackage = m_root.filePath(QStringLiteral("dist/tampered.zip"));
    writeFile(servedPackage, tampered);
    publish(m_releaseKey, m_nextPackage, servedPackage);
    // Taken before the program starts, so any file it changes in its own folder shows up in the
    // comparison at the end.
    const auto before = folderDigest(m_appDir);

    startInstalledProgram();
    QVERIFY2(acceptOfferInWindow(), m_programErrors.constData());
    // Refused and deleted; the browser is not sent to fetch the same altered bytes.
    QVERIFY2(
        waitUntil([&] { return m_programErrors.contains("not opening an address that served an altered"); },
                  60000),
        m_programErrors.constData());
    QVERIFY(m_programErrors.contains("sha256"));
    // Read only after the message above has appeared, when the decision about the browser has been
    // made. If no link was opened, the log does not exist and reads as empty.
    QVERIFY(!readFile(m_openedLinks).contains(kPackagePath.toUtf8()));
    QCOMPARE(m_program->state(), QProcess::Running);
    QCOMPARE(folderDigest(m_appDir), before);
}

void ReleaseLoopTest::documentSignedByAnotherKeyIsIgnored()
{
    const QString otherKey = m_root.filePath(QStringLiteral("keys/other.key"));
    // The shared root may already hold this key, so it is generated only when it is missing.
    if (!QFile::exists(otherKey))
        runTool({QStringLiteral("keygen"), otherKey});
    // The package is intact and its digest correct; the signing key is the only thing wrong.
    publish(otherKey, m_nextPackage, m_nextPackage);
    const auto before = folderDigest(m_appDir);

    startInstalledProgram();
    // Waiting for the message proves that the document was examined; the zero requests below would
    // otherwise also hold for a program that had not checked yet.
    QVERIFY2(
        waitUntil([&] { return m_programErrors.contains("版本元数据签名校验失败，已忽略本次更新检查。"); },
                  60000),
        m_programErrors.constData());
    // The document was fetched and then rejected, and the package was never asked for. No Enter is
    // pressed in this test, as no offer should appear.
    QCOMPARE(m_server->requestCount(QStringLiteral("/version.json")), 1);
    QCOMPARE(m_server->requestCount(kPackagePath), 0);
    QCOMPARE(m_program->state(), QProcess::Running);
    QCOMPARE(folderDigest(m_appDir), before);
}

// The test process needs no window of its own; the one it operates belongs to the program it
// starts.
QTEST_GUILESS_MAIN(ReleaseLoopTest)
#include "tst_release_loop.moc"
