// Drives the real application scene through its window, in two processes: the first sends a Chinese
// prompt and sees the placeholder and the answer; the second starts on the same data, grown by a few
// answers with pictures, and sees the same conversation. Screenshots of each state go to the test
// artifacts folder.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "GenerationRequest.h"
#include "ImageFixtures.h"
#include "ImageServiceProcess.h"
#include "LocalStorageService.h"
#include "SettledScene.h"
#include "TestDisplay.h"
#include "WorkspaceScreen.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

const QString kPrompt = QStringLiteral("一只在月球上读书的猫");

QString dataRoot()
{
    return QStringLiteral(E2E_DATA_DIR);
}

QString artifactsDir()
{
    const QString dir = QStringLiteral(E2E_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    return dir;
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name && child->isVisible())
            found << child;
        found << itemsNamed(child, name);
    }
    return found;
}

/// The opacity an item is drawn with: its own times that of every item it sits in.
qreal effectiveOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// Pixels of `image` inside `area` that are nearly white.
int whitePixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.red() > 215 && colour.green() > 215 && colour.blue() > 215;
        }
    }
    return count;
}

/// A picture whose colours run from `from` to `to`, encoded as PNG.
QByteArray gradientPng(QSize size, QColor from, QColor to)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return encodePng(image);
}

/// A BMP file of one colour: two colours of the same size give files of the same byte size.
QString writeSolidBmp(const QString &path, QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "BMP");
    return path;
}

QString databasePath()
{
    QDir().mkpath(dataRoot());
    return QDir(dataRoot()).filePath(QStringLiteral("qmv_chat_local.db"));
}

QStringList storedTexts()
{
    QStringList texts;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT text FROM messages ORDER BY id", -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        texts << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return texts;
}

} // namespace

class TestWindowEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppRoot> m_root;
    QQuickWindow *m_window = nullptr;

    /// Starts the application on the test's database, talking to `apiOrigin`.
    void startApplication(const QString &apiOrigin)
    {
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), apiOrigin);
        settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("e2e-key"));
        m_root = std::make_unique<AppRoot>(AppRoot::Options{databasePath(), std::move(settings)});
        QVERIFY(m_root->load());
        m_window = m_root->window();
        QCOMPARE(m_window->title(), QStringLiteral("Velora"));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    /// Four more answers in the conversation of the first run, the newest with a tall picture.
    void addAnswersWithPictures()
    {
        LocalStorageService store(databasePath());
        awaitFuture(store.initialize());
        const auto session = awaitFuture(store.loadLatestSession());
        QVERIFY(session);
        // An outpaint the first run left running, as when it was closed or killed: the next start brings it
        // back as an interrupted answer.
        const QByteArray canvas = solidPng(QSize(64, 32), Qt::gray);
        awaitFuture(store.recordGenerationRequest(
            {.sessionId = session->id,
             .route = GenerationRequest::Route::outpaint,
             .prompt = QStringLiteral("向右扩展窗外风景"),
             .options = ImageGenerationOptions("1536x1024", "high"),
             .sourceImage = ChatImageAttachment(canvas, "canvas.png", "image/png"),
             .maskImage = ChatImageAttachment(canvas, "mask.png", "image/png")}));
        for (int i = 0; i < 4; ++i) {
            const bool tall = i == 3;
            const QSize size = tall ? QSize(1080, 1920) : QSize(1536, 1024);
            const QByteArray png = gradientPng(size, QColor::fromHsv(40 + 70 * i, 170, 235),
                                               QColor::fromHsv(220 + 30 * i, 200, 90));
            awaitFuture(store.saveMessage(
                ChatMessage(
                    {.text = QStringLiteral("第 %1 张图已完成。").arg(i + 1),
                     .role = Role::bot,
                     .generatedImages = {GeneratedImageAsset::fromBytes(png, "seed.png", "image/png")},
                     .generationOptions = ImageGenerationOptions(tall ? "2160x3840" : "1536x1024", "high")}),
                session->id));
        }
    }

    QQuickItem *promptField() { return itemsNamed(m_window->contentItem(), "promptField").value(0); }
    QQuickItem *named(const QString &name) { return itemsNamed(m_window->contentItem(), name).value(0); }
    QList<QQuickItem *> allNamed(const QString &name) { return itemsNamed(m_window->contentItem(), name); }
    ChatWorkspace *workspace() { return m_root->screen().workspace(); }

    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(m_window, button, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    /// The items of that name as built, top to bottom.
    QList<QQuickItem *> inOrder(const QString &name)
    {
        auto found = allNamed(name);
        std::sort(found.begin(), found.end(),
                  [](QQuickItem *a, QQuickItem *b) { return sceneRect(a).top() < sceneRect(b).top(); });
        return found;
    }
    QList<QQuickItem *> rows() { return inOrder("messageRow"); }

    /// The timeline is at its end: the last row is fully drawn, ends where the space kept for the composer
    /// begins, and so above the composer.
    bool lastRowClearOfComposer()
    {
        const auto built = rows();
        QQuickItem *composer = named("composer");
        QQuickItem *timeline = named("timeline");
        if (built.isEmpty() || !composer || !timeline)
            return false;
        const QRectF last = sceneRect(built.last());
        const qreal endOfRows = sceneRect(timeline).bottom() - timeline->property("bottomMargin").toReal();
        const bool allRowsFit = built.size() == timeline->property("count").toInt() &&
                                sceneRect(built.first()).top() >= sceneRect(timeline).top();
        return effectiveOpacity(built.last()) == 1 && last.bottom() <= sceneRect(composer).top() &&
               (qAbs(last.bottom() - endOfRows) < 1 || allRowsFit);
    }
    QPointer<QQuickItem> itemNamed(const QString &name) { return named(name); }

    void screenshot(const QString &name)
    {
        const QStringList moving = waitForRest(*m_window);
        QVERIFY2(moving.isEmpty(), qPrintable(moving.join(u'\n')));
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir(artifactsDir()).filePath(name)));
    }

