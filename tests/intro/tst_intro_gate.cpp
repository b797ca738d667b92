/*
 * Checks the splash intro in three layers: pure functions that turn a time fraction into easing
 * values, visual state, texts and geometry; the gate, which drives them from a clock and decides
 * when the intro fades; and the painters, which draw onto images. Gate tests share one pattern:
 * move the manual clock so the gate ticks, report that initialisation has started or ended, then
 * read the gate's properties. Timing expectations rest on a 3600 ms minimum, a 650 ms fade and a
 * 12000 ms limit, so changing one of those in the gate means changing the numbers here.
 */
#include "IntroPainters.h"
#include "SplashIntroGate.h"
#include "SplashIntroScene.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVector3D>

#include <cmath>
#include <map>

using namespace SplashIntroScene;

namespace {

/// A gate on a clock the test moves; every step is ticked as a frame would be.
struct ManualGate
{
    // Declared before the gate because members are initialised in order, so a gate that reads the
    // clock while being constructed finds 0 and not an indeterminate value.
    qint64 now = 0;
    // The lambda captures this, so a copied or moved ManualGate would hold a gate that still reads
    // the clock of the old object. The tests therefore use it only as a local that stays in place.
    SplashIntroGate gate{[this] { return now; }};

    // Advances in steps and ticks after each one. The last step is cut short to land exactly on
    // ms: from 3600, runTo(3925) ticks at 3700, 3800, 3900 and 3925. A target at or before the
    // current time does nothing, not even a tick, so time never runs backwards.
    void runTo(qint64 ms, qint64 step = 100)
    {
        while (now < ms) {
            now = std::min(now + step, ms);
            gate.tick();
        }
    }
};

} // namespace

// Qt Test runs the private slots in declaration order. A slot with a matching _data slot runs once
// per row of that table; the others run once. No state is kept in the class, so each test builds
// its own gate or image.
class TestIntroGate : public QObject
{
    Q_OBJECT

private slots:
    void easingCurves_data()
    {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("expo start") << "easeOutExpo" << 0.0 << 0.0;
        QTest::newRow("expo half") << "easeOutExpo" << 0.5 << 1 - std::pow(2, -5);
        // The end has to be exact: the plain formula 1 - 2^(-10x), which gives 0.96875 at one
        // half, reaches only 0.99902 at x = 1, and that misses 1 by far more than the 1e-5
        // tolerance.
        QTest::newRow("expo end") << "easeOutExpo" << 1.0 << 1.0;
        QTest::newRow("bezier half") << "easeInOut" << 0.5 << 0.5;
        // The quarter and three-quarter values add up to 1 because the curve is symmetric about
        // its midpoint. They are rounded to six decimals, which is why the comparison allows 1e-5.
        QTest::newRow("bezier quarter") << "easeInOut" << 0.25 << 0.129164;
        QTest::newRow("bezier three quarters") << "easeInOut" << 0.75 << 0.870836;
        QTest::newRow("sine quarter") << "easeInOutSine" << 0.25 << (1 - std::cos(M_PI / 4)) / 2;
        QTest::newRow("cubic half") << "easeInCubic" << 0.5 << 0.125;
        // Both halves of the piecewise cubic are covered: 4 * 0.25^3 = 0.0625 on the rising half,
        // and 1 - 4 * 0.25^3 = 0.9375 on the mirrored one.
        QTest::newRow("fade quarter") << "easeInOutCubic" << 0.25 << 0.0625;
        QTest::newRow("fade three quarters") << "easeInOutCubic" << 0.75 << 0.9375;
    }
    void easingCurves()
    {
        QFETCH(QString, curve);
        QFETCH(double, x);
        QFETCH(double, expected);
        const std::map<QString, double (*)(double)> curves{{"easeOutExpo", Easing::easeOutExpo},
                                                           {"easeInOut", Easing::easeInOut},
                                                           {"easeInOutSine", Easing::easeInOutSine},
                                                           {"easeInCubic", Easing::easeInCubic},
                                                           {"easeInOutCubic", Easing::easeInOutCubic}};
        // at() throws for a name missing from the map, so a new row with a new curve name also
        // needs an entry above.
        QVERIFY2(std::abs(curves.at(curve)(x) - expected) < 1e-5,
                 qPrintable(QStringLiteral("%1(%2) = %3").arg(curve).arg(x).arg(curves.at(curve)(x))));
    }

