// Resident memory of the whole application while answers of 4K PNGs pile up and sessions are switched, and
// while answers carry many tiny images, against the same program just started on an empty store; and how
// long a switch takes until the session's pictures show. Answers come from the local image service through
// the send flow, as a user gets them. Run offscreen or under a display; prints figures, asserts nothing.
#include "AppRoot.h"
#include "AppSetup.h"
#include "BenchSupport.h"
#include "ChatWorkspace.h"
#include "ImageFixtures.h"
#include "ImageServiceProcess.h"
#include "SendController.h"
#include "SessionActions.h"
#include "SessionList.h"
#include "Timeline.h"
#include "WorkspaceScreen.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

double residentMegabytes()
{
    return statusMegabytes("VmRSS");
}

/// A 3840 × 2160 PNG as an image model returns it: a gradient with grain, about 25 MB.
QByteArray png4K()
{
    QImage picture(3840, 2160, QImage::Format_RGB32);
    QRandomGenerator grain(7);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int noise = int(grain.bounded(24));
            line[x] = qRgb((x / 16 + noise) % 256, (y / 9 + noise) % 256, (x + y) / 24 % 256 + noise / 3);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

QJsonObject answerWith(const QByteArray &png, int count)
{
    QJsonArray data;
    const QString base64 = QString::fromLatin1(png.toBase64());
    for (int i = 0; i < count; ++i)
        data.append(QJsonObject{{"b64_json", base64}});
    return {{"answer", QJsonObject{{"created", 1}, {"data", data}}}};
}

void collectTiles(QQuickItem *item, QList<QQuickItem *> &tiles)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == QLatin1String("generatedImageTile"))
            tiles.append(child);
        collectTiles(child, tiles);
    }
}

/// Every picture tile the timeline has built shows its picture (a tile is 220 high once it is ready).
bool tilesShown(QQuickWindow *window)
{
    QList<QQuickItem *> tiles;
    collectTiles(window->contentItem(), tiles);
    return !tiles.isEmpty() && std::all_of(tiles.cbegin(), tiles.cend(), [](QQuickItem *tile) {
        return !tile->isVisible() || tile->property("implicitHeight").toInt() == 220;
    });
}

/// Lets the window draw what it has until `ms` passed, so that the figures include what the views hold.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    ImageServiceProcess service;
    const QByteArray big = png4K();
    const QByteArray tiny = solidPng(QSize(2, 2), Qt::red);

    auto settings = std::make_unique<FixedSettings>();
    settings->set(QStringLiteral("OPENAI_BASE_URL"), service.origin());
    settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("bench-key"));
    AppRoot root({home.filePath(QStringLiteral("qmv_chat_local.db")), std::move(settings)});
    if (!root.load() || !QTest::qWaitForWindowExposed(root.window()))
        return 1;
    QQuickWindow *window = root.window();
    ChatWorkspace &workspace = *root.screen().workspace();
    waitUntil([&] { return !workspace.isInitializing(); }, 60000);
    settle(2000);
    const double baseline = residentMegabytes();
    std::printf("baseline: the application just started on an empty store: %.0f MB resident (anonymous %.0f "
                "MB, file %.0f MB; %s)\n",
                baseline, statusMegabytes("RssAnon"), statusMegabytes("RssFile"), qPrintable(machineLoad()));

    const auto send = [&](const QString &prompt) {
        workspace.draft()->setText(prompt);
        workspace.sending()->handleSend();
        waitUntil([&] { return workspace.lock()->isSending(); }, 5000);
        waitUntil([&] { return !workspace.lock()->isSending(); }, 120000);
        waitUntil([&] { return tilesShown(window); }, 60000);
        settle(300);
    };
    double peak = baseline;
    const auto note = [&](const char *label) {
        const double now = residentMegabytes();
        peak = std::max(peak, now);
        // The store reads images through a memory map: what it read counts as resident file pages, which
        // the system takes back when it needs them.
        std::printf("%-58s %6.0f MB  (+%5.0f MB, %.2fx the baseline; anonymous %.0f MB, file %.0f MB)\n",
                    label, now, now - baseline, now / baseline, statusMegabytes("RssAnon"),
                    statusMegabytes("RssFile"));
        std::fflush(stdout);
    };

    std::printf("4K answers: %.1f MB PNG each\n", big.size() / 1e6);
    service.setBehaviour(answerWith(big, 1));
    const qint64 bigSession = workspace.sessionList()->activeSession()->id;
    for (int i = 1; i <= 18; ++i) {
        send(QStringLiteral("4K 海边日落 %1").arg(i));
        if (i == 1 || i % 6 == 0)
            note(qPrintable(QStringLiteral("after %1 answers of a 4K PNG").arg(i)));
    }

    workspace.sessionActions()->createSession();
    waitUntil([&] { return workspace.sessionList()->activeSession()->id != bigSession; });
    const qint64 emptySession = workspace.sessionList()->activeSession()->id;
    settle(500);
    note("after switching to a new, empty session");
    QList<double> switchTimes;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        workspace.sessionActions()->openSession(bigSession);
        waitUntil([&] {
            return workspace.sessionList()->activeSession()->id == bigSession &&
                   workspace.timeline()->messages().size() == 36 && tilesShown(window);
        });
        switchTimes << double(clock.elapsed());
        settle(300);
        note("after switching back to the session of 4K answers");
        workspace.sessionActions()->openSession(emptySession);
        waitUntil([&] { return workspace.sessionList()->activeSession()->id == emptySession; });
        settle(300);
        note("after switching to the empty session");
    }
    printSpread("switch to the 4K session until its pictures show (ms)", switchTimes, " ms");

    std::printf("tiny answers: 2 x 2 px PNG, %lld bytes each\n", static_cast<long long>(tiny.size()));
    const double beforeTiny = residentMegabytes();
    service.setBehaviour(answerWith(tiny, 200));
    send(QStringLiteral("200 张小图"));
    const double afterTiny = residentMegabytes();
    note("after an answer of 200 tiny images");
    std::printf("tiny images kept from that answer: %lld; growth %.1f MB\n",
                static_cast<long long>(workspace.timeline()->messages().back().generatedImages().size()),
                afterTiny - beforeTiny);
    std::printf("peak: %.0f MB (+%.0f MB over the baseline; goal at most +300 MB)\n", peak, peak - baseline);
    return 0;
}
