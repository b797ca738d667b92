// Whether an inpaint answer kept the image outside the brushed region, and the composite that repairs it.
#include "EditImages.h"
#include "ImageFixtures.h"
#include "MaskRespect.h"

#include <QBuffer>
#include <QPainter>
#include <QtTest>

namespace {

/// A busy picture, so that any repainting shows.
QImage scene(QSize size, int seed)
{
    // Everything drawn follows from `seed` and the size, so the same arguments give the same
    // picture, and two seeds give a source and a fill that differ.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(seed % 360, 120, 200));
    QPainter painter(&image);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv((seed * 7 + i * 37) % 360, 200, 120 + (i * 11) % 120));
        // The remainder keeps each centre inside the picture. At 1024x768 the radii are 128 and
        // 96, so the ellipses overlap and some run over the border.
        painter.drawEllipse(QPoint((seed * 13 + i * 97) % size.width(), (seed * 5 + i * 61) % size.height()),
                            size.width() / 8, size.height() / 8);
    }
    return image;
}

/// What a service that honours the mask returns: `fill` exactly where the mask is transparent.
QImage repaintedThroughMask(const QImage &source, const QImage &mask, const QImage &fill)
{
    // Works on a copy: the first write detaches it from `source`, which the tests still compare
    // against.
    QImage result = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        for (int x = 0; x < result.width(); ++x) {
            // Only full transparency counts as erased. A half-transparent pixel at the edge of the
            // brush keeps the source.
            if (qAlpha(mask.pixel(x, y)) == 0)
                result.setPixel(x, y, fill.pixel(x, y));
        }
    }
    return result;
}

// A JPEG round trip drops the alpha channel and shifts colours slightly all over the picture, also
// where nothing was repainted. If the bytes cannot be decoded, the result is a null image.
QImage throughJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return QImage::fromData(bytes);
}

} // namespace

class MaskRespectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judgesWhatChangedOutsideTheBrush_data()
    {
        QTest::addColumn<QString>("answerKind");
        QTest::addColumn<bool>("changed");
        QTest::newRow("repainted exactly the mask") << "mask" << false;
        QTest::newRow("mask honoured, returned as a lossy JPEG") << "mask-jpeg" << false;
        QTest::newRow("mask honoured, returned at another size") << "mask-resized" << false;
        QTest::newRow("repainted everything") << "everything" << true;
        QTest::newRow("a second subject added outside the brush") << "added-subject" << true;
    }
    void judgesWhatChangedOutsideTheBrush()
    {
        QFETCH(QString, answerKind);
        QFETCH(bool, changed);
        const QSize size(1024, 768);
        const QImage source = scene(size, 3);
        const QImage fill = scene(size, 200);
        // The points are fractions of the size: the stroke runs from about (307, 307) to (614,
        // 384).
        const QImage mask =
            EditImages::renderInpaintMask({{QPointF(0.3, 0.4), QPointF(0.6, 0.5)}}, size, 0.05); // r = 51.2
        const QImage honoured = repaintedThroughMask(source, mask, fill);
        QImage answer;
        if (answerKind == "mask")
            answer = honoured;
        else if (answerKind == "mask-jpeg")
            answer = throughJpeg(honoured, 60);
        else if (answerKind == "mask-resized")
            answer = honoured.scaled(1536, 1152, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        else if (answerKind == "everything")
            answer = fill;
        else {
            // Painting detaches `answer`, so `honoured` stays as it was. The stroke ends near x =
            // 614 + 51 = 665, so the square from x = 700 lies wholly in the kept area. It covers
            // 48,400 of 786,432 pixels, about 6%.
            answer = honoured;
            QPainter painter(&answer);
            painter.fillRect(QRect(700, 80, 220, 220), Qt::black);
        }
        // The result is optional and must be checked before it is read below.
        const auto share = MaskRespect::changedShareOutsideMask(source, answer, mask);
        QVERIFY(share);
        qInfo("%s: %.4f of the kept pixels changed", qPrintable(answerKind), *share);
        QCOMPARE(*share > MaskRespect::kChangedShareThreshold, changed);
        // The same verdict has to come out when the answer and the mask arrive as encoded files.
        QCOMPARE(MaskRespect::answerChangedOutsideMask(source, encodePng(answer), encodePng(mask)), changed);
    }

    void cannotJudgeWithoutImagesOrKeptArea()
    {
        const QImage source = scene(QSize(64, 64), 1);
        QImage allErased(64, 64, QImage::Format_ARGB32);
        // With every pixel erased there is no kept area to take a share of, so even an unchanged
        // answer gets no share.
        allErased.fill(Qt::transparent);
        QVERIFY(!MaskRespect::changedShareOutsideMask(source, source, allErased));
        // An answer that cannot be judged is reported as not changed, rather than as a failure.
        QVERIFY(!MaskRespect::answerChangedOutsideMask(source, "broken", encodePng(allErased)));
    }

    void compositeKeepsTheSourceOutsideTheBrush()
    {
        const QSize size(400, 300);
        const QImage source = scene(size, 9);
        const QImage mask =
            EditImages::renderInpaintMask({{QPointF(0.5, 0.5)}}, size, 0.05); // disc radius 40
        // The answer came back at another size and changed everything.
        const QImage answer = scene(QSize(800, 600), 90);
        const QImage composite = MaskRespect::compositeThroughMask(source, answer, mask);
        QCOMPARE(composite.size(), size);
        // The expected pixels must be scaled and converted just as the composite does it, or the
        // exact comparison below would fail on rounding alone.
        const QImage scaledAnswer = answer.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                        .convertToFormat(QImage::Format_ARGB32);
        int wrong = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Pixels with an alpha between 0 and 255 are left unchecked, as they belong to
                // neither side.
                const int alpha = qAlpha(mask.pixel(x, y));
                if (alpha == 255 && composite.pixel(x, y) != source.pixel(x, y))
                    ++wrong;
                if (alpha == 0 && composite.pixel(x, y) != scaledAnswer.pixel(x, y))
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);
        // These two points show that the mask had both an erased and a kept area; without them a
        // mask lacking one would pass the loop unnoticed.
        QCOMPARE(composite.pixel(200, 150), scaledAnswer.pixel(200, 150));
        QCOMPARE(composite.pixel(10, 10), source.pixel(10, 10));
    }
};

QTEST_MAIN(MaskRespectTest)
#include "tst_mask_respect.moc"
