/*
 * Runs the release tool as a separate process against packages written on the spot, and checks its
 * exit code, its error text and the document it leaves. initTestCase makes the signing key once,
 * so it has to succeed before any row can sign; each row then writes its entries to the same
 * package path in the shared temporary folder and announces a version for them.
 */
#include "ZipFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(QList<ZipEntry>)

/// The release tool signs a document only for a package that holds the program of the version it announces.
class ReleaseToolTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signsOnlyTheVersionThePackageHolds_data();
    void signsOnlyTheVersionThePackageHolds();

private:
    QTemporaryDir m_dir;
    QString m_key;
};

void ReleaseToolTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = m_dir.filePath("release.key");
    QProcess keygen;
    keygen.start(QStringLiteral(RELEASE_TOOL_PATH), {"keygen", m_key});
    QVERIFY(keygen.waitForFinished(30000));
    QCOMPARE(keygen.exitCode(), 0);
}

void ReleaseToolTest::signsOnlyTheVersionThePackageHolds_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("announced");
    QTest::addColumn<QString>("refusal"); // empty: signed
    // Both versions are macros, so the rows on the real program follow the build instead of a
    // number kept here.
    const QString current = QStringLiteral(CURRENT_VERSION);
    const QString next = QStringLiteral(NEXT_VERSION);
    const QString folder = "Velora-" + current + "/";
    const QList<ZipEntry> built = {{folder, {}}, {folder + "velora", {}, true, 0, CURRENT_PROGRAM_PATH}};
    QTest::newRow("the built program, its version") << built << current << "";
    // With current 1.3.0 and next 1.3.1 the expected text would be "holds version 1.3.0 of the
    // program, not 1.3.1".
    QTest::newRow("the built program, announced one higher")
        << built << next << QStringLiteral("holds version %1 of the program, not %2").arg(current, next);
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one.
    QTest::newRow("a program at the top") << QList<ZipEntry>{{"velora",
                                                              "\x7f"
                                                              "ELF velora-program-version:2.0.1\n",
                                                              true}}
                                          << "2.0.1"
                                          << "";
    // The program itself states the announced 2.0.1, so the folder name alone causes the refusal.
    QTest::newRow("a folder named after another version")
        << QList<ZipEntry>{{"Velora-2.0.0/velora", "velora-program-version:2.0.1\n", true}} << "2.0.1"
        << "the folder Velora-2.0.0";
    QTest::newRow("no program") << QList<ZipEntry>{{"Velora-2.0.1/readme.txt", "hello"}} << "2.0.1"
                                << "holds no velora program";
    QTest::newRow("a program that states no version")
        << QList<ZipEntry>{{"Velora-2.0.1/velora", "#!/bin/sh\n", true}} << "2.0.1"
        << "states no version";
}

void ReleaseToolTest::signsOnlyTheVersionThePackageHolds()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, announced);
    QFETCH(QString, refusal);
    const QString package = m_dir.filePath("package.zip");
    QVERIFY(writeZip(package, entries));
    const QString document = m_dir.filePath("version.json");
    // An earlier signed row leaves its document here. Without the removal a refused row would fail
    // the last check, and a signed one could read old content.
    QFile::remove(document);

    QProcess sign;
    sign.start(QStringLiteral(RELEASE_TOOL_PATH), {"sign", m_key, package, "--version", announced, "--url",
                                                   "https://example.com/v.zip", "--output", document});
    QVERIFY(sign.waitForFinished(60000));
    const QString errors = QString::fromUtf8(sign.readAllStandardError());
    if (refusal.isEmpty()) {
        QCOMPARE(sign.exitCode(), 0);
        QFile written(document);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains(("\"version\": \"" + announced + "\"").toUtf8()));
        return;
    }
    QCOMPARE(sign.exitCode(), 1);
    QVERIFY2(errors.contains(refusal), qPrintable(errors));
    QVERIFY(!QFileInfo::exists(document));
}

QTEST_GUILESS_MAIN(ReleaseToolTest)
#include "tst_release_tool.moc"
