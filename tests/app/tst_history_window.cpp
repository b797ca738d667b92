// The history sheet in the real window: 60 stored images, opened from the workspace, paged with "继续加载".
// Leaves a screenshot in the test artifacts folder.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "LocalStorageService.h"
#include "SettledScene.h"
#include "TestDisplay.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// The path is fixed at build time. The test deletes this folder with everything in it on each run,
// so it must hold nothing but test data.
QString dataRoot()
{
    return QStringLiteral(HISTORY_DATA_DIR);
}

// Depth-first search that returns the first visible match in child order, or null. The root itself
// is not tested. Callers repeat the search inside waitUntil because items appear over time.
QQuickItem *visibleItem(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = visibleItem(child, name))
            return found;
    }
    return nullptr;
}

/// Of the visible items named `name`, the one lowest in the window.
QQuickItem *lowestVisibleItem(QQuickItem *root, const QString &name)
{
    QQuickItem *lowest = nullptr;
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            // Skips the whole subtree, as children of a hidden item are not shown either.
            if (!child->isVisible())
                continue;
            // Compares scene positions because the candidates have different parents. On a tie the
            // first one found stays.
            if (child->objectName() == name &&
                (!lowest || child->mapToScene({0, 0}).y() > lowest->mapToScene({0, 0}).y()))
                lowest = child;
            visit(child);
        }
    };
    visit(root);
    return lowest;
}

// Draws a distinct picture per index. The hue moves by 37 degrees each step, and 37 shares no
// factor with 360, so the 60 top colours have different hues. The circle's centre stays between x
// 200 and 579, which keeps its radius of 90 inside the 768 pixel width.
QByteArray pictureBytes(int i)
{
    QImage image(768, 512, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 512);
    sky.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 235));
    sky.setColorAt(1, QColor::fromHsv((i * 37 + 60) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((i * 37 + 180) % 360, 120, 250, 200));
    painter.drawEllipse(QPointF(200 + (i * 53) % 380, 180), 90, 90);
    painter.setBrush(QColor(10, 20, 40, 170));
    painter.drawRect(0, 400, 768, 112);
    // Ends painting before the image is read for encoding.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fills the database with 60 prompt and answer pairs spread over four sessions, 15 pairs each. The
// local store is destroyed on return, before the application opens the same file.
void seedHistory(const QString &databasePath)
{
    LocalStorageService store(databasePath);
    awaitFuture(store.initialize());
    awaitFuture(store.writeAppState("privacy_acknowledged_v1", "true")); // the notice is not what is shown
    const QStringList titles{"海边灯塔系列", "城市夜景", "产品海报", "角色设定"};
    // Five prompts against four sessions, so the pairings shift from round to round. The fourth is
    // empty, which gives 12 of the 60 answers no prompt text.
    const QStringList prompts{"黄昏时分海边的白色灯塔，电影感光线，超细节",
                              "雨夜霓虹街道，赛博朋克风格，倒影", "极简风格的香水海报，柔和渐变背景", "",
                              "少女骑士角色立绘，银色盔甲，幻想风格"};
    QList<ChatSessionInfo> sessions;
    for (const QString &title : titles) {
        sessions << awaitFuture(store.createSession());
        awaitFuture(store.renameSession(sessions.last().id, title));
    }
    // Sizes, qualities and usages are parallel lists read with the same i % 4. For i = 1 that is
    // "1536x1024", "medium" and 1600 total tokens, so a change to one list needs the others
    // changed too.
    const QStringList sizes{"1024x1024", "1536x1024", "1024x1536", "auto"};
    const QStringList qualities{"high", "medium", "low", "auto"};
    // The answers' usage as the image API reports it for these sizes and qualities ("auto" became medium).
    const QList<std::optional<ImageUsage>> usages{
        ImageUsage::fromJson(R"({"total_tokens":4196,"input_tokens":36,"output_tokens":4160,)"
                             R"("input_tokens_details":{"text_tokens":36,"image_tokens":0}})",
                             "gpt-image-1"),
        ImageUsage::fromJson(R"({"total_tokens":1600,"input_tokens":32,"output_tokens":1568,)"
                             R"("input_tokens_details":{"text_tokens":32,"image_tokens":0}})",
                             "gpt-image-1"),
        ImageUsage::fromJson(R"({"total_tokens":436,"input_tokens":28,"output_tokens":408,)"
                             R"("input_tokens_details":{"text_tokens":28,"image_tokens":0}})",
                             "gpt-image-1-mini"),
        ImageUsage::fromJson(R"({"total_tokens":1090,"input_tokens":34,"output_tokens":1056,)"
                             R"("input_tokens_details":{"text_tokens":34,"image_tokens":0}})",
                             "gpt-image-1")};
    for (int i = 0; i < 60; ++i) {
        // Pairs are ten minutes apart: i = 59 adds 35400 seconds and lands at 18:50 on the same
        // day.
        const QDateTime when = QDateTime(QDate(2025, 3, 7), QTime(9, 0)).addSecs(i * 600);
        // Stored as a send stores them: the prompt, then the answer that carries it.
        const QString prompt = prompts[i % prompts.size()];
        awaitFuture(store.saveMessage(
            ChatMessage(
                {.text = prompt, .role = Role::user, .createdAt = Timestamp(when.date(), when.time())}),
            sessions[i % sessions.size()].id));
        // Twenty seconds after its prompt and well before the next one, so sorting by time keeps
        // each pair together.
        const QDateTime answered = when.addSecs(20);
        awaitFuture(store.saveMessage(
            ChatMessage({.text = QStringLiteral("已完成图片生成，共 1 张。"),
                         .role = Role::bot,
                         .createdAt = Timestamp(answered.date(), answered.time()),
                         .generatedImages = {GeneratedImageAsset::fromBytes(pictureBytes(i), "image.png",
                                                                            "image/png")},
                         .generationOptions = ImageGenerationOptions(sizes[i % 4], qualities[i % 4]),
                         .usage = usages[i % 4],
                         .prompt = prompt}),
            sessions[i % sessions.size()].id));
    }
}

} // namespace