private slots:
    void sendsAPromptAndShowsTheAnswer()
    {
        if (qEnvironmentVariable("E2E_PHASE") != QLatin1String("send"))
            QSKIP("runs in the send phase");
        QDir(dataRoot()).removeRecursively();
        ImageServiceProcess service;
        // Long enough to look at the sending state on a loaded machine; nothing waits for it to pass.
        service.setBehaviour({{"delayMs", 15000}});
        startApplication(service.origin());

        // On the first start the privacy notice follows the intro; acknowledging it gives the prompt field
        // the keyboard focus, so typing goes straight to it.
        QVERIFY(waitUntil([&] { return !itemNamed("acknowledgePrivacy").isNull(); }));
        QVERIFY(!itemNamed("introScene") || !itemNamed("introScene")->isEnabled()); // after the intro
        screenshot("00-privacy-notice.png");
        click(itemNamed("acknowledgePrivacy"));
        QVERIFY(waitUntil([&] { return itemNamed("acknowledgePrivacy").isNull(); }));
        QVERIFY(waitUntil([&] { return promptField() && promptField()->hasActiveFocus(); }));
        screenshot("01-started.png");

        QInputMethodEvent typing;
        typing.setCommitString(kPrompt);
        QCoreApplication::sendEvent(m_window->focusObject(), &typing);
        QCOMPARE(promptField()->property("text").toString(), kPrompt);
        QTest::keyClick(m_window, Qt::Key_Return);

        QVERIFY(waitUntil(
            [&] { return !itemsNamed(m_window->contentItem(), "generationPlaceholder").isEmpty(); }));
        QVERIFY(promptField()->property("text").toString().isEmpty());
        // The placeholder row scrolls fully into view above the composer: nothing of it hides behind it.
        QVERIFY(waitUntil([&] {
            QQuickItem *placeholder = named("generationPlaceholder");
            return placeholder && lastRowClearOfComposer() &&
                   sceneRect(placeholder).bottom() <= sceneRect(named("composer")).top() &&
                   effectiveOpacity(placeholder) == 1;
        }));
        // The send button shows a white spinner in place of its label while the answer is awaited.
        QQuickItem *sendButton = named("sendButton");
        QVERIFY(waitUntil([&] {
            const QImage frame = m_window->grabWindow();
            const QRect area = sceneRect(sendButton).toAlignedRect().intersected(frame.rect());
            return named("sendLabel")->opacity() == 0 && whitePixels(frame, area) >= 20;
        }));
        screenshot("02-placeholder.png");

        // Closing the window during the generation asks first; "继续生成" keeps it open.
        m_window->close();
        QVERIFY(
            waitUntil([&] { return !itemsNamed(m_window->contentItem(), "continueGenerating").isEmpty(); }));
        QQuickItem *keepGoing = itemsNamed(m_window->contentItem(), "continueGenerating").front();
        QVERIFY(sceneRect(keepGoing).right() < sceneRect(named("exitAnyway")).left()); // in the order asked
        QTest::mouseClick(
            m_window, Qt::LeftButton, {},
            keepGoing->mapToScene(QPointF(keepGoing->width() / 2, keepGoing->height() / 2)).toPoint());
        QVERIFY(
            waitUntil([&] { return itemsNamed(m_window->contentItem(), "continueGenerating").isEmpty(); }));
        QVERIFY(m_window->isVisible());

        // Shown from the answer's address at first, then from the stored bytes.
        QVERIFY(waitUntil([&] {
            const auto tiles = itemsNamed(m_window->contentItem(), "generatedImageTile");
            const QString source = tiles.value(0) ? tiles[0]->property("source").toString() : QString();
            return tiles.size() == 1 && !tiles[0]->property("failed").toBool() &&
                   source.startsWith("image://velora/") && !source.startsWith("image://velora/url/");
        }));
        QVERIFY(waitUntil(
            [&] { return itemsNamed(m_window->contentItem(), "generationPlaceholder").isEmpty(); }));
        QVERIFY(waitUntil([&] { return promptField()->hasActiveFocus(); })); // focus is back after the send
        screenshot("03-answer.png");

        // The template library: "做同款" on the first card replaces the composer text.
        QMetaObject::invokeMethod(workspace()->templates(), "openLibrary");
        QVERIFY(waitUntil([&] {
            return itemNamed("templateHeading") &&
                   itemNamed("templateHeading")->property("text").toString() ==
                       QStringLiteral("人像摄影 · 共 8 个模板");
        }));
        QVERIFY(
            waitUntil([&] { return itemsNamed(m_window->contentItem(), "useTemplateButton").size() == 8; }));
        screenshot("template-sheet.png");
        click(itemsNamed(m_window->contentItem(), "useTemplateButton").front());
        QVERIFY(waitUntil([&] { return itemNamed("templateHeading").isNull(); }));
        QVERIFY(promptField()->property("text").toString().startsWith(QStringLiteral("一位二十多岁的女性")));
        QCOMPARE(promptField()->property("cursorPosition").toInt(),
                 promptField()->property("length").toInt());
        promptField()->setProperty("text", QString());

        // The privacy sheet opens and closes with Escape, changing nothing.
        QMetaObject::invokeMethod(workspace()->privacy(), "showSheet");
        QVERIFY(waitUntil([&] { return !itemNamed("clearFromSheet").isNull(); }));
        screenshot("privacy-sheet.png");
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return itemNamed("clearFromSheet").isNull(); }));

        // A tap on the tile opens the preview; its "引用" puts the image into the composer as a reference.
        QQuickItem *tile = itemsNamed(m_window->contentItem(), "generatedImageTile").front();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, tile->mapToScene(QPointF(60, 60)).toPoint());
        QVERIFY(
            waitUntil([&] { return !itemsNamed(m_window->contentItem(), "previewQuoteButton").isEmpty(); }));
        screenshot("04-preview.png");
        QQuickItem *quote = itemsNamed(m_window->contentItem(), "previewQuoteButton").front();
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          quote->mapToScene(QPointF(quote->width() / 2, quote->height() / 2)).toPoint());
        QVERIFY(waitUntil([&] { return !itemsNamed(m_window->contentItem(), "pendingImage").isEmpty(); }));
        screenshot("05-quoted.png");

        m_window->resize(900, 800);
        screenshot("narrow-900x800.png");
        m_window->resize(1400, 900);
        screenshot("wide-1400x900.png");
        QCOMPARE(storedTexts(), QStringList({kPrompt, "已完成图片生成，共 1 张。"}));

        // The picture was fetched once, for the tile, the preview, the quote and the store together, and no
        // copy of it went into a file beside the database (a deleted image must not stay behind there).
        QCOMPARE(int(service.lastRequest()["fileRequestCount"]), 1);
        const GeneratedImageAsset shown = workspace()->timeline()->messages()[1].generatedImages().front();
        LocalStorageService store(databasePath());
        awaitFuture(store.initialize());
        const QByteArray picture = *awaitFuture(store.loadGeneratedImageBytes(*shown.storedId()));
        const QByteArray stretch = picture.mid(picture.size() / 2, 256);
        QDirIterator files(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(stretch), qPrintable(file.fileName()));
        }

        // While a generation runs the send button stops it (a white square in its spinner); the stop is
        // stored as the answer, which offers to send the prompt again.
        service.setBehaviour({{"delayMs", 60000}});
        workspace()->composer()->removeAttachmentAt(0);
        workspace()->draft()->setText(QStringLiteral("一座不会回答的灯塔"));
        workspace()->sending()->handleSend();
        QVERIFY(waitUntil([&] { return named("stopGlyph") && named("stopGlyph")->isVisible(); }));
        QVERIFY(waitUntil([&] { return service.requests().size() == 1; }));
        // Once it runs long, the placeholder says how long it has waited.
        QVERIFY(waitUntil(
            [&] {
                QQuickItem *elapsed = named("elapsedLabel");
                return elapsed && elapsed->isVisible() &&
                       elapsed->property("text").toString().startsWith(QStringLiteral("· 已用时 "));
            },
            30000));
        screenshot("08-stop-offered.png");
        click(named("sendButton"));
        QVERIFY(waitUntil([&] {
            const auto texts = inOrder("messageText");
            return !texts.isEmpty() &&
                   texts.last()->property("text").toString() == QStringLiteral("已停止生成。");
        }));
        QVERIFY(waitUntil([&] {
            const auto retry = inOrder("retryButton");
            return !retry.isEmpty() && retry.last()->isVisible() && retry.last()->isEnabled();
        }));
        QVERIFY(waitUntil([&] { return !named("stopGlyph") || !named("stopGlyph")->isVisible(); }));
        screenshot("09-stopped.png");
        QCOMPARE(service.requests().size(), 1);
    }

    void restartShowsTheSameConversation()
    {
        if (qEnvironmentVariable("E2E_PHASE") != QLatin1String("restore"))
            QSKIP("runs in the restore phase");
        addAnswersWithPictures();
        startApplication(QStringLiteral("http://127.0.0.1:1")); // nothing needs the network now

        // Every row is drawn fully opaque, and the newest answer ends above the composer.
        QVERIFY(waitUntil(
            [&] { return named("timeline") && named("timeline")->property("count").toInt() == 9; }));
        QVERIFY(
            waitUntil([&] { return !inOrder("generatedImageTile").isEmpty() && lastRowClearOfComposer(); }));
        for (QQuickItem *row : rows())
            QCOMPARE(effectiveOpacity(row), 1.0);
        // Acknowledged on the first start: no notice once the intro has gone.
        QVERIFY(waitUntil([&] { return itemNamed("introScene").isNull(); }));
        QVERIFY(itemNamed("acknowledgePrivacy").isNull());
        screenshot("06-restored.png");

        // The tall picture of the newest answer opens in the preview; a tap on the dark band beside it
        // closes it, a tap on the picture does not, and Escape does too.
        QQuickItem *tallTile = inOrder("generatedImageTile").last();
        click(tallTile);
        QVERIFY(waitUntil([&] { return named("previewPicture") != nullptr; }));
        QQuickItem *picture = named("previewPicture");
        QVERIFY(waitUntil([&] { return picture->height() > 1.7 * picture->width(); })); // 9:16, fitted
        screenshot("07-preview-tall.png");
        click(picture);
        QVERIFY(named("previewPicture"));
        const QRectF shown = sceneRect(picture);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          QPoint(int(shown.left()) - 60, int(shown.center().y())));
        QVERIFY(waitUntil([&] { return named("previewPicture") == nullptr; }));
        click(tallTile);
        QVERIFY(waitUntil([&] { return named("previewPicture") != nullptr; }));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return named("previewPicture") == nullptr; }));

        // A selection in a message stays when the workspace's state changes; right-click offers the
        // usual text menu.
        QQuickItem *text = inOrder("messageText").last();
        click(text); // the text takes the focus, as it does when the user selects with the mouse
        QVERIFY(waitUntil([&] { return text->hasActiveFocus(); }));
        click(text, Qt::RightButton);
        QVERIFY(waitUntil([&] { return named("selectAllItem") != nullptr; }));
        click(named("selectAllItem"));
        QVERIFY(waitUntil([&] { return !text->property("selectedText").toString().isEmpty(); }));
        workspace()->draft()->setDragHovering(true);
        workspace()->draft()->setDragHovering(false);
        QCOMPARE(text->property("selectedText").toString(), text->property("text").toString());

        // Scrolled to the top, the conversation of the first run is there as it was.
        QMetaObject::invokeMethod(named("timeline"), "positionViewAtBeginning");
        QVERIFY(waitUntil([&] {
            const auto texts = inOrder("messageText");
            return texts.size() >= 2 && texts[0]->property("text").toString() == kPrompt &&
                   texts[1]->property("text").toString() == QStringLiteral("已完成图片生成，共 1 张。");
        }));

        // After the first run's prompt, its stop and the outpaint it left running, now interrupted: both
        // answers offer to send their request again. Shown on screen, not just built: each answer in its
        // turn is brought into the timeline and its text lies within it, beside its 重新生成 (how many rows
        // fit at once is the window's business).
        for (const QString &answer :
             {QStringLiteral("已停止生成。"), QStringLiteral("上次生成未完成（应用已关闭）")}) {
            const auto &messages = workspace()->timeline()->messages();
            const auto found =
                std::find_if(messages.cbegin(), messages.cend(),
                             [&](const ChatMessage &message) { return message.text() == answer; });
            QVERIFY2(found != messages.cend(), qPrintable(answer));
            const int index = int(found - messages.cbegin());
            QVERIFY2(waitUntil([&] {
                         QQuickItem *timeline = named("timeline");
                         QMetaObject::invokeMethod(timeline, "positionViewAtIndex", Q_ARG(int, index),
                                                   Q_ARG(int, 4 /* ListView.Contain */));
                         for (QQuickItem *row : rows()) {
                             QQuickItem *text = itemsNamed(row, "messageText").value(0);
                             if (text && text->property("text").toString() == answer)
                                 return sceneRect(timeline).contains(sceneRect(text)) &&
                                        !itemsNamed(row, "retryButton").isEmpty();
                         }
                         return false;
                     }),
                     qPrintable(answer + QStringLiteral(" is not shown with its retry")));
        }
    }

    void pickedPicturesShowTheirOwnPixels()
    {
        if (qEnvironmentVariable("E2E_PHASE") != QLatin1String("restore"))
            QSKIP("runs in the restore phase");
        // Pick a red picture, remove it, pick a blue one of the same byte size: the tile shows blue.
        QTemporaryDir folder;
        const QString red = writeSolidBmp(folder.filePath("red.bmp"), Qt::red);
        const QString blue = writeSolidBmp(folder.filePath("blue.bmp"), Qt::blue);
        QCOMPARE(QFileInfo(red).size(), QFileInfo(blue).size());

        const auto tileColour = [&] {
            QQuickItem *tile = named("pendingImagePicture");
            if (!tile)
                return QColor();
            return m_window->grabWindow().pixelColor(sceneRect(tile).center().toPoint());
        };
        const auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        const auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
        // The timeline keeps its end clear of the composer, which grows by its reference row.
        const auto reservedBottom = [&] { return named("timeline")->property("bottomMargin").toReal(); };
        const qreal reservedWithout = reservedBottom();
        workspace()->composer()->addPickedFiles({QUrl::fromLocalFile(red)});
        QVERIFY(waitUntil([&] { return isRed(tileColour()); }));
        QVERIFY2(reservedBottom() > reservedWithout, "the timeline's end hides behind the taller composer");
        click(named("removePendingImage"));
        QVERIFY(waitUntil([&] { return named("pendingImagePicture") == nullptr; }));
        workspace()->composer()->addPickedFiles({QUrl::fromLocalFile(blue)});
        QVERIFY(waitUntil([&] { return isBlue(tileColour()); }));
    }

    void cleanupTestCase() { m_root.reset(); }
};

int main(int argc, char *argv[])
{
    useTestDisplay();
    // Whatever the application keeps in its cache folder stays inside the test's folder.
    qputenv("XDG_CACHE_HOME", QDir(QStringLiteral(E2E_DATA_DIR)).filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestWindowEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_e2e.moc"