    // The expected values follow from sub-ranges of t: reveal runs from 0.18 to 0.68, ambient from
    // 0.12 to 0.88 and outro from 0.78 to 1. At t = 0.36, reveal is eased from (0.36 - 0.18) / 0.5
    // = 0.36 and ambient from (0.36 - 0.12) / 0.76. Without waiting, the loop value must have no
    // effect, so the rows pass values for it that would show up in ambient.
    void visualState_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("loop");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<SplashIntroVisualState>("expected");
        const auto sine = [](double x) { return Easing::easeInOutSine(x); };
        QTest::newRow("start") << 0.0 << 0.3 << false << false << SplashIntroVisualState{0, 0, 0, 0, 0};
        QTest::newRow("entrance done at 0.36")
            << 0.36 << 0.3 << false << false
            << SplashIntroVisualState{1, Easing::easeInOut(0.36), sine(0.24 / 0.76), 0, 0.36};
        // The complete flag lifts progress to 1 while the motion stays where t puts it, so the
        // number shown can be full before the animation is.
        QTest::newRow("stage open at 0.68")
            << 0.68 << 0.0 << false << true << SplashIntroVisualState{1, 1, sine(0.56 / 0.76), 0, 1};
        // Halfway through the outro range, (0.89 - 0.78) / 0.22 = 0.5, and the ease-in cubic makes
        // that 0.125.
        QTest::newRow("fading at 0.89")
            << 0.89 << 0.0 << false << false << SplashIntroVisualState{1, 1, 1, 0.125, 0.89};
        QTest::newRow("end") << 1.0 << 0.9 << false << true << SplashIntroVisualState{1, 1, 1, 1, 1};
        QTest::newRow("clamped past the end")
            << 1.7 << 0.9 << false << false << SplashIntroVisualState{1, 1, 1, 1, 1};
        // While waiting, motion stops at 0.78, exactly where the outro would begin, so outro stays
        // 0. Progress still follows the unheld t, and ambient is the loop value as passed, without
        // easing.
        QTest::newRow("waiting holds at 0.78, loop drives ambient")
            << 1.0 << 0.4 << true << false << SplashIntroVisualState{1, 1, 0.4, 0, 1};
        QTest::newRow("waiting before the hold")
            << 0.5 << 0.4 << true << false << SplashIntroVisualState{1, Easing::easeInOut(0.64), 0.4, 0, 0.5};
    }
    void visualState()
    {
        QFETCH(double, t);
        QFETCH(double, loop);
        QFETCH(bool, waiting);
        QFETCH(bool, complete);
        QFETCH(SplashIntroVisualState, expected);
        const SplashIntroVisualState actual = resolveVisualState(t, loop, waiting, complete);
        const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
        // All five fields go into one check so that a failure prints the whole state and not just
        // the first field that differs.
        QVERIFY2(near(actual.intro, expected.intro) && near(actual.reveal, expected.reveal) &&
                     near(actual.ambient, expected.ambient) && near(actual.outro, expected.outro) &&
                     near(actual.progress, expected.progress),
                 qPrintable(QStringLiteral("intro %1 reveal %2 ambient %3 outro %4 progress %5")
                                .arg(actual.intro)
                                .arg(actual.reveal)
                                .arg(actual.ambient)
                                .arg(actual.outro)
                                .arg(actual.progress)));
    }

    void progressText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0%";
        // 0.125 is exact in binary, so 12.5 is a true tie. Rounding half to even would give 12%,
        // and this row tells the two apart.
        QTest::newRow("half rounds away from zero") << 0.125 << "13%";
        QTest::newRow("just under half") << 0.1249 << "12%";
        QTest::newRow("complete") << 1.0 << "100%";
    }
    void progressText()
    {
        QFETCH(double, value);
        QTEST(progressTextFor(value), "text");
    }

    // The stage changes on the quarter itself: 0.24 is still stage 0 and 0.25 is already stage 1.
    // The number and the caption are checked from the same ambient value so that they cannot drift
    // apart.
    void stageTexts_data()
    {
        QTest::addColumn<double>("ambient");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("caption");
        QTest::newRow("0.24") << 0.24 << 0 << "正在连接本地创作中枢";
        QTest::newRow("0.25") << 0.25 << 1 << "正在恢复最近会话与生成记录";
        QTest::newRow("0.5") << 0.5 << 2 << "正在接管未完成任务与参考图状态";
        QTest::newRow("0.75") << 0.75 << 3 << "即将返回创作工作台";
    }
    void stageTexts()
    {
        QFETCH(double, ambient);
        QTEST(stageNumberFor(ambient), "stage");
        QTEST(stageCaption(ambient), "caption");
    }

    void stageGeometry()
    {
        // With the stage closed the mini panels sit 28 to 34 further out; the centre panel 10 lower.
        const double shifts[] = {34, 30, 28, 30};
        for (int i = 0; i < 4; ++i) {
            const QPointF open = miniPanelOffset(i, 1), closed = miniPanelOffset(i, 0);
            // The shift is purely horizontal and points away from the centre. Absolute values let
            // panels on either side share the same check.
            QCOMPARE(std::abs(closed.x() - open.x()), shifts[i]);
            QVERIFY(std::abs(closed.x()) > std::abs(open.x()));
            QCOMPARE(closed.y(), open.y());
        }
        QCOMPARE(centrePanelOffset(0, 0).y() - centrePanelOffset(1, 0).y(), 10.0);
        QCOMPARE(stageSize(QSizeF(2000, 1200)), QSizeF(760, 360));
        // In this small area the stage takes 410 / 500 = 0.82 of the width and 176 / 400 = 0.44 of
        // the height; the large area above yields 760 by 360.
        QCOMPARE(stageSize(QSizeF(500, 400)), QSizeF(410, 176));
        QVERIFY(usesCompactMetrics(149.9));
        QVERIFY(!usesCompactMetrics(150));
        // The transforms turn about the item's centre: the centre stays where it is.
        const QSizeF size(470, 470);
        // The tolerance is 1e-3 because QMatrix4x4 stores floats, so mapping the centre (470 / 2 =
        // 235) there and back leaves a small rounding error.
        for (const QMatrix4x4 &m : {ringTransform(0.3, size), clusterTransform(0.2, 0.7, size)}) {
            const QPointF centre = m.map(QPointF(235, 235));
            QVERIFY(std::abs(centre.x() - 235) < 1e-3 && std::abs(centre.y() - 235) < 1e-3);
        }
    }

    void stageTransformsStayFlat_data()
    {
        QTest::addColumn<double>("intro");
        QTest::addColumn<double>("reveal");
        QTest::newRow("closed") << 0.0 << 0.0;
        QTest::newRow("opening") << 0.4 << 0.3;
        QTest::newRow("open") << 1.0 << 1.0;
    }

    void stageTransformsStayFlat()
    {
        // Every corner keeps its perspective but lands at depth 0: a renderer that clips by depth (the
        // scene graph's OpenGL path) must not cut a corner of a tilted panel or of the ring disc away.
        QFETCH(double, intro);
        QFETCH(double, reveal);
        const QSizeF size(1000, 600);
        const QMatrix4x4 ring = ringTransform(reveal, size), cluster = clusterTransform(intro, reveal, size);
        for (const QMatrix4x4 &m : {ring, cluster}) {
            for (const QVector3D corner :
                 {QVector3D(0, 0, 0), QVector3D(1000, 0, 0), QVector3D(0, 600, 0), QVector3D(1000, 600, 0)}) {
                const QVector3D placed = m.map(corner);
                // QCOMPARE uses a relative tolerance for floats, which shrinks to nothing at zero.
                // The depth must therefore be exactly 0; a tiny remainder from the matrix product
                // fails.
                QCOMPARE(placed.z(), 0.0f);
                // Mapping divides by w, so a corner with w = 0 would come out infinite or NaN.
                QVERIFY(std::isfinite(placed.x()) && std::isfinite(placed.y()));
            }
        }
        // Still seen in perspective: the tilted disc's far edge is narrower than its near edge.
        const double farEdge = ring.map(QPointF(1000, 0)).x() - ring.map(QPointF(0, 0)).x();
        const double nearEdge = ring.map(QPointF(1000, 600)).x() - ring.map(QPointF(0, 600)).x();
        // An affine matrix would map both edges to the same width. A difference above one unit
        // shows that flattening the depth left the perspective divide in place.
        QVERIFY2(std::abs(farEdge - nearEdge) > 1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(farEdge).arg(nearEdge)));
    }

    void initialisationEndsAfterOneSecond()
    {
        ManualGate g;
        g.runTo(1000);
        QVERIFY(g.gate.showIntro());
        // The argument says whether initialisation is still running: true while it runs, false
        // once it has ended. Ending early does not shorten the intro, which must still be up at
        // 3500 and go at 3600.
        g.gate.handleInitializationChanged(true);
        g.gate.handleInitializationChanged(false);
        QVERIFY(g.gate.initializationComplete());
        g.gate.tick();
        // Only 1000 / 3600 of the minimum time has passed, so the 100% comes from completion and
        // not from the clock.
        QCOMPARE(g.gate.readyCardValue(), QStringLiteral("100%"));
        QCOMPARE(g.gate.footerStatus(), QStringLiteral("本地中枢已恢复，可以继续创作"));
        g.runTo(3500);
        QVERIFY(g.gate.showIntro());
        g.runTo(3600);
        QVERIFY(!g.gate.showIntro());
        QVERIFY(!g.gate.waitingForInitialization());
        // The fade starts from the tick that dismisses the intro, so opacity is still full here.
        // It is half at 325 ms, and finished() turns true only when the 650 ms are over.
        QCOMPARE(g.gate.introOpacity(), 1.0);
        g.runTo(3600 + 325, 5);
        QVERIFY(std::abs(g.gate.introOpacity() - 0.5) < 1e-9);
        QVERIFY(!g.gate.finished());
        g.runTo(3600 + 650, 5);
        QCOMPARE(g.gate.introOpacity(), 0.0);
        QVERIFY(g.gate.finished());
    }

    /// Layers that reach the screen late start the entrance then: the first frame that shows them is the
    /// entrance's first, and the minimum time counts from it; the 12 s limit still counts from the start.
    void entranceStartsWhenTheSceneIsShown()
    {
        ManualGate early;
        early.runTo(0);
        const double firstIntro = early.gate.intro();
        ManualGate g;
        g.gate.handleInitializationChanged(true);
        g.gate.handleInitializationChanged(false);
        g.runTo(900);
        QVERIFY(g.gate.intro() > firstIntro); // nothing on screen yet, the clock ran
        g.gate.sceneShown();
        // No tick lies between sceneShown() and this check, so the call itself has to move the
        // entrance back to its first step.
        QCOMPARE(g.gate.intro(), firstIntro);
        QVERIFY(g.gate.sceneOnScreen());
        // At 1900 the scene has been visible for 1000 ms, so it must match a gate that simply ran
        // to 1000.
        g.runTo(1900);
        early.runTo(1000);
        QCOMPARE(g.gate.intro(), early.gate.intro());
        g.gate.sceneShown(); // only the first counts
        QCOMPARE(g.gate.intro(), early.gate.intro());
        g.runTo(4400);
        QVERIFY(g.gate.showIntro());
        // The minimum time now ends at 900 + 3600 = 4500 instead of 3600.
        g.runTo(4500);
        QVERIFY(!g.gate.showIntro());

        ManualGate held; // a scene that waits for its layers holds at its first step meanwhile
        held.gate.setAwaitsScene(true);
        held.runTo(900);
        QCOMPARE(held.gate.intro(), firstIntro);
        held.gate.sceneShown();
        held.runTo(1900);
        QCOMPARE(held.gate.intro(), early.gate.intro());

        ManualGate late; // shown after the minimum time: nothing moves back
        late.gate.handleInitializationChanged(true);
        late.runTo(3700);
        late.gate.sceneShown();
        // By 3700 the minimum time is over and the waiting form is showing, so the late report is
        // ignored and does not restart the entrance.
        QVERIFY(!late.gate.sceneOnScreen());
        ManualGate stuck; // initialisation never ends: the limit is from the start
        stuck.gate.handleInitializationChanged(true);
        stuck.runTo(2000);
        stuck.gate.sceneShown();
        // Counted from sceneShown() the limit would fall at 14000; timing out at 12000 proves that
        // it did not move.
        stuck.runTo(12000);
        QVERIFY(stuck.gate.initializationTimedOut());
    }

    void initialisationEndsAfterFiveSeconds()
    {
        ManualGate g;
        g.gate.handleInitializationChanged(true);
        g.runTo(2000);
        // 2000 / 3600 is about 0.556, so the card reads 56% while initialisation is running.
        QCOMPARE(g.gate.readyCardValue(), progressTextFor(2000.0 / 3600));
        g.runTo(3600);
        QVERIFY(g.gate.showIntro());
        QVERIFY(g.gate.waitingForInitialization());
        QVERIFY(g.gate.heroBody().startsWith(QStringLiteral("Velora 正在继续接管本地会话")));
        // The waiting form: held at 0.78 with the stage fully open and looping motion.
        g.runTo(4000);
        QCOMPARE(g.gate.reveal(), 1.0);
        QCOMPARE(g.gate.outro(), 0.0);
        // The loop phase counts from the start of the clock, not from the moment waiting began:
        // 4000 % 2200 = 1800 gives about 0.818. At 4500 the remainder is 100, so the loop has
        // wrapped to about 0.045.
        QVERIFY(std::abs(g.gate.ambient() - double(4000 % 2200) / 2200) < 1e-9);
        g.runTo(4500);
        QVERIFY(std::abs(g.gate.ambient() - double(4500 % 2200) / 2200) < 1e-9);
        QCOMPARE(g.gate.readyCardValue(), QStringLiteral("100%")); // t is past its end
        g.runTo(5000);
        QVERIFY(g.gate.showIntro());
        g.gate.handleInitializationChanged(false);
        // Past the minimum time, the report that initialisation has ended dismisses the intro at
        // once, without waiting for a tick. The fade is timed from this 5000 ms mark.
        QVERIFY(!g.gate.showIntro());
        QVERIFY(g.gate.waitingForInitialization()); // the waiting form stays through the fade
        g.runTo(5000 + 650);
        QVERIFY(g.gate.finished());
    }

    void upgradeStatusShowsUntilInitialisationEnds()
    {
        ManualGate g;
        g.gate.handleInitializationChanged(true);
        const QString upgrade = QStringLiteral("正在升级本地数据（40%），会话与图片都在，完成后自动打开");
        g.gate.setUpgradeStatus(upgrade);
        g.runTo(12300); // the limit fades the intro; the footer still says what is going on
        QVERIFY(!g.gate.showIntro());
        QCOMPARE(g.gate.footerStatus(), upgrade);
        g.gate.handleInitializationChanged(false);
        // Completion outranks the upgrade text even though that text is still set, so clearing it
        // afterwards changes nothing.
        QCOMPARE(g.gate.footerStatus(), QStringLiteral("本地中枢已恢复，可以继续创作"));
        g.gate.setUpgradeStatus(QString());
        QCOMPARE(g.gate.footerStatus(), QStringLiteral("本地中枢已恢复，可以继续创作"));
    }

    void initialisationNeverReported()
    {
        ManualGate g;
        g.gate.handleInitializationChanged(true);
        g.runTo(11900);
        QVERIFY(g.gate.showIntro());
        QVERIFY(!g.gate.initializationTimedOut());
        g.runTo(12000);
        QVERIFY(g.gate.initializationTimedOut());
        QVERIFY(!g.gate.showIntro());
        g.runTo(12300);
        // The fade began at 12000 and has run 300 of its 650 ms. Timing out dismisses the intro
        // but does not count as completion, so the footer keeps its unfinished text.
        QVERIFY(g.gate.introOpacity() > 0);
        QCOMPARE(g.gate.footerStatus(), SplashIntroScene::footerStatus(false)); // still synchronising
    }

    void repeatedAndReversedReports()
    {
        ManualGate g;
        QSignalSpy flags(&g.gate, &SplashIntroGate::flagsChanged);
        g.gate.handleInitializationChanged(true); // already "not complete": nothing changes
        QCOMPARE(flags.size(), 0);
        g.gate.handleInitializationChanged(false);
        g.gate.handleInitializationChanged(false);
        // The second identical report must not emit again: one signal for two calls.
        QCOMPARE(flags.size(), 1);
        g.runTo(3600);
        QVERIFY(!g.gate.showIntro());
        g.gate.handleInitializationChanged(true);
        QVERIFY(!g.gate.initializationComplete());
        QVERIFY(!g.gate.showIntro()); // a dismissal begun is not undone
        g.runTo(13000);
        // The clock is past the 12000 ms limit with initialisation reported as running again, but
        // the intro was already dismissed at 3600, so the limit no longer applies.
        QVERIFY(!g.gate.initializationTimedOut());
    }

    void paintersRepaintOnlyOnChange()
    {
        IntroRingPainter ring;
        QSignalSpy changed(&ring, &IntroAnimatedPainter::valueChanged);
        ring.setValue(0.3);
        ring.setValue(0.3);
        // The first call changes the value and signals; the second passes the same value and must
        // stay silent, which avoids needless repaints.
        QCOMPARE(changed.size(), 1);
    }

    void paintersDrawTheirShapes()
    {
        // Nothing for an empty area.
        QImage empty(10, 10, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        {
            // The inner scope destroys the painter, which ends painting on the image before its
            // pixels are read.
            QPainter p(&empty);
            IntroRingPainter::draw(&p, QSizeF(0, 10), 0.5);
            IntroWavePainter::draw(&p, QSizeF(10, 0), 0.5);
        }
        QCOMPARE(empty.pixel(5, 5), QColor(Qt::transparent).rgba());

        // The wave's white dot travels along the wave.
        QImage wave(320, 120, QImage::Format_ARGB32_Premultiplied);
        wave.fill(Qt::black);
        const double a = 0.4;
        {
            QPainter p(&wave);
            p.setRenderHint(QPainter::Antialiasing);
            IntroWavePainter::draw(&p, wave.size(), a);
        }
        // The dot is looked up with the same a that was drawn: x = 320 * 0.4 = 128, and waveY
        // gives the height there. The black background means that a lightness above 230 can only
        // come from the painter.
        const QColor dot =
            wave.pixelColor(int(320 * a), int(IntroWavePainter::waveY(320 * a, wave.size(), a)));
        QVERIFY2(dot.lightness() > 230, qPrintable(dot.name()));

        // The corner brackets sit 8 in from each edge, nowhere else.
        QImage corners(200, 100, QImage::Format_ARGB32_Premultiplied);
        corners.fill(Qt::transparent);
        {
            QPainter p(&corners);
            IntroHudCornersPainter::draw(&p, corners.size());
        }
        QVERIFY(qAlpha(corners.pixel(20, 8)) > 0);
        // The right-hand bracket is set in by 8 from a width of 200, so its stroke covers column
        // 191. The image starts transparent, so an alpha above 0 means that something was drawn
        // there.
        QVERIFY(qAlpha(corners.pixel(191, 80)) > 0);
        QCOMPARE(qAlpha(corners.pixel(100, 50)), 0);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included below, after
// the class definition.
QTEST_MAIN(TestIntroGate)
#include "tst_intro_gate.moc"
