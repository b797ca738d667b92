// The program runs once per database: real processes of the built executable, started on the same folders
// (or not), in every order the desktop produces.
#include "AsyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <csignal>
#include <memory>

namespace {

// Texts looked for as substrings of the program's log. If their wording there changes, the waits
// on them run out, while the check that a text is absent still passes.
const QByteArray kListening = "Listening for later starts";
const QByteArray kAsked = "A later start asked for the window";

/// One start of the program on the data folder `data` of `root`, its log collected; killed with the test.
class Velora
{
public:
    // Returns once the start is requested, so tests poll the log or state afterwards. Only the
    // data folder varies: every start under one `root` shares the config, cache, home and runtime
    // folders, which lets two starts meet in the same runtime folder.
    Velora(const QTemporaryDir &root, const QString &data)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto folder = [&](const QString &name) {
            const QString path = root.filePath(name);
            QDir().mkpath(path);
            return path;
        };
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder(data));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder(root));
        env.insert(QStringLiteral("HOME"), folder(QStringLiteral("home")));
        env.insert(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        env.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("unused"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velora.platform.info=true"));
        const QString display = env.value(QStringLiteral("VELORA_TEST_DISPLAY"));
        // Without a test display the child keeps whatever platform settings the test itself
        // inherited.
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(root.path());
        // Qt usually logs to standard error, while `readAll` reads standard output; merging puts
        // both into `log()`.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child before the program is executed. The kernel then kills the child when
        // the thread that started it ends, even if the test crashes and no destructor runs.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral(VELORA_EXECUTABLE), {});
    }
    // The tests declare the temporary folder before its processes, so each process has ended here
    // before its folder is removed.
    ~Velora()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Static, so a test can inspect the folder without a process. Repeated calls return the same
    // path, readable by its owner only, as a runtime folder is expected to be.
    static QString runtimeFolder(const QTemporaryDir &root)
    {
        const QString path = root.filePath(QStringLiteral("run"));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // `readAll` drains the process's buffer, so the output is gathered in `m_log`; a line seen
    // once is still found by later calls.
    QByteArray log()
    {
        m_log += m_process.readAll();
        return m_log;
    }
    bool says(const QByteArray &line) { return log().contains(line); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // The exit code means nothing after a crash, so a killed process matches no code, not even 0.
    bool exitedWith(int code) const
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == code;
    }
    qint64 pid() const { return m_process.processId(); }
    // SIGKILL leaves the program no chance to clean up. Waiting makes sure it is gone before the
    // next start.
    void crash()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

/// The process whose window has the keyboard on the test display; 0 without one.
qint64 focusedProcess()
{
    if (qEnvironmentVariableIsEmpty("VELORA_TEST_DISPLAY"))
        return 0;
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), env.value(QStringLiteral("VELORA_TEST_DISPLAY")));
    xdotool.setProcessEnvironment(env);
    // The first command finds the focused window and the second prints its process id. Empty or
    // non-numeric output converts to 0.
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")});
    xdotool.waitForFinished();
    return xdotool.readAllStandardOutput().trimmed().toLongLong();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void aLaterStartHandsOverAndLeaves_data()
    {
        QTest::addColumn<bool>("together");
        QTest::newRow("after the first is up") << false;
        QTest::newRow("both started at once") << true;
    }
    void aLaterStartHandsOverAndLeaves()
    {
        QFETCH(bool, together);
        QTemporaryDir root;
        // Held by pointer because a QProcess can't be moved, yet the two starts may have to swap
        // roles below.
        auto first = std::make_unique<Velora>(root, QStringLiteral("data"));
        if (!together)
            QVERIFY2(waitUntil([&] { return first->says(kListening); }), first->log().constData());
        auto second = std::make_unique<Velora>(root, QStringLiteral("data"));
        if (together) {
            // Whichever took the database is the first.
            QVERIFY(waitUntil([&] { return !first->running() || !second->running(); }));
            // If the process started first has left, the other holds the database. After the swap
            // `first` is the survivor in either outcome, so the checks below serve both rows.
            if (!first->running())
                std::swap(first, second);
        }
        // On the test display nothing has the keyboard yet (no window manager gives it): the hand-over does.
        if (!together)
            QVERIFY(focusedProcess() != first->pid());

        QVERIFY2(waitUntil([&] { return !second->running(); }, 20000), "the later start did not leave");
        // Handing over counts as success: the later start must end normally with code 0, and must
        // not have listened itself.
        QVERIFY2(second->exitedWith(0), second->log().constData());
        QVERIFY(!second->says(kListening));
        QVERIFY(first->running());
        QVERIFY2(waitUntil([&] { return first->says(kAsked); }), first->log().constData());
        if (!qEnvironmentVariableIsEmpty("VELORA_TEST_DISPLAY"))
            QVERIFY(waitUntil([&] { return focusedProcess() == first->pid(); }));
        QVERIFY(first->running());
    }

    void aStartOnOtherDataOrAfterACrashRunsItsOwn_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::newRow("other data folder") << false;
        QTest::newRow("first one killed") << true;
    }
    void aStartOnOtherDataOrAfterACrashRunsItsOwn()
    {
        QFETCH(bool, crash);
        QTemporaryDir root;
        Velora first(root, QStringLiteral("data"));
        QVERIFY2(waitUntil([&] { return first.says(kListening); }), first.log().constData());
        if (crash)
            first.crash(); // its lock and socket file stay behind
        // After the kill, the same data folder tests taking over what was left behind. Otherwise
        // both run at once, sharing a runtime folder but not a database.
        Velora next(root, crash ? QStringLiteral("data") : QStringLiteral("other-data"));
        QVERIFY2(waitUntil([&] { return next.says(kListening); }), next.log().constData());
        QVERIFY(next.running());
        // With other data the first must still run; after the kill it must not.
        QCOMPARE(first.running(), !crash);

        // Named by a hash: no path text in the runtime folder.
        const QStringList names = QDir(Velora::runtimeFolder(root))
                                      .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        // Sockets are listed only because of `QDir::System`. An empty list would let the loop
        // below pass without checking a name.
        QVERIFY(!names.isEmpty());
        for (const QString &name : names) {
            // Anchored at both ends: 32 lowercase hex digits must stand between prefix and suffix,
            // so `velora-data.lock` would fail.
            QVERIFY2(QRegularExpression(QStringLiteral("^velora-[0-9a-f]{32}\\.(lock|socket)$"))
                         .match(name)
                         .hasMatch(),
                     qPrintable(name));
        }
    }
};

// No GUI application is needed here, since the windows belong to the child processes.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
