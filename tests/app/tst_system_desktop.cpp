// The real desktop operations on this system: the opener is started with the link or folder as a single
// argument, whatever characters it holds, and a missing opener is reported rather than ignored. A stand-in
// opener first on PATH records what it was given.
#include "Desktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSystemDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_bin;
    QByteArray m_path;

    QString recordFile() const { return m_bin.filePath(QStringLiteral("calls.txt")); }

    /// The arguments the stand-in opener was started with, one per line, once it has written them.
    QStringList recordedArguments()
    {
        QStringList lines;
        if (!QTest::qWaitFor([&] { return QFile::exists(recordFile() + QStringLiteral(".done")); }, 20000))
            return lines;
        QFile file(recordFile());
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_bin.isValid());
        const QString opener = m_bin.filePath(QStringLiteral("xdg-open"));
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + recordFile().toUtf8() +
                     "'; done\nprintf '%s\\n' \"$#\" >> '" + recordFile().toUtf8() + "'\ntouch '" +
                     recordFile().toUtf8() + ".done'\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void init()
    {
        QFile::remove(recordFile());
        QFile::remove(recordFile() + QStringLiteral(".done"));
    }

    void opensALinkAsOneArgument()
    {
        SystemDesktop desktop;
        const QUrl url(QStringLiteral("https://example.com/发布 说明?a=1&b=$(touch x);c"));
        QVERIFY(desktop.openUrl(url));
        QCOMPARE(recordedArguments(), (QStringList{url.toString(QUrl::FullyEncoded), QStringLiteral("1")}));
    }

    void revealsTheFolderThatHoldsAFile()
    {
        SystemDesktop desktop;
        const QString folder = m_bin.filePath(QStringLiteral("图片 'quoted'; $(x) `y`"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(desktop.revealFile(QDir(folder).filePath(QStringLiteral("cat.png"))));
        QCOMPARE(recordedArguments(), (QStringList{folder, QStringLiteral("1")}));
    }

    void missingProgramIsReported()
    {
        SystemDesktop desktop;
        QVERIFY(!desktop.startDetached(m_bin.filePath(QStringLiteral("no-such-program")), {}));
    }
};

QTEST_GUILESS_MAIN(TestSystemDesktop)
#include "tst_system_desktop.moc"
