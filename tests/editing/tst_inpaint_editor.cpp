// The inpaint editor's rules and state, its painters' pixels, and the outpaint dialog's state.
#include "AsyncTestSupport.h"
#include "BrushPainters.h"
#include "ImageFixtures.h"
#include "InpaintEditor.h"
#include "InpaintRules.h"
#include "OutpaintConfig.h"

#include <QPainter>
#include <QtTest>

using namespace InpaintRules;

namespace {

/// An editor over a 1000 × 500 image, laid out 600 wide (surface 600 × 432, image at y 66, 600 × 300).
/// The picture an editor is opened over.
QFuture<FetchedImage> picture(const QByteArray &bytes, const QString &failure = {})
{
    // The future is already finished, so no download takes part. Passing a failure text with empty
    // bytes stands for a fetch that failed.
    return QtFuture::makeReadyFuture(FetchedImage{bytes, failure});
}

// The preview has to be there before the layout is useful, because the image rectangle comes from
// the preview's proportions as well as the surface's size.
std::unique_ptr<InpaintEditor> readyEditor()
{
    auto editor = std::make_unique<InpaintEditor>(picture(solidPng(QSize(1000, 500), Qt::gray)));
    awaitTask(editor->previewReady());
    // Only the width is given: the height follows as 0.72 × 600 = 432. The 2:1 picture becomes 600
    // × 300, and the remaining 132 is split into 66 above and below.
    editor->layoutSurface(600);
    return editor;
}

// Paints the selection layer over plain white with the image filling the whole surface, so any
// darkening can be read directly from a pixel as a share of 255.
QImage paintedSelection(const BrushStrokes &strokes, double radius, bool painting)
{
    QImage surface(200, 200, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::white);
    QPainter painter(&surface);
    BrushSelectionPainter::paintSelection(painter, QSizeF(200, 200), strokes, radius, painting,
                                          QRectF(0, 0, 200, 200));
    return surface;
}

} // namespace