// Holds the application root as a member, so it outlives a check that returns early from the test.
class TestHistoryWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppRoot> m_root;

private slots:
    // One continuous run: the steps depend on each other, from the seeded timeline to the opened
    // sheet, its second page and its closing.
    void sheetWithSixtyImages()
    {
        // Messages left from an earlier run would change the counts checked below.
        QDir(dataRoot()).removeRecursively();
        QDir().mkpath(QDir(dataRoot()).filePath("data/Velora"));
        const QString databasePath = QDir(dataRoot()).filePath("data/Velora/qmv_chat_local.db");
        seedHistory(databasePath);

        auto settings = std::make_unique<FixedSettings>();
        // The test starts no generation, and a loopback address keeps any stray request on this
        // machine.
        settings->set(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("unused"));
        m_root = std::make_unique<AppRoot>(AppRoot::Options{databasePath, std::move(settings)});
        QVERIFY(m_root->load());
        QQuickWindow *window = m_root->window();
        // A fixed size keeps the layout and the screenshots comparable between runs.
        window->resize(1400, 900);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WorkspaceScreen *screen = &m_root->screen();
        // Start-up is asynchronous, so the workspace and then its history list are awaited before
        // any item is looked up.
        QVERIFY(waitUntil([&] { return !screen->workspace()->isInitializing(); }));
        QVERIFY(waitUntil([&] { return !screen->workspace()->historyList()->entries().isEmpty(); }));

        // Answers that reported their usage show it on a quiet line under the answer.
        QVERIFY(waitUntil([&] { return visibleItem(window->contentItem(), "introScene") == nullptr; }));
        QVERIFY(waitUntil([&] { return visibleItem(window->contentItem(), "usageLine") != nullptr; }));
        // The timeline settles at its end and the tiles' images fade in.
        QStringList moving = waitForRest(*window, [&] {
            // The view may not exist yet, so null counts as not ready.
            QQuickItem *view = visibleItem(window->contentItem(), "timeline");
            return view && view->property("atYEnd").toBool();
        });
        // waitForRest returns descriptions of what still moves; an empty list means that the
        // picture can be grabbed.
        QVERIFY2(moving.isEmpty(), qPrintable(moving.join(u'\n')));
        QQuickItem *usageLine = nullptr; // the newest answer's, at the bottom of the timeline
        QVERIFY(
            waitUntil([&] { return (usageLine = lowestVisibleItem(window->contentItem(), "usageLine")); }));
        const QString line = usageLine->property("text").toString();
        // Checks the wording around the figures and leaves the token count and price open.
        QVERIFY2(line.startsWith(QStringLiteral("输入 ")) && line.contains(QStringLiteral(" tokens · 约 $")),
                 qPrintable(line));
        QQuickItem *row = usageLine;
        // Climbs from the usage line to its enclosing message row. The loop ends with null if
        // there is none, which the next check catches.
        while (row && row->objectName() != QLatin1String("messageRow"))
            row = row->parentItem();
        QVERIFY(row);
        // Scene rectangle of the row, rounded outwards and widened by 16 on each side so the crop
        // shows some surroundings.
        const QRect bubble =
            row->mapRectToScene(row->boundingRect()).toAlignedRect().adjusted(-16, -16, 16, 16);
        const QString artifacts = QStringLiteral(HISTORY_ARTIFACTS_DIR);
        QDir().mkpath(artifacts);
        // One grab feeds both files, so the crop and the full view show the same frame.
        const QImage timeline = window->grabWindow();
        QVERIFY(timeline.copy(bubble).save(QDir(artifacts).filePath("answer-cost-line.png")));
        QVERIFY(timeline.save(QDir(artifacts).filePath("timeline-with-costs.png")));

        screen->workspace()->history()->showGeneratedImageHistory();
        auto *overlay = window->contentItem(); // the sheet is a popup on the window's overlay
        QVERIFY(waitUntil([&] { return visibleItem(overlay, "historyGrid") != nullptr; }));
        QQuickItem *count = nullptr;
        QVERIFY(waitUntil([&] { return (count = visibleItem(overlay, "historyCount")) != nullptr; }));
        // The first page holds 48 images, and the plus sign says that more are stored.
        QCOMPARE(count->property("text").toString(), QStringLiteral("48+ 张"));

        screen->historySheet()->loadMore();
        // The second page adds the remaining 12, and the plus sign goes once the total is known.
        QVERIFY(waitUntil([&] { return count->property("text").toString() == QStringLiteral("60 张"); }));
        moving = waitForRest(*window); // cards fade in as their images are decoded
        QVERIFY2(moving.isEmpty(), qPrintable(moving.join(u'\n')));
        const QImage image = window->grabWindow();
        QVERIFY(image.save(QDir(artifacts).filePath("history-sheet-60.png")));

        screen->historySheet()->close();
        // Asks the screen again on each poll, because the sheet is gone only some time after
        // close() is called.
        QVERIFY(waitUntil([&] { return screen->historySheet() == nullptr; }));
    }

    // Also runs after a failed check, so the window is torn down while the application object
    // still exists.
    void cleanupTestCase() { m_root.reset(); }
};

int main(int argc, char *argv[])
{
    // The display choice and the cache variable come before QGuiApplication, which selects its
    // platform when it is constructed.
    useTestDisplay();
    // The URL images' disk cache stays inside the test's folder.
    qputenv("XDG_CACHE_HOME", QDir(QStringLiteral(HISTORY_DATA_DIR)).filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    // Declared after the application object and therefore destroyed before it.
    TestHistoryWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_window.moc"
