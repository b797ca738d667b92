// Edit preparation of a 4K source: preview, inpaint mask, outpaint canvas, the mask-respect check and the
// composite, each with the longest stall of the UI thread while it runs. Floors come first: pool threads that
// only spin, or only fill freshly allocated pictures the size of the outpaint canvas, cost the UI thread this
// much on this machine with no work of its own (memory traffic and fresh pages slow the whole machine, the UI
// thread's wakeups included), the floor for the steps that run on as many threads.
#include "BackgroundTask.h"
#include "BenchSupport.h"
#include "EditImages.h"
#include "HttpClient.h"
#include "ImageFixtures.h"
#include "MaskRespect.h"
#include "PreviewThumbnail.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <vector>

/// Keeps `threads` pool threads repeating `step` for `ms` milliseconds and waits for them.
template <typename Step> static void occupyPool(int threads, int ms, Step step)
{
    std::vector<QCoro::Task<int>> workers;
    for (int i = 0; i < threads; ++i)
        workers.push_back(runInBackground([ms, step] {
            QElapsedTimer clock;
            clock.start();
            int steps = 0;
            for (; clock.elapsed() < ms; ++steps)
                step();
            return steps;
        }));
    for (auto &worker : workers)
        awaitTask(std::move(worker));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const auto load = requestedLoad();
    QImage picture(3840, 2160, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 3840, 2160);
        gradient.setColorAt(0, QColor(30, 80, 160));
        gradient.setColorAt(1, QColor(240, 180, 90));
        painter.fillRect(picture.rect(), gradient);
        for (int i = 0; i < 400; ++i)
            painter.fillRect(QRect((i * 97) % 3800, (i * 53) % 2100, 40, 40),
                             QColor::fromHsv(i % 360, 200, 200));
    }
    const QByteArray png = encodePng(picture);
    std::printf("source: 3840 x 2160 PNG, %.1f MB\n", png.size() / 1e6);
    const auto asset = GeneratedImageAsset::fromBytes(png, "4k.png", "image/png");
    HttpClient http;
    QList<QPointF> stroke;
    for (int i = 0; i < 400; ++i)
        stroke.append(QPointF(0.2 + i * 0.0015, 0.5 + 0.2 * std::sin(i / 30.0)));

    measure("floor: one pool thread spinning 2 s", [] { occupyPool(1, 2000, [] {}); });
    measure("floor: two pool threads spinning 2 s", [] { occupyPool(2, 2000, [] {}); });
    const QSize canvas =
        EditImages::placeOutpaint(picture.size(), OutpaintRequest{{}, 0.35, 0.35, 0.35, 0.35}).canvas;
    measure("floor: two threads filling fresh canvases 2 s", [canvas] {
        occupyPool(2, 2000, [canvas] { QImage(canvas, QImage::Format_ARGB32).fill(Qt::white); });
    });
    std::optional<SourceImageInfo> source;
    measure("load and decode the source",
            [&] { source = awaitTask(EditImages::loadGeneratedImageInfo(asset)); });
    measure("editor preview (decode, shrink to 960, JPEG)",
            [&] { awaitTask(preparePreviewBytes(asset, http)); });
    ChatImageAttachment mask;
    measure("inpaint mask, 400-point stroke",
            [&] { mask = awaitTask(EditImages::buildInpaintMask({stroke}, *source, 0.03)); });
    measure("outpaint canvas and mask, all sides 0.35",
            [&] { awaitTask(EditImages::prepareOutpaintImages(*source, 0.35, 0.35, 0.35, 0.35)); });
    const QByteArray answer = encodePng(picture.scaled(1536, 1024));
    measure("mask-respect check of a 1536 x 1024 answer", [&] {
        awaitTask(runInBackground(
            [&] { return MaskRespect::answerChangedOutsideMask(source->image, answer, mask.bytes()); }));
    });
    measure("composite through the mask, encoded", [&] {
        awaitTask(runInBackground([&] {
            return EditImages::encodePng(MaskRespect::compositeThroughMask(
                source->image, QImage::fromData(answer), QImage::fromData(mask.bytes())));
        }));
    });
    return 0;
}
