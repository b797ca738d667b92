// Pixel rules of the inpaint mask, the outpaint canvas and mask, the editor's preview and source loading.
#include "AsyncTestSupport.h"
#include "EditImages.h"
#include "Failure.h"
#include "HttpClient.h"
#include "ImageFixtures.h"
#include "ImageServiceProcess.h"
#include "PreviewThumbnail.h"

#include <QtTest>

#include <cmath>

namespace {

/// Colour type and bit depth from a PNG's header (6 and 8 for 8-bit RGBA).
std::pair<int, int> pngColourTypeAndDepth(const QByteArray &png)
{
    // A PNG starts with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of type, 4
    // of width and 4 of height. That puts the bit depth at offset 24 and the colour type at 25.
    // Reading the raw header shows what was written, which a decoded QImage could hide by
    // converting it.
    return {quint8(png.at(25)), quint8(png.at(24))};
}

// Keeps the encoded PNG and the decoded picture together, so both halves of the source describe
// the same pixels.
SourceImageInfo sourceOf(const QImage &image, const QString &name = QStringLiteral("source.png"))
{
    return SourceImageInfo{ChatImageAttachment(encodePng(image), name, QStringLiteral("image/png")), image};
}

// The QImage constructor leaves its pixels uninitialised, so the fill has to cover the whole
// image. ARGB32 keeps the colour's alpha, which the half-transparent outpaint source relies on.
QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot once per row of the
// function with the same name plus _data. The tests share no fields, so each one builds its own
// images and can run alone.
class EditImagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected radius is ratio × width, raised to at least 8 and then lowered to at most a
    // fifth of the width. The order of the two bounds matters on narrow sources: 0.02 × 30 = 0.6
    // is raised to 8, and then 30 / 5 = 6 wins.
    void brushRadiusFollowsTheImageWithinItsBounds_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("radius");
        QTest::newRow("as brushed") << 0.02 << 1024 << 20.48;
        QTest::newRow("raised to 8") << 0.001 << 1024 << 8.0;
        QTest::newRow("lowered to a fifth") << 0.5 << 1024 << 204.8;
        QTest::newRow("narrow source: a fifth wins over 8") << 0.02 << 30 << 6.0;
    }
    void brushRadiusFollowsTheImageWithinItsBounds()
    {
        QFETCH(double, ratio);
        QFETCH(int, width);
        QFETCH(double, radius);
        // QCOMPARE compares doubles with a small relative tolerance, so products such as 0.02 ×
        // 1024 need not match to the last bit.
        QCOMPARE(EditImages::inpaintBrushRadius(ratio, width), radius);

        // A horizontal stroke through the middle erases a band 2r high (the pen is 2r wide).
        const QImage mask = EditImages::renderInpaintMask({{QPointF(0.2, 0.5), QPointF(0.8, 0.5)}},
                                                          QSize(width, width), ratio);
        // The stroke spans 0.2 to 0.8 of the width, so the middle column lies between its ends and
        // the vertical distance alone decides whether a row is erased.
        const int column = width / 2;
        const double centre = width / 2.0;
        for (int y = 0; y < width; ++y) {
            // Pixel y covers y to y + 1, so its centre is at y + 0.5. Without the half pixel the
            // rows above and below the stroke would be judged unevenly.
            const double distance = std::abs(y + 0.5 - centre);
            const int alpha = qAlpha(mask.pixel(column, y));
            // Rows within one pixel of the edge are left unjudged, because smoothing may give them
            // a partial alpha. For width 30 and radius 6, rows 10 to 19 must be erased, rows up to
            // 7 and from 22 on must be kept, and 8, 9, 20 and 21 may be either.
            if (distance < radius - 1)
                QVERIFY2(alpha == 0, qPrintable(QStringLiteral("row %1 kept inside the brush").arg(y)));
            else if (distance > radius + 1)
                QVERIFY2(alpha == 255, qPrintable(QStringLiteral("row %1 erased outside the brush").arg(y)));
        }
    }

    // A lone point has no line to follow, so it is drawn as a disc reaching 2r, whereas a stroke
    // of several points reaches r to each side. The mask goes through the full build here, so its
    // name, type and PNG format are checked along with its pixels.
    void singlePointErasesADiscOfTwiceTheRadius()
    {
        // r = 50 on a 1000 × 1000 source: the disc has radius 100 around (500, 500).
        const ChatImageAttachment mask = awaitTask(EditImages::buildInpaintMask(
            {{QPointF(0.5, 0.5)}}, sourceOf(solid(QSize(1000, 1000), Qt::red)), 0.05));
        QCOMPARE(mask.name(), QStringLiteral("inpaint_mask.png"));
        QCOMPARE(mask.mimeType(), QStringLiteral("image/png"));
        QCOMPARE(pngColourTypeAndDepth(mask.bytes()), std::make_pair(6, 8));
        const QImage image = QImage::fromData(mask.bytes()).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(1000, 1000));
        // Mismatches are counted and compared once at the end, which avoids a test macro call for
        // each of the million pixels.
        int wrong = 0;
        for (int y = 0; y < 1000; ++y) {
            for (int x = 0; x < 1000; ++x) {
                const double distance = std::hypot(x + 0.5 - 500, y + 0.5 - 500);
                const int alpha = qAlpha(image.pixel(x, y));
                // The ring between 99 and 101 pixels from the centre is the smoothed edge and is
                // not judged.
                if ((distance < 99 && alpha != 0) || (distance > 101 && alpha != 255))
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);
    }

    // Strokes are given as fractions of the image, the probe points as pixels of the 1000 × 1000
    // mask. (215, 100) lies past the first drag's end at x = 200 but within the 20 pixels of its
    // round cap. (300, 233) and (700, 767) lie on the straight line from (200, 100) to (800, 900),
    // so joining the two drags would erase them.
    void eachStrokeRunsThroughItsPointsInOrder_data()
    {
        QTest::addColumn<BrushStrokes>("strokes");
        QTest::addColumn<QList<QPoint>>("erased");
        QTest::addColumn<QList<QPoint>>("kept");
        // Two drags: each is brushed, the gap from the end of one to the start of the next is not.
        QTest::newRow("two drags apart")
            << BrushStrokes{{{0.1, 0.1}, {0.2, 0.1}}, {{0.8, 0.9}, {0.9, 0.9}}}
            << QList<QPoint>{{150, 100}, {100, 100}, {215, 100}, {850, 900}, {785, 900}}
            << QList<QPoint>{{500, 500}, {300, 233}, {700, 767}, {100, 900}, {900, 100}};
        // (300, 665) is 35 pixels from the click, inside the doubled radius of 40 but outside the
        // plain 20. (450, 450) is halfway between the click and the start of the drag, so it shows
        // that the two are not connected.
        QTest::newRow("a click and a drag: a disc and a band")
            << BrushStrokes{{{0.3, 0.7}}, {{0.6, 0.2}, {0.9, 0.2}}}
            << QList<QPoint>{{300, 700}, {300, 665}, {750, 200}} << QList<QPoint>{{450, 450}, {300, 600}};
        // The crossing at (500, 500) is covered twice. A fill rule or blend that toggles on
        // overlap would bring it back to opaque.
        QTest::newRow("drags that cross stay brushed where they overlap")
            << BrushStrokes{{{0.2, 0.5}, {0.8, 0.5}}, {{0.5, 0.2}, {0.5, 0.8}}}
            << QList<QPoint>{{500, 500}, {300, 500}, {500, 300}} << QList<QPoint>{{300, 300}, {700, 700}};
        // (500, 500) lies on the diagonal between the stroke's first and last points, so it would
        // be erased if the path were closed or the middle point skipped.
        QTest::newRow("corner is round, not cut")
            << BrushStrokes{{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}}} << QList<QPoint>{{800, 200}, {800, 500}}
            << QList<QPoint>{{200, 800}, {500, 500}};
        // With no strokes the mask is still a full-size image, opaque from corner to corner.
        QTest::newRow("no strokes keep everything")
            << BrushStrokes{} << QList<QPoint>{} << QList<QPoint>{{0, 0}, {500, 500}, {999, 999}};
    }
    void eachStrokeRunsThroughItsPointsInOrder()
    {
        QFETCH(BrushStrokes, strokes);
        QFETCH(QList<QPoint>, erased);
        QFETCH(QList<QPoint>, kept);
        // 0.02 × 1000 = 20 lies between the bounds of 8 and 200, so neither one changes the radius
        // that the probe points were chosen for.
        const QImage mask = EditImages::renderInpaintMask(strokes, QSize(1000, 1000), 0.02); // r = 20
        for (const QPoint &point : erased)
            QVERIFY2(qAlpha(mask.pixel(point)) == 0,
                     qPrintable(QStringLiteral("(%1, %2) kept").arg(point.x()).arg(point.y())));
        for (const QPoint &point : kept)
            QVERIFY2(qAlpha(mask.pixel(point)) == 255,
                     qPrintable(QStringLiteral("(%1, %2) erased").arg(point.x()).arg(point.y())));
    }

    // The extension is ratio × side rounded to whole pixels, then held between 64 and 1536: 0.35 ×
    // 1024 = 358.4 gives 358, and 0.05 × 1024 = 51.2 is raised to 64. A ratio of zero or less
    // skips the minimum, otherwise an untouched side would still grow by 64 pixels.
    void outpaintExtensionRoundsAndClamps_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("pixels");
        QTest::newRow("0.35 of 1024") << 0.35 << 1024 << 358;
        QTest::newRow("51 raised to 64") << 0.05 << 1024 << 64;
        QTest::newRow("2688 lowered to 1536") << 0.7 << 3840 << 1536;
        // 0.5 × 259 = 129.5 is exactly representable, so this row tests the rounding rule and not
        // a floating-point error.
        QTest::newRow("half rounds away from zero") << 0.5 << 259 << 130;
        QTest::newRow("zero adds nothing") << 0.0 << 1024 << 0;
        QTest::newRow("negative adds nothing") << -0.2 << 1024 << 0;
    }
    void outpaintExtensionRoundsAndClamps()
    {
        QFETCH(double, ratio);
        QFETCH(int, side);
        QFETCH(int, pixels);
        QCOMPARE(EditImages::outpaintExtension(ratio, side), pixels);
    }

    // Left and right are measured against the source's width, top and bottom against its height,
    // and each side is bounded on its own.
    void outpaintCanvasAndMaskFrameTheSource_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QList<double>>("ratios"); // left, right, top, bottom
        QTest::addColumn<QRect>("placed");         // where the source lies on the canvas
        QTest::addColumn<QSize>("canvas");
        QTest::newRow("right 0.35") << QSize(1024, 1024) << QList<double>{0, 0.35, 0, 0}
                                    << QRect(0, 0, 1024, 1024) << QSize(1382, 1024);
        // The left side is 0.7 × 3840 = 2688, lowered to 1536, and the right side is 0.05 × 3840 =
        // 192. The top is 0.5 × 40 = 20 and the bottom 0.7 × 40 = 28, both raised to 64. The
        // source therefore starts at (1536, 64) on a canvas of 5568 × 168.
        QTest::newRow("all sides, minimum and maximum")
            << QSize(3840, 40) << QList<double>{0.7, 0.05, 0.5, 0.7} << QRect(1536, 64, 3840, 40)
            << QSize(1536 + 3840 + 192, 64 + 40 + 64);
        // With no side extended the canvas is the size of the source, and the mask is opaque
        // throughout.
        QTest::newRow("all zero") << QSize(300, 200) << QList<double>{0, 0, 0, 0} << QRect(0, 0, 300, 200)
                                  << QSize(300, 200);
    }
    void outpaintCanvasAndMaskFrameTheSource()
    {
        QFETCH(QSize, source);
        QFETCH(QList<double>, ratios);
        QFETCH(QRect, placed);
        QFETCH(QSize, canvas);
        // Half-transparent red: the canvas shows it flattened onto white.
        const PreparedEditImages prepared = awaitTask(EditImages::prepareOutpaintImages(
            sourceOf(solid(source, QColor(255, 0, 0, 128))), ratios[0], ratios[1], ratios[2], ratios[3]));
        QCOMPARE(prepared.sourceCanvas.name(), QStringLiteral("outpaint_source.png"));
        QCOMPARE(prepared.maskImage.name(), QStringLiteral("outpaint_mask.png"));
        QCOMPARE(prepared.sourceCanvas.mimeType(), QStringLiteral("image/png"));
        QCOMPARE(prepared.maskImage.mimeType(), QStringLiteral("image/png"));
        QCOMPARE(pngColourTypeAndDepth(prepared.sourceCanvas.bytes()), std::make_pair(6, 8));
        QCOMPARE(pngColourTypeAndDepth(prepared.maskImage.bytes()), std::make_pair(6, 8));
        // Both pictures are converted to ARGB32 because the loop below reads their rows as QRgb
        // values, which needs 32 unpremultiplied bits per pixel whatever format the decoder chose.
        const QImage picture =
            QImage::fromData(prepared.sourceCanvas.bytes()).convertToFormat(QImage::Format_ARGB32);
        const QImage mask =
            QImage::fromData(prepared.maskImage.bytes()).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(picture.size(), canvas);
        QCOMPARE(mask.size(), canvas);
        const QRgb white = qRgba(255, 255, 255, 255);
        int wrongCanvas = 0;
        int wrongMask = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            const auto *c = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            const auto *m = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            for (int x = 0; x < canvas.width(); ++x) {
                // QRect::contains takes whole pixels and stops at left + width - 1, so the border
                // of the source is checked exactly, with no tolerance band.
                const bool inside = placed.contains(x, y);
                // Red at alpha 128 over white leaves 255 × (1 - 128 / 255) = 127 in green and
                // blue, while red stays at 255.
                const QRgb flattened = qRgba(255, 127, 127, 255);
                // Inside the source, green may differ by 1 because blending can round either way.
                // The added area has to be exactly opaque white.
                if (inside ? (std::abs(qGreen(c[x]) - qGreen(flattened)) > 1 || qRed(c[x]) != 255 ||
                              qAlpha(c[x]) != 255)
                           : c[x] != white)
                    ++wrongCanvas;
                // In the mask the source area is opaque white, which marks it as kept, and the
                // added area is fully transparent. Only alpha is compared there, since the colour
                // under a transparent pixel is not visible.
                if (inside ? m[x] != white : qAlpha(m[x]) != 0)
                    ++wrongMask;
            }
        }
        QCOMPARE(wrongCanvas, 0);
        QCOMPARE(wrongMask, 0);
    }

    // Width alone decides the scaling: 4000 is reduced to 960, a factor of 0.24, which takes the
    // height from 3000 to 720. A height of 4000 does not trigger it.
    void previewShrinksOnlyWideImages_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("preview");
        QTest::newRow("4000 x 3000") << QSize(4000, 3000) << QSize(960, 720);
        QTest::newRow("tall and narrow keeps its height") << QSize(600, 4000) << QSize(600, 4000);
        QTest::newRow("exactly 960") << QSize(960, 540) << QSize(960, 540);
    }
    void previewShrinksOnlyWideImages()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, preview);
        QImage image(source, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        const auto data = buildPreviewThumbnailBytes({encodePng(image)});
        // The result is empty when the bytes cannot be decoded, so it is checked before the lines
        // below dereference it.
        QVERIFY(data);
        QCOMPARE(QSize(data->width, data->height), preview);
        const QImage decoded = QImage::fromData(data->jpeg, "JPEG");
        QCOMPARE(decoded.size(), preview);
        // JPEG is lossy, so the flat blue of 200 may come back a few steps off.
        QVERIFY(std::abs(qBlue(decoded.pixel(decoded.width() / 2, decoded.height() / 2)) - 200) < 8);
    }

    // JPEG has no alpha channel, and Qt::transparent is black with zero alpha. Dropping the alpha
    // without first painting onto white would turn the preview black.
    void previewOfTransparentImageIsOnWhite()
    {
        const auto data = buildPreviewThumbnailBytes({solidPng(QSize(40, 40), Qt::transparent)});
        QVERIFY(data);
        QVERIFY(qRed(QImage::fromData(data->jpeg).pixel(20, 20)) > 245);
    }

    // Two kinds of failure are kept apart. An asset with no content gives an empty result from
    // both functions, while unreadable bytes give an empty preview but make loadGeneratedImageInfo
    // throw a message meant for the user.
    void previewAndSourceFailures()
    {
        QVERIFY(!buildPreviewThumbnailBytes({QByteArray("not an image")}));
        HttpClient http;
        QVERIFY(!awaitTask(preparePreviewBytes(GeneratedImageAsset(), http)));
        QVERIFY(!awaitTask(EditImages::loadGeneratedImageInfo(GeneratedImageAsset())));
        const auto garbage = GeneratedImageAsset::fromBytes("not an image", "a.png", "image/png");
        QVERIFY(!awaitTask(preparePreviewBytes(garbage, http)));
        // Turns the exception into text so that the exact message can be compared. A source that
        // is wrongly accepted returns a marker, which fails the comparison instead of passing
        // unnoticed. std::current_exception has to be called inside the handler, as it is null
        // outside one.
        const auto failureOf = [&](const GeneratedImageAsset &asset) {
            try {
                awaitTask(EditImages::loadGeneratedImageInfo(asset));
            } catch (...) {
                return failureText(std::current_exception());
            }
            return QStringLiteral("<accepted>");
        };
        // In the app's words, never the image reader's.
        QCOMPARE(failureOf(garbage), QStringLiteral("Exception: 原图无法读取（不是图片数据，或已损坏）。"));
        const auto bomb =
            GeneratedImageAsset::fromBytes(pngAnnouncing(QSize(50000, 50000)), "b.png", "image/png");
        // 50000 × 50000 is 2.5 billion pixels, far beyond the limit of 64 million, and would take
        // about 10 GB at 4 bytes per pixel. The refusal names the size, so the dimensions have to
        // be known without holding the decoded picture.
        QCOMPARE(failureOf(bomb),
                 QStringLiteral(
                     "Exception: 原图过大（单张最多 64 MB、6400 万像素），无法编辑：50000×50000 像素。"));
    }

    void sourceIsLoadedFromItsBytes()
    {
        ImageServiceProcess service;
        HttpClient http;
        const QByteArray png = solidPng(QSize(64, 48), Qt::green);
        const auto fromBytes = awaitTask(
            EditImages::loadGeneratedImageInfo(GeneratedImageAsset::fromBytes(png, "g.png", "image/png")));
        QVERIFY(fromBytes);
        // The attachment equals one made from the original bytes, so the source is passed on as it
        // came and is not encoded again.
        QCOMPARE(fromBytes->attachment, ChatImageAttachment(png, "g.png", "image/png"));
        QCOMPARE(QSize(fromBytes->width(), fromBytes->height()), QSize(64, 48));

        // An address is the caller's to fetch (the workspace reads it through its image cache).
        const auto missing =
            GeneratedImageAsset::fromUrl(service.origin() + "/files/missing.png", "m.png", "image/png");
        // Both calls answer with an empty result and do not throw: an exception leaving awaitTask
        // would fail this test.
        QVERIFY(!awaitTask(EditImages::loadGeneratedImageInfo(missing)));
        QVERIFY(!awaitTask(preparePreviewBytes(missing, http)));
    }
};

// Generates a main that creates the Qt application object before running the slots. The class is
// declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(EditImagesTest)
#include "tst_edit_images.moc"
