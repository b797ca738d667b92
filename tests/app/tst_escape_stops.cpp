// Escape stops the running generation or edit, whichever way it was started in the real window: the request
// ends at once, as with the stop button.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "GenerationLock.h"
#include "ImageFixtures.h"
#include "ImageServiceProcess.h"
#include "LocalStorageService.h"
#include "SceneItems.h"
#include "TestDisplay.h"
#include "Timeline.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

/// The popup (or page) the item lies in, if any.
QObject *popupOf(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        QObject *owner = item->parent();
        if (owner && owner->metaObject()->indexOfProperty("opened") >= 0)
            return owner;
    }
    return nullptr;
}

/// Whether the popup the item lies in has finished opening: a click during the opening transition may land
/// beside a control that is still moving in.
bool settled(const QQuickItem *item)
{
    const QObject *popup = popupOf(item);
    return !popup || popup->property("opened").toBool();
}

void collect(QQuickItem *root, const QString &name, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->isVisible() && child->objectName() == name)
            found.append(child);
        collect(child, name, found);
    }
}

QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class TestEscapeStops : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    std::unique_ptr<ImageServiceProcess> m_service;
    std::unique_ptr<AppRoot> m_root;
    QQuickWindow *m_window = nullptr;

    QQuickItem *item(const QString &name) { return shownItem(m_window->contentItem(), name); }
    bool clickWhenShown(const QString &name)
    {
        QQuickItem *found = nullptr;
        if (!waitUntil([&] { return (found = item(name)) && found->isEnabled() && settled(found); }))
            return false;
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(found));
        return true;
    }
    ChatWorkspace &workspace() { return *m_root->screen().workspace(); }
    /// Presses a key in the window as the active one: shortcuts reach the active window only, and another
    /// window test on the same display may have taken that place since the last key.
    bool press(Qt::Key key)
    {
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window))
            return false;
        QTest::keyClick(m_window, key);
        return true;
    }
    /// Opens the newest generated image's preview, brushes it in the inpaint editor and submits.
    bool inpaintFromPreview()
    {
        QList<QQuickItem *> tiles;
        collect(m_window->contentItem(), QStringLiteral("generatedImageTile"), tiles);
        if (tiles.isEmpty())
            return false;
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(tiles.last()));
        if (!clickWhenShown(QStringLiteral("previewInpaintButton")) ||
            !clickWhenShown(QStringLiteral("confirmButton"))) // the question before the editor
            return false;
        QQuickItem *surface = nullptr;
        const bool laidOut = waitUntil([&] {
            surface = item(QStringLiteral("brushSurface"));
            const QObject *editor =
                surface ? popupOf(surface)->property("editor").value<QObject *>() : nullptr;
            return editor && settled(surface) && editor->property("imageRect").toRectF().width() > 0;
        });
        if (!laidOut)
            return false;
        const QPoint centre = centreOf(surface);
        QTest::mousePress(m_window, Qt::LeftButton, {}, centre);
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(m_window, centre + QPoint(step * 10, step * 4));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, centre + QPoint(60, 24));
        if (!clickWhenShown(QStringLiteral("inpaintPrompt")))
            return false;
        QInputMethodEvent typing;
        typing.setCommitString(QStringLiteral("一片星空"));
        QCoreApplication::sendEvent(m_window->focusObject(), &typing);
        return clickWhenShown(QStringLiteral("startInpaintButton"));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_service = std::make_unique<ImageServiceProcess>();
        const QString path = m_data.filePath(QStringLiteral("qmv_chat_local.db"));
        {
            LocalStorageService store(path);
            awaitFuture(store.initialize());
            const ChatSessionInfo session = awaitFuture(store.createSession());
            awaitFuture(store.saveMessage(
                ChatMessage({.text = QStringLiteral("已完成图片生成，共 1 张。"),
                             .role = Role::bot,
                             .generatedImages = {GeneratedImageAsset::fromBytes(
                                 solidPng(QSize(256, 256), Qt::darkCyan), "a.png", "image/png")}}),
                session.id));
            awaitFuture(
                store.writeAppState(QStringLiteral("privacy_acknowledged_v1"), QStringLiteral("true")));
        }
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), m_service->origin());
        settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("escape-key"));
        m_root = std::make_unique<AppRoot>(AppRoot::Options{path, std::move(settings)});
        QVERIFY(m_root->load());
        m_window = m_root->window();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Shortcuts reach the active window only; without a window manager nothing makes it active.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QVERIFY(waitUntil([&] { return !item(QStringLiteral("introScene")) && item("generatedImageTile"); }));
    }

    void escapeStopsWhatRuns_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("sent prompt") << "send";
        QTest::newRow("inpaint from the preview") << "inpaint";
    }
    void escapeStopsWhatRuns()
    {
        QFETCH(QString, start);
        // Answers a minute later: only a stop ends the request this soon.
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 60000}});
        if (start == QLatin1String("inpaint")) {
            QVERIFY(inpaintFromPreview());
        } else {
            QVERIFY(clickWhenShown(QStringLiteral("promptField")));
            QInputMethodEvent typing;
            typing.setCommitString(QStringLiteral("一座灯塔"));
            QCoreApplication::sendEvent(m_window->focusObject(), &typing);
            QVERIFY(press(Qt::Key_Return));
        }
        QVERIFY(
            waitUntil([&] { return m_service->requests().size() == 1 && workspace().lock()->isSending(); }));

        QVERIFY(press(Qt::Key_Escape));
        QVERIFY2(waitUntil([&] { return !workspace().lock()->isSending(); }, 5000), "Escape did not stop it");
        QCOMPARE(workspace().timeline()->messages().back().text(), QStringLiteral("已停止生成。"));
    }

    void cleanupTestCase() { m_root.reset(); }
};

int main(int argc, char **argv)
{
    useTestDisplay();
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestEscapeStops test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_escape_stops.moc"
