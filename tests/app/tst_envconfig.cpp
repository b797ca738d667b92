/*
 * Exercises the rules EnvConfig follows when it picks .env files, parses them and answers a
 * lookup, and the error EnvSettings raises for an unusable key. Most tests write real files into
 * temporary directories and pass the paths to fromFiles, so the content goes through the real
 * loader before get() is asked for a key. The process environment is shared by all tests and can
 * override the files, which is why init() clears the variables that several of them set.
 */
#include "AsyncTestSupport.h"
#include "EnvConfig.h"
#include "Failure.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates parent folders first, so a name such as "Velora/.env" works. The QFile closes on return,
// so the content is flushed before a caller loads the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

} // namespace

class TestEnvConfig : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so a key set by one requiredKey row cannot
    // leak into the next.
    void init()
    {
        for (const char *key : {"OPENAI_API_KEY", "VELORA_TEST_KEY", "LOCALAPPDATA"})
            qunsetenv(key);
    }

    void candidateOrderAndDuplicates()
    {
        QTemporaryDir localAppData;
        qputenv("LOCALAPPDATA", localAppData.path().toUtf8());
        const QString previous = QDir::currentPath();
        // Makes the working directory and the executable directory the same, so two candidates
        // coincide.
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        const QStringList candidates = EnvConfig::candidateEnvFiles();
        // Restored before the comparison because a failing QCOMPARE returns at once and would
        // leave later tests in the wrong directory.
        QDir::setCurrent(previous);
        // Working directory == executable directory: that file is listed once.
        QCOMPARE(candidates, QStringList({QDir(QCoreApplication::applicationDirPath()).filePath(".env"),
                                          QDir(localAppData.path()).filePath("Velora/.env")}));
    }

    // Relies on init() having unset LOCALAPPDATA. Only the last candidate is compared, since the
    // earlier ones can depend on where the test is started.
    void thirdCandidateFallsBackToXdgConfigWithoutLocalAppData()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QStringList candidates = EnvConfig::candidateEnvFiles();
        QCOMPARE(candidates.last(), QDir(config.path()).filePath("Velora/.env"));
    }

    void parsingRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<absent>" when the key must not exist
        QTest::newRow("plain pair") << QByteArray("A=1\n") << "A"
                                    << "1";
        QTest::newRow("blanks trimmed") << QByteArray("  A  =  one two  \n") << "A"
                                        << "one two";
        QTest::newRow("comment at column 0") << QByteArray("#A=1\n") << "#A"
                                             << "<absent>";
        // The comment check looks at the untrimmed line: "#" at column 0 drops the line, but after
        // blanks it becomes part of the name "#A".
        QTest::newRow("hash after blanks is a key") << QByteArray("  #A=1\n") << "#A"
                                                    << "1";
        QTest::newRow("leading equals skipped") << QByteArray("=A\n") << ""
                                                << "<absent>";
        QTest::newRow("blank name skipped") << QByteArray("  =A\n") << ""
                                            << "<absent>";
        QTest::newRow("no equals skipped") << QByteArray("JUSTTEXT\n") << "JUSTTEXT"
                                           << "<absent>";
        // An empty value is still a present key, so get() returns an empty string here and not an
        // absent result.
        QTest::newRow("empty value kept") << QByteArray("A=\n") << "A"
                                          << "";
        QTest::newRow("first equals splits") << QByteArray("A=b=c\n") << "A"
                                             << "b=c";
        QTest::newRow("quotes stay") << QByteArray("A=\"quoted\"\n") << "A"
                                     << "\"quoted\"";
        // The literal holds a backslash and an "n" before the real newline, so the value must keep
        // both characters.
        QTest::newRow("nothing expanded") << QByteArray("A=$HOME\\n\n") << "A"
                                          << "$HOME\\n";
        QTest::newRow("CRLF lines") << QByteArray("A=1\r\nB=2\r\n") << "B"
                                    << "2";
        QTest::newRow("last line wins") << QByteArray("A=1\nA=2\n") << "A"
                                        << "2";
        QTest::newRow("keys are case-sensitive") << QByteArray("a=1\n") << "A"
                                                 << "<absent>";
        QTest::newRow("UTF-8 value") << QByteArray("A=中文\n") << "A"
                                     << "中文";
    }
    void parsingRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // get() prefers a non-empty environment variable, so the rows assume that none is set
        // under their short names.
        const auto value = EnvConfig::fromFiles({writeFile(dir, ".env", content)}).get(key);
        QCOMPARE(value.value_or(QStringLiteral("<absent>")), expected);
    }

    void filePrecedenceAndEnvironment()
    {
        QTemporaryDir cwd, exe, local;
        // Later files override earlier ones key by key: the shared key ends as "local", while
        // ONLY_CWD survives from the first file.
        const QStringList files{writeFile(cwd, ".env", "VELORA_TEST_KEY=cwd\nONLY_CWD=1\n"),
                                exe.filePath(".env"), // missing file: no error
                                writeFile(local, "Velora/.env", "VELORA_TEST_KEY=local\n")};
        const EnvConfig config = EnvConfig::fromFiles(files);
        QCOMPARE(config.get("VELORA_TEST_KEY"), QStringLiteral("local"));
        QCOMPARE(config.get("ONLY_CWD"), QStringLiteral("1"));

        // Set after the config was built, which shows that get() reads the environment at lookup
        // time.
        qputenv("VELORA_TEST_KEY", "  from env  ");
        QCOMPARE(config.get("VELORA_TEST_KEY"), QStringLiteral("  from env  ")); // unchanged, not trimmed
        // An empty variable counts as unset, so the lookup falls back to the file value.
        qputenv("VELORA_TEST_KEY", "");
        QCOMPARE(config.get("VELORA_TEST_KEY"), QStringLiteral("local"));
    }

    void unreadableFileStopsTheLoad()
    {
        QTemporaryDir dir;
        // The bytes ff fe are never valid UTF-8. They follow a good line, so the test also proves
        // that pairs ahead of the bad bytes are dropped.
        const QStringList files{writeFile(dir, "one.env", "FIRST=1\n"),
                                writeFile(dir, "two.env", QByteArray("SECOND=2\nBAD=\xff\xfe\n")),
                                writeFile(dir, "three.env", "THIRD=3\n")};
        const EnvConfig config = EnvConfig::fromFiles(files);
        QCOMPARE(config.get("FIRST"), QStringLiteral("1"));
        QVERIFY(!config.get("SECOND")); // the failing file contributes nothing
        QVERIFY(!config.get("THIRD"));  // nor does any later file
    }

    void requiredKey_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("fails");
        QTest::newRow("missing") << QByteArray() << true;
        QTest::newRow("placeholder") << QByteArray("your-api-key-here") << true;
        // Only the other placeholder text is refused at this level; this one comes back as if it
        // were a key.
        QTest::newRow("angle placeholder passes here") << QByteArray("<YOUR_OPENAI_API_KEY>") << false;
        QTest::newRow("real key unchanged") << QByteArray(" sk-123 ") << false;
    }
    void requiredKey()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, fails);
        // The empty "missing" row leaves the variable unset, as init() left it.
        if (!value.isEmpty())
            qputenv("OPENAI_API_KEY", value);
        if (fails) {
            // EnvConfig() has no files loaded, so the environment is the only source for the key.
            QCOMPARE(VELORA_THROWN_TEXT(EnvSettings(EnvConfig()).getRequired()),
                     QStringLiteral("Missing required environment variable: OPENAI_API_KEY\n"
                                    "Please set OPENAI_API_KEY in your .env file or environment variables.\n"
                                    "See .env.example for configuration instructions."));
        } else {
            QCOMPARE(EnvSettings(EnvConfig()).getRequired(), QString::fromUtf8(value));
        }
    }
};

// Creates a QCoreApplication, which applicationDirPath() needs, without requiring a display.
QTEST_GUILESS_MAIN(TestEnvConfig)
#include "tst_envconfig.moc"
