// Where the main window opens: on a screen smaller than the window, after a run that left it elsewhere,
// and with a remembered place that no longer lies on the screen.
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void place_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<std::optional<QRect>>("remembered");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("first run, large screen")
            << QRect(0, 0, 1920, 1080) << std::optional<QRect>() << QRect(260, 90, 1400, 900);
        QTest::newRow("first run, 900x800 screen")
            << QRect(0, 0, 900, 800) << std::optional<QRect>() << QRect(0, 0, 900, 800);
        QTest::newRow("first run, a panel above")
            << QRect(0, 32, 1366, 736) << std::optional<QRect>() << QRect(0, 32, 1366, 736);
        QTest::newRow("remembered") << QRect(0, 0, 1920, 1080)
                                    << std::optional<QRect>(QRect(40, 60, 1000, 700))
                                    << QRect(40, 60, 1000, 700);
        QTest::newRow("remembered, partly off the screen")
            << QRect(0, 0, 1920, 1080) << std::optional<QRect>(QRect(1500, 900, 1000, 700))
            << QRect(920, 380, 1000, 700);
        QTest::newRow("remembered on a larger screen than this one")
            << QRect(0, 0, 1280, 720) << std::optional<QRect>(QRect(300, 200, 1600, 1000))
            << QRect(0, 0, 1280, 720);
        QTest::newRow("remembered on a screen to the left")
            << QRect(0, 0, 1920, 1080) << std::optional<QRect>(QRect(-1800, 100, 900, 800))
            << QRect(0, 100, 900, 800);
    }
    void place()
    {
        QFETCH(QRect, available);
        QFETCH(std::optional<QRect>, remembered);
        QTEST(WindowPlacement::place(available, QSize(1400, 900), remembered), "placed");
    }

    /// Closed at one size and place, the next window opens there; a file without a sensible geometry is
    /// ignored, and a window on a small screen fits it whatever its minimum.
    void remembersBetweenRuns()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("window.ini"));
        const WindowPlacement placement(file);
        QVERIFY(!placement.remembered());
        {
            QWindow window;
            window.resize(1400, 900);
            window.setMinimumSize(QSize(640, 560));
            placement.apply(window, QRect(0, 0, 900, 800));
            QCOMPARE(window.geometry(), QRect(0, 0, 900, 800));
            window.setGeometry(QRect(50, 40, 820, 700));
            placement.remember(window);
        }
        QCOMPARE(WindowPlacement(file).remembered(), std::optional<QRect>(QRect(50, 40, 820, 700)));
        QWindow next;
        next.resize(1400, 900);
        WindowPlacement(file).apply(next, QRect(0, 0, 1600, 1000));
        QCOMPARE(next.geometry(), QRect(50, 40, 820, 700));

        QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("window/geometry"), QRect(0, 0, 3, 3));
        QVERIFY(!WindowPlacement(file).remembered());
        QVERIFY(!WindowPlacement(QString()).remembered());
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_placement.moc"