// The tests go from the plain rules up to the editor that combines them, then to the painters and
// the outpaint dialog. They call the classes directly and open no window.
class InpaintEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The label shows twice the radius, and the radius is held between 8 and 40: setting 55 stores
    // no more than 40 and so shows 80.
    void brushLabelsShowTheDiameter_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::newRow("default") << 18.0 << "笔刷大小 36 px"
                                 << "36 px";
        QTest::newRow("smallest") << 8.0 << "笔刷大小 16 px"
                                  << "16 px";
        QTest::newRow("largest") << 40.0 << "笔刷大小 80 px"
                                 << "80 px";
        QTest::newRow("beyond the slider is held at its end") << 55.0 << "笔刷大小 80 px"
                                                              << "80 px";
    }
    void brushLabelsShowTheDiameter()
    {
        QFETCH(double, radius);
        QFETCH(QString, label);
        QFETCH(QString, value);
        // The labels depend on the radius alone, so the editor is opened on an empty picture and
        // its preview is not awaited.
        InpaintEditor editor(picture({}));
        editor.setBrushRadius(radius);
        QCOMPARE(editor.brushLabel(), label);
        QCOMPARE(editor.brushValueLabel(), value);
    }

    // The image is scaled to fit inside the surface and centred. For 960 × 480 the width limits
    // it: 600 / 960 = 0.625 gives 600 × 300 at y = (432 - 300) / 2 = 66. For 600 × 4000 the height
    // does: 432 / 4000 = 0.108 gives a width of 64.8 at x = (600 - 64.8) / 2 = 267.6.
    void surfaceLayout_data()
    {
        QTest::addColumn<QSizeF>("surface");
        QTest::addColumn<QSizeF>("preview");
        QTest::addColumn<QRectF>("imageRect");
        QTest::newRow("wide image fills the width")
            << QSizeF(600, 432) << QSizeF(960, 480) << QRectF(0, 66, 600, 300);
        QTest::newRow("tall image fills the height")
            << QSizeF(600, 432) << QSizeF(600, 4000) << QRectF(267.6, 0, 64.8, 432);
        // A preview without height has no usable proportions, so it is treated as 1:1: a square of
        // 432, centred at x = 84. This avoids a division by zero.
        QTest::newRow("no height counts as square")
            << QSizeF(600, 432) << QSizeF(100, 0) << QRectF(84, 0, 432, 432);
    }
    void surfaceLayout()
    {
        QFETCH(QSizeF, surface);
        QFETCH(QSizeF, preview);
        QFETCH(QRectF, imageRect);
        const QRectF fitted = fitImageRect(surface, preview);
        // An absolute tolerance is used because several expected values are 0, where a relative
        // one leaves no room for rounding.
        QVERIFY2(std::abs(fitted.x() - imageRect.x()) < 1e-9 && std::abs(fitted.y() - imageRect.y()) < 1e-9 &&
                     std::abs(fitted.width() - imageRect.width()) < 1e-9 &&
                     std::abs(fitted.height() - imageRect.height()) < 1e-9,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(fitted.x())
                                .arg(fitted.y())
                                .arg(fitted.width())
                                .arg(fitted.height())));
        // The height is 0.72 of the width, held between 320 and 600: 300 gives 216 and is raised,
        // 1000 gives 720 and is lowered.
        QCOMPARE(surfaceHeight(300), 320.0);
        QCOMPARE(surfaceHeight(600), 432.0);
        QCOMPARE(surfaceHeight(1000), 600.0);
        // The switch to two columns includes 980 itself.
        QVERIFY(!InpaintEditor::isSideBySide(979.9));
        QVERIFY(InpaintEditor::isSideBySide(980));
    }

    // appendStrokePoint returns whether the point was kept. Within a drag a point has to be at
    // least 4 away from the last kept one, and it is clamped into the area before it is stored.
    void strokesKeepSpacedClampedPointsDragByDrag()
    {
        const QRectF area(10, 10, 100, 100);
        BrushStroke stroke;
        QVERIFY(stroke.appendStrokePoint({20, 20}, area));
        QVERIFY(!stroke.appendStrokePoint({22, 22}, area));  // 2.8 away: dropped
        // The distance is measured from the last kept point, (20, 20). Measured from the dropped
        // (22, 22) it would be about 2.8, and a slow drag could then lose its points one after
        // another.
        QVERIFY(stroke.appendStrokePoint({24, 20}, area));   // exactly 4: kept
        QVERIFY(stroke.appendStrokePoint({500, -30}, area)); // beyond the edge: held on it
        QCOMPARE(stroke.lastStrokePoint(), QPointF(110, 10));
        stroke.endDrag();
        // (110, 11) is just 1 away from the previous point, so it would be dropped in the same
        // drag. Ending the drag lifts the spacing rule for the next point.
        QVERIFY(stroke.appendStrokePoint({110, 11}, area)); // a new drag always starts with its point
        QCOMPARE(stroke.strokes(), (BrushStrokes{{{20, 20}, {24, 20}, {110, 10}}, {{110, 11}}}));
    }

    // Points become fractions of the image rectangle, and the radius becomes a fraction of its
    // width. In the first row (400, 200) gives (400 - 100) / 300 = 1 and (200 - 50) / 150 = 1, and
    // the ratio is 18 / 300 = 0.06.
    void requestConversion_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<BrushStrokes>("strokes");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QRectF>("imageRect"); // null: not laid out yet
        QTest::addColumn<bool>("hasSurface");
        QTest::addColumn<bool>("submitted");
        QTest::addColumn<BrushStrokes>("normalised");
        QTest::addColumn<double>("ratio");
        QTest::newRow("points relative to the image, prompt trimmed")
            << "  金色徽章 " << BrushStrokes{{{100, 50}, {400, 200}}} << 18.0 << QRectF(100, 50, 300, 150)
            << true << true << BrushStrokes{{{0, 0}, {1, 1}}} << 0.06;
        QTest::newRow("each drag stays its own stroke")
            << "x" << BrushStrokes{{{0, 0}}, {{60, 0}, {60, 30}}} << 18.0 << QRectF(0, 0, 60, 60) << true
            << true << BrushStrokes{{{0, 0}}, {{1, 0}, {1, 0.5}}} << 0.3;
        // -20 / 200 = -0.1 is raised to 0 and 500 / 100 = 5 is lowered to 1, so a point outside
        // the image ends up on its edge.
        QTest::newRow("edges stay within 0..1")
            << "x" << BrushStrokes{{{-20, 500}}} << 18.0 << QRectF(0, 0, 200, 100) << true << true
            << BrushStrokes{{{0, 1}}} << 0.09;
        // 40 / 60 is about 0.67, so the ratio is capped at 0.5.
        QTest::newRow("radius 40 over an image 60 wide gives 0.5")
            << "x" << BrushStrokes{{{30, 30}}} << 40.0 << QRectF(0, 0, 60, 60) << true << true
            << BrushStrokes{{{0.5, 0.5}}} << 0.5;
        // Without an image rectangle the 600 × 432 surface takes its place: 300 / 600 and 216 /
        // 432 both give 0.5, and 18 / 600 gives 0.03.
        QTest::newRow("whole surface while the image is not laid out")
            << "x" << BrushStrokes{{{300, 216}}} << 18.0 << QRectF() << true << true
            << BrushStrokes{{{0.5, 0.5}}} << 0.03;
        QTest::newRow("blank prompt does nothing")
            << "   " << BrushStrokes{{{1, 1}}} << 18.0 << QRectF(0, 0, 60, 60) << true << false
            << BrushStrokes{} << 0.0;
        QTest::newRow("nothing brushed does nothing") << "x" << BrushStrokes{} << 18.0 << QRectF(0, 0, 60, 60)
                                                      << true << false << BrushStrokes{} << 0.0;
        // With neither rectangle nor surface there is nothing to measure the points against, so no
        // request is made.
        QTest::newRow("surface unknown does nothing")
            << "x" << BrushStrokes{{{1, 1}}} << 18.0 << QRectF() << false << false << BrushStrokes{} << 0.0;
    }
    void requestConversion()
    {
        QFETCH(QString, prompt);
        QFETCH(BrushStrokes, strokes);
        QFETCH(double, radius);
        QFETCH(QRectF, imageRect);
        QFETCH(bool, hasSurface);
        QFETCH(bool, submitted);
        QFETCH(BrushStrokes, normalised);
        QFETCH(double, ratio);
        // A test column holds a plain rectangle, so a null one stands for no value. The surface
        // size is the one that belongs to a width of 600.
        const auto request = makeInpaintRequest(prompt, strokes, radius,
                                                imageRect.isNull() ? std::nullopt : std::optional(imageRect),
                                                hasSurface ? std::optional(QSizeF(600, 432)) : std::nullopt);
        QCOMPARE(request.has_value(), submitted);
        // The refused rows have no request, so the comparisons below, which dereference it, have
        // to be skipped.
        if (!request)
            return;
        QCOMPARE(request->prompt, prompt.trimmed());
        QCOMPARE(request->strokes, normalised);
        QCOMPARE(request->brushRatio, ratio);
    }

    // Follows a whole session from the first press to the request, with positions in surface
    // coordinates. The image covers y 66 to 366, so a press at (300, 216) is its centre.
    void editorBrushesAndSubmitsOnTheImage()
    {
        auto editor = readyEditor();
        QCOMPARE(editor->previewStatus(), InpaintEditor::PreviewStatus::Ready);
        QCOMPARE(editor->imageRect(), QRectF(0, 66, 600, 300));
        QVERIFY(!editor->hasStroke());

        // A click, then a drag that leaves the image at the top.
        editor->pressAt(300, 216);
        QVERIFY(editor->isPainting());
        editor->release();
        editor->pressAt(100, 100);
        // (101, 101) is about 1.4 from the start of the drag, under the minimum of 4.
        editor->dragTo(101, 101); // too close: dropped
        editor->dragTo(100, 0);   // clamped onto the top edge
        editor->release();
        QVERIFY(!editor->isPainting());
        QCOMPARE(editor->strokes(), (BrushStrokes{{{300, 216}}, {{100, 100}, {100, 66}}}));
        // The cursor keeps the clamped position after the release, not the raw (100, 0) of the
        // mouse.
        QCOMPARE(editor->cursorPosition(), QPointF(100, 66));

        // A refused submit leaves the editor open with its strokes untouched, so the same session
        // can go on to succeed.
        editor->submit(); // no prompt yet
        QVERIFY(!editor->isClosed());
        editor->setPromptText(QStringLiteral(" 换成星空 "));
        // The radius is changed after brushing and still applies to both strokes, because the
        // request carries a single ratio: 30 / 600 = 0.05.
        editor->setBrushRadius(30);
        editor->submit();
        QVERIFY(editor->isClosed());
        const InpaintRequest request = *editor->result();
        QCOMPARE(request.prompt, QStringLiteral("换成星空"));
        QCOMPARE(request.strokes.size(), 2);
        // 300 / 600 = 0.5 across and (216 - 66) / 300 = 0.5 down. The offset of the image inside
        // the surface has to be taken off first.
        QCOMPARE(request.strokes[0], QList<QPointF>{QPointF(0.5, 0.5)});
        QCOMPARE(request.strokes[1].size(), 2);
        // The point clamped to y = 66 lies on the image's top edge, which is 0 in the request.
        QCOMPARE(request.strokes[1][1].y(), 0.0);
        QCOMPARE(request.brushRatio, 0.05);
    }

    // After clearing, a valid prompt alone is not enough to submit. Cancelling closes the editor
    // without a result, and that is how a caller tells it from a submit.
    void clearingAndCancelling()
    {
        auto editor = readyEditor();
        editor->pressAt(300, 216);
        editor->release();
        editor->clearStrokes();
        QVERIFY(!editor->hasStroke());
        editor->setPromptText(QStringLiteral("x"));
        editor->submit();
        QVERIFY(!editor->isClosed());
        editor->cancel();
        QVERIFY(editor->isClosed());
        QVERIFY(!editor->result());
    }

    // The unit of undo is one drag from press to release, whatever its number of points, so the
    // three-point drag disappears in one step.
    void undoTakesBackOneDragAtATime()
    {
        auto editor = readyEditor();
        editor->pressAt(300, 216); // a click
        editor->release();
        editor->pressAt(100, 100); // a drag of three points
        editor->dragTo(120, 100);
        editor->dragTo(140, 100);
        editor->release();
        editor->pressAt(400, 200); // another click
        editor->release();

        editor->undoStroke();
        QCOMPARE(editor->strokes(), (BrushStrokes{{{300, 216}}, {{100, 100}, {120, 100}, {140, 100}}}));
        editor->undoStroke();
        QCOMPARE(editor->strokes(), (BrushStrokes{{{300, 216}}}));
        // Brushing after an undo starts a drag of its own, which the next undo takes back whole.
        editor->pressAt(500, 300);
        // The new drag has two points. If it were joined to the click that was left over, undoing
        // it would either remove both or leave a point behind.
        editor->dragTo(520, 300);
        editor->release();
        editor->undoStroke();
        QCOMPARE(editor->strokes(), (BrushStrokes{{{300, 216}}}));
        editor->undoStroke();
        QVERIFY(!editor->hasStroke());
        // Undo is safe to call with an empty list and changes nothing.
        editor->undoStroke(); // nothing left: nothing happens
        QVERIFY(!editor->hasStroke());

        // Clearing stays its own action and leaves nothing to undo.
        editor->pressAt(100, 100);
        editor->release();
        editor->pressAt(200, 200);
        editor->release();
        editor->clearStrokes();
        // The cleared strokes are gone for good: undo does not bring them back.
        editor->undoStroke();
        QVERIFY(!editor->hasStroke());
        // Brushing still works after clearing, and one undo takes back the new click alone.
        editor->pressAt(300, 300);
        editor->release();
        editor->undoStroke();
        QVERIFY(!editor->hasStroke());
    }

    // requestCancel closes at once when there is nothing to lose and otherwise asks first, leaving
    // the editor open. The question is answered by cancel, which closes, or by keepEditing, which
    // goes back to brushing.
    void cancellingAsksWhenWorkWouldBeLost_data()
    {
        QTest::addColumn<bool>("brushed");
        QTest::addColumn<bool>("discard");
        QTest::addColumn<bool>("closed");
        QTest::newRow("nothing brushed: closes at once") << false << false << true;
        QTest::newRow("brushed, keeps editing") << true << false << false;
        QTest::newRow("brushed, discards") << true << true << true;
    }

    void cancellingAsksWhenWorkWouldBeLost()
    {
        QFETCH(bool, brushed);
        QFETCH(bool, discard);
        QFETCH(bool, closed);
        auto editor = readyEditor();
        if (brushed) {
            editor->pressAt(300, 216);
            editor->release();
        }
        editor->requestCancel();
        // While the question is open the editor must not be closed, so these two states are
        // opposites right after the request.
        QCOMPARE(editor->askingToDiscard(), brushed);
        QCOMPARE(editor->isClosed(), !brushed);
        if (brushed) {
            if (discard)
                editor->cancel();
            else
                editor->keepEditing();
        }
        // Either answer ends the question. A flag left set would keep asking after the user had
        // decided.
        QVERIFY(!editor->askingToDiscard());
        QCOMPARE(editor->isClosed(), closed);
        // None of these paths submits, so there is no result even where strokes exist.
        QVERIFY(!editor->result());
        QCOMPARE(editor->hasStroke(), brushed); // keeping on editing keeps the brushed work
    }

    // Bytes that cannot be decoded and bytes that never came share one general message, while a
    // reason given with the download is shown word for word.
    void withoutPreviewNothingCanBeBrushed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no image") << QByteArray("broken") << QString() << "预览加载失败，请关闭后重试。";
        QTest::newRow("nothing came") << QByteArray() << QString() << "预览加载失败，请关闭后重试。";
        QTest::newRow("the download's reason") << QByteArray() << "图片下载失败：HTTP 404"
                                               << "图片下载失败：HTTP 404";
    }
    void withoutPreviewNothingCanBeBrushed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        InpaintEditor editor(picture(bytes, failure));
        // The preview future finishes normally on failure too. The outcome is read from the
        // status, not from an exception.
        awaitTask(editor.previewReady());
        QCOMPARE(editor.previewStatus(), InpaintEditor::PreviewStatus::Failed);
        QCOMPARE(editor.previewFailure(), shown);
        // The surface does get its layout here, so the missing preview is the reason that no image
        // rectangle exists and that the press and the drag leave no stroke.
        editor.layoutSurface(600);
        editor.pressAt(10, 10);
        editor.dragTo(100, 100);
        QVERIFY(!editor.hasStroke());
        QVERIFY(!editor.imageRect());
    }

    // The probes sit on both sides of each expected edge, so a wrong radius shows up as well as a
    // wrong colour. The darkened white is 255 × 0.76 × 0.76, about 147, with 2 allowed for
    // rounding in the two blends.
    void selectionLayerPixels()
    {
        // A click: a solid disc of twice the radius; the rest darkened by both covers (0.76² of white).
        const QImage click = paintedSelection({{{100, 100}}}, 20, false);
        // QColor::rgb has full alpha, so this also shows that the shape is solid and lets nothing
        // through from the covers beneath it.
        QCOMPARE(click.pixel(100, 100), QColor(0x1D, 0x4E, 0xD8).rgb());
        QCOMPARE(click.pixel(100, 62), QColor(0x1D, 0x4E, 0xD8).rgb()); // 38 from the centre, inside 2r
        QVERIFY(std::abs(qRed(click.pixel(5, 5)) - 147) <= 2);
        // (100, 145) is 45 from the centre, just beyond the disc's radius of 40.
        QVERIFY(std::abs(qRed(click.pixel(100, 145)) - 147) <= 2);
        // While painting the shape is the brighter blue; a stroke covers its whole polyline.
        const QImage drag = paintedSelection({{{40, 40}, {160, 40}}}, 10, true);
        QCOMPARE(drag.pixel(100, 40), QColor(0x25, 0x63, 0xEB).rgb());
        // A stroke of several points reaches r = 10 to each side, so 8 below the line is still
        // inside, while y = 60, at 20, is outside. The doubled radius applies to single clicks.
        QCOMPARE(drag.pixel(100, 48), QColor(0x25, 0x63, 0xEB).rgb());
        QVERIFY(std::abs(qRed(drag.pixel(100, 60)) - 147) <= 2);
        // Two drags: both shown, the gap between the end of one and the start of the next left dark.
        const QImage drags = paintedSelection({{{20, 20}, {60, 20}}, {{140, 180}, {180, 180}}}, 10, false);
        QCOMPARE(drags.pixel(40, 20), QColor(0x1D, 0x4E, 0xD8).rgb());
        QCOMPARE(drags.pixel(160, 180), QColor(0x1D, 0x4E, 0xD8).rgb());
        // (100, 100) is the midpoint between the end of the first drag at (60, 20) and the start
        // of the second at (140, 180). A line joining them would run straight through it.
        QVERIFY(std::abs(qRed(drags.pixel(100, 100)) - 147) <= 2);
    }

    void brushOutlinePixels()
    {
        // Draws the cursor with a radius of 20 over an image that covers 50 to 150 in both
        // directions, leaving a white margin where drawing would show.
        const auto paint = [](std::optional<QPointF> at, bool painting) {
            QImage surface(200, 200, QImage::Format_ARGB32_Premultiplied);
            surface.fill(Qt::white);
            QPainter painter(&surface);
            BrushCursorPainter::paintCursor(painter, at, 20, painting, QRectF(50, 50, 100, 100));
            return surface;
        };
        // No position yet: the outline waits at the image's centre.
        const QImage idle = paint(std::nullopt, false);
        // A translucent blue over white takes more from red than from blue, so comparing the two
        // channels proves a tint without fixing its strength.
        QVERIFY(qRed(idle.pixel(100, 100)) < 255 && qBlue(idle.pixel(100, 100)) > qRed(idle.pixel(100, 100)));
        // Pixel 119 spans 19 to 20 from the centre, just inside the radius, where the outline is
        // much darker than the fill. The check at 25 below the centre shows that nothing is drawn
        // beyond it.
        QVERIFY(qRed(idle.pixel(119, 100)) < 150); // the outline at the radius
        QCOMPARE(idle.pixel(100, 125), qRgb(255, 255, 255));
        // The fill is denser while painting; outside the image nothing is drawn.
        QVERIFY(qRed(paint(QPointF(100, 100), true).pixel(100, 100)) < qRed(idle.pixel(100, 100)));
        // (20, 20) is the cursor's own centre, so an outline drawn there would certainly colour
        // the pixel that is read.
        QCOMPARE(paint(QPointF(20, 20), false).pixel(20, 20), qRgb(255, 255, 255));
    }

    // The source box is 280 × 180 in the schematic, and each side adds its ratio of the matching
    // dimension.
    void outpaintDialogState()
    {
        OutpaintConfig config;
        QCOMPARE(config.sideLabels(), (QStringList{"左侧 0%", "右侧 35%", "上方 0%", "下方 0%"}));
        // Starting with 35% on the right, the width is 280 × (1 + 0.35) = 378, and the height
        // stays at 180.
        QCOMPARE(config.schematicSize(), QSizeF(280 * 1.35, 180));
        config.setLeftRatio(0.2);
        config.setTopRatio(0.5);
        config.setBottomRatio(0.9); // the slider ends at 0.7
        QCOMPARE(config.sideLabels(), (QStringList{"左侧 20%", "右侧 35%", "上方 50%", "下方 70%"}));
        // 0.35 may arrive with a floating-point tail, so the percentage is rounded before it is
        // shown.
        QCOMPARE(OutpaintConfig::percentLabel(0.35000000000000003), QStringLiteral("35%"));
        // The width is 280 × (1 + 0.2 + 0.35) and the height 180 × (1 + 0.5 + 0.7), using the
        // bottom's clamped 0.7 and not the 0.9 that was set.
        QCOMPARE(config.schematicSize(), QSizeF(280 * 1.55, 180 * 2.2));
        // The source box is pushed in by the left and top parts: 0.2 × 280 = 56 and 0.5 × 180 =
        // 90. Its own size does not change.
        QCOMPARE(config.schematicSourceRect(), QRectF(56, 90, 280, 180));

        config.setPromptText(QStringLiteral("   "));
        config.submit();
        QVERIFY(!config.isClosed()); // a blank prompt keeps the dialog open
        config.setPromptText(QStringLiteral(" 向右扩展 "));
        config.submit();
        QVERIFY(config.isClosed());
        const OutpaintRequest request = *config.result();
        QCOMPARE(request.prompt, QStringLiteral("向右扩展"));
        // The request carries the bottom ratio as it was clamped, so the receiver never sees the
        // 0.9.
        QCOMPARE(
            (QList<double>{request.leftRatio, request.rightRatio, request.topRatio, request.bottomRatio}),
            (QList<double>{0.2, 0.35, 0.5, 0.7}));

        // The schematic's room is the largest canvas, so the dialog keeps its size while sliders move.
        config.setLeftRatio(0.7);
        // With each side at its limit of 0.7 the canvas is 2.4 times the source box: 672 × 432.
        config.setRightRatio(0.7);
        config.setTopRatio(0.7);
        config.setBottomRatio(0.7);
        QCOMPARE(config.schematicSize(), OutpaintConfig::largestSchematicSize());
        OutpaintSchematicPainter painter;
        // The painter is given a pointer to the config. The config is declared first, so it
        // outlives the painter.
        painter.setConfig(&config);
        const QSizeF room(painter.implicitWidth(), painter.implicitHeight());
        config.setLeftRatio(0);
        config.setTopRatio(0.1);
        // The implicit size stays put although the config's own schematic size has shrunk. If it
        // followed the sliders, the dialog would resize under the mouse.
        QCOMPARE(QSizeF(painter.implicitWidth(), painter.implicitHeight()), room);
        QCOMPARE(room, OutpaintConfig::largestSchematicSize());

        // A fresh object is needed, because the first one has already been submitted and holds a
        // result.
        OutpaintConfig cancelled;
        cancelled.cancel();
        QVERIFY(cancelled.isClosed() && !cancelled.result());
    }

    // The drawing is the starting state of the dialog: a canvas of 378 × 180 with the source in
    // its left 280, which leaves x 280 to 378 as the added part. The surface is larger than the
    // canvas, so drawing outside it would show up on the transparent ground.
    void schematicPixels()
    {
        QImage surface(400, 300, QImage::Format_ARGB32_Premultiplied);
        surface.fill(Qt::transparent);
        QPainter painter(&surface);
        OutpaintSchematicPainter::paintSchematic(painter, QSizeF(378, 180), QRectF(0, 0, 280, 180));
        // Painting is ended before the pixels are read, so that all drawing has reached the image.
        painter.end();
        QCOMPARE(surface.pixel(330, 90), QColor(0xE2, 0xE8, 0xF0).rgb()); // the added canvas
        QCOMPARE(surface.pixel(140, 20), qRgb(255, 255, 255));            // the source box
        // One pixel below the top edge falls on the border, while y = 20 is already the white
        // inside.
        QCOMPARE(surface.pixel(140, 1), QColor(0x25, 0x63, 0xEB).rgb());  // its blue border
        QCOMPARE(qAlpha(surface.pixel(390, 90)), 0);                      // beyond the canvas
    }
};

// Creates the application object that the images, painters and futures above run under, then calls
// the slots with their data rows.
QTEST_MAIN(InpaintEditorTest)
#include "tst_inpaint_editor.moc"
