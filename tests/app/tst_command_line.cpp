/*
 * Runs the built program once, takes the setting names out of the README's table, and looks for
 * each of them in the captured help text and in the manual page source. The README is thus the
 * reference: a row added there fails the test until both other texts name it.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

/// `velora --help` answers without a window system, and it and the manual page name every setting the
/// README names.
class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpAndManualNameEverySetting();
};

namespace {

QString readSource(const char *relative)
{
    QFile file(QStringLiteral(SOURCE_DIR "/") + QLatin1String(relative));
    // A file that can't be opened reads as empty text, which the caller's later checks turn into a
    // failure.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

void CommandLineTest::helpAndManualNameEverySetting()
{
    QProcess velora;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is passed on unchanged.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    velora.setProcessEnvironment(environment);
    velora.start(QStringLiteral(VELORA_PATH), {"--help"});
    QVERIFY(velora.waitForFinished(20000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(velora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velora.exitCode(), 0);
    const QString help = QString::fromUtf8(velora.readAllStandardOutput());
    QVERIFY2(help.startsWith("Usage: velora"), qPrintable(help));

    // The settings are the rows of the README's configuration table.
    const QString readme = readSource("README.md");
    QStringList keys;
    // A row starting "| `OPENAI_API_KEY` |" yields OPENAI_API_KEY; names with digits or lower-case
    // letters don't match.
    for (const auto &match :
         QRegularExpression(QStringLiteral("^\\| `([A-Z_]+)` \\|"), QRegularExpression::MultilineOption)
             .globalMatch(readme))
        keys.append(match.captured(1));
    // Without this minimum, an unreadable README or a changed table layout would leave the loop
    // below nothing to check.
    QVERIFY2(keys.size() >= 5, qPrintable(keys.join(' ')));
    const QString manual = readSource("packaging/linux/velora.1");
    for (const QString &key : std::as_const(keys)) {
        QVERIFY2(help.contains(key), qPrintable("--help lacks " + key));
        QVERIFY2(manual.contains(".B " + key), qPrintable("velora.1 lacks " + key));
    }
    for (const QString &place :
         {QStringLiteral("~/.config/Velora/.env"), QStringLiteral("working directory")}) {
        QVERIFY2(help.contains(place), qPrintable("--help lacks " + place));
        QVERIFY2(manual.contains(place), qPrintable("velora.1 lacks " + place));
    }
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
