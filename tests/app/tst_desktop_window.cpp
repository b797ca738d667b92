// The workspace as a desktop program in the real window, driven from outside as a person would: keys and
// pointer through xdotool, the clipboard through xclip. What each did is read from the store, the draft, the
// clipboard or the desktop's calls.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "GeneratedImageHistorySheet.h"
#include "GenerationLock.h"
#include "ImageFixtures.h"
#include "LocalStorageService.h"
#include "PopupLookup.h"
#include "RecordingDesktop.h"
#include "TestDisplay.h"
#include "WorkspaceScreen.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// The visible items under `root` that `accept` takes, depth first.
template <typename Accept> void collect(QQuickItem *root, Accept accept, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (accept(child))
            found << child;
        collect(child, accept, found);
    }
}

} // namespace

class TestDesktopWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    std::unique_ptr<AppRoot> m_root;
    QQuickWindow *m_window = nullptr;
    RecordingDesktop *m_desktop = nullptr;
    QString m_databasePath;
    QByteArray m_picture = solidPng(QSize(64, 48), QColor(0x22, 0x88, 0xdd));
    /// xclip holding the clipboard, while it does.
    std::unique_ptr<QProcess> m_clipboardOwner;

    WorkspaceScreen &screen() { return m_root->screen(); }
    ChatWorkspace &workspace() { return *screen().workspace(); }
    QQuickItem *named(const QString &name) { return findItem(m_window->contentItem(), name); }

    /// Runs a program of the display (xdotool, xclip) to its end; its standard output.
    QByteArray run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // The clipboard is answered by this process's own event loop while xclip reads it.
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000);
        return process.readAllStandardOutput();
    }
    /// Gives the window the keyboard, then presses `keys` ("ctrl+n") on the display.
    bool press(const QString &keys)
    {
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window))
            return false;
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
        return true;
    }
    /// Clicks the pointer's `button` (1 left, 3 right) on the middle of `item`, once a frame has shown it
    /// where it is (a bar whose text changed lays out its button anew).
    void click(QQuickItem *item, int button = 1)
    {
        QRectF shown;
        waitUntil([&] {
            const QRectF now = item->mapRectToScene(item->boundingRect());
            QSignalSpy frame(m_window, &QQuickWindow::frameSwapped);
            m_window->update();
            frame.wait(1000);
            return std::exchange(shown, now) == now;
        });
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_window->winId()),
             QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QString::number(button)});
    }
    /// The menu item shown with `text`, once it is there and its menu has opened.
    QQuickItem *menuItem(const QString &text)
    {
        QQuickItem *found = nullptr;
        waitUntil([&] {
            QList<QQuickItem *> items;
            collect(
                m_window->contentItem(),
                [&](QQuickItem *item) {
                    return item->inherits("QQuickMenuItem") && item->property("text").toString() == text;
                },
                items);
            found = items.value(0);
            QObject *menu = found ? found->property("menu").value<QObject *>() : nullptr;
            return menu && isOpen(menu);
        });
        return found;
    }
    /// The clipboard holds `bytes` as `type`, offered by xclip until the next offer or the test's end.
    void offerOnClipboard(const QString &type, const QByteArray &bytes)
    {
        const QString file = m_data.filePath(QStringLiteral("clipboard.bin"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        out.close();
        if (m_clipboardOwner) {
            m_clipboardOwner->kill();
            m_clipboardOwner->waitForFinished();
        }
        m_clipboardOwner = std::make_unique<QProcess>();
        m_clipboardOwner->start(QStringLiteral("xclip"),
                                {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                 QStringLiteral("clipboard"), QStringLiteral("-t"), type,
                                 QStringLiteral("-i"), file});
        m_clipboardOwner->waitForStarted();
        // Owned once the display tells the window so.
        waitUntil([&] {
            return run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                 QStringLiteral("clipboard"), QStringLiteral("-t"), type}) ==
                   bytes;
        });
    }
    int storedSessions()
    {
        LocalStorageService store(m_databasePath);
        awaitFuture(store.initialize());
        return int(awaitFuture(store.loadSessions()).size());
    }

private slots:
    void initTestCase()
    {
        if (qgetenv("VELORA_TEST_DISPLAY").isEmpty())
            QSKIP("xdotool and xclip need the test display (VELORA_TEST_DISPLAY)");
        QGuiApplication::setQuitOnLastWindowClosed(false); // Ctrl+Q closes the window at the end
        m_databasePath = m_data.filePath(QStringLiteral("qmv_chat_local.db"));
        {
            LocalStorageService store(m_databasePath);
            awaitFuture(store.initialize());
            const ChatSessionInfo session = awaitFuture(store.createSession());
            const ChatMessage prompt = awaitFuture(store.saveMessage(
                ChatMessage({.text = QStringLiteral("一座灯塔"), .role = Role::user}), session.id));
            const GenerationRequest request =
                awaitFuture(store.recordGenerationRequest({.sessionId = session.id,
                                                           .userMessageId = prompt.id(),
                                                           .prompt = QStringLiteral("一座灯塔")}));
            awaitFuture(store.saveAnswer(ChatMessage({.text = QStringLiteral("已完成图片生成，共 1 张。"),
                                                      .role = Role::bot,
                                                      .generatedImages = {GeneratedImageAsset::fromBytes(
                                                          m_picture, "lighthouse.png", "image/png")}}),
                                         session.id, *request.id));
            awaitFuture(
                store.writeAppState(QStringLiteral("privacy_acknowledged_v1"), QStringLiteral("true")));
        }
        auto desktop = std::make_unique<RecordingDesktop>();
        m_desktop = desktop.get();
        m_root = std::make_unique<AppRoot>(AppRoot::Options{.databasePath = m_databasePath,
                                                            .settings = std::make_unique<FixedSettings>(),
                                                            .desktop = std::move(desktop)});
        QVERIFY(m_root->load());
        m_window = m_root->window();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QVERIFY(
            waitUntil([&] { return !named(QStringLiteral("introScene")) && named("generatedImageTile"); }));
    }

    void shortcutSheetListsTheKeys()
    {
        QVERIFY(press(QStringLiteral("ctrl+slash")));
        QObject *sheet = nullptr;
        QVERIFY(waitUntil([&] { return isOpen(sheet = m_window->findChild<QObject *>("shortcutSheet")); }));
        QList<QQuickItem *> rows;
        collect(
            m_window->contentItem(), [](QQuickItem *item) { return item->objectName() == "shortcutRow"; },
            rows);
        QCOMPARE(rows.size(), KeyboardShortcuts::entries().size());
        QVERIFY(press(QStringLiteral("Escape")));
        QVERIFY(waitUntil([&] { return isClosed(sheet); }));
    }

    void ctrlFSearchesTheHistory()
    {
        QVERIFY(press(QStringLiteral("ctrl+f")));
        QVERIFY(waitUntil([&] {
            return m_window->activeFocusItem() &&
                   m_window->activeFocusItem()->objectName() == "historySearch";
        }));
        QVERIFY(screen().historySheet());
        QVERIFY(press(QStringLiteral("Escape")));
        QVERIFY(waitUntil([&] { return !screen().historySheet(); }));
    }

    void ctrlNMakesASession()
    {
        QCOMPARE(storedSessions(), 1);
        QVERIFY(press(QStringLiteral("ctrl+n")));
        QVERIFY(waitUntil([&] { return storedSessions() == 2; }));
        // Back to the session with the picture.
        workspace().sessionActions()->openSession(workspace().sessionList()->sessions().back().id);
        QVERIFY(waitUntil([&] { return named("generatedImageTile"); }));
    }

    /// Ctrl+V in the prompt with a picture on the clipboard, then with a copied file: both become references.
    void pastedImagesBecomeReferences()
    {
        const QByteArray red = solidPng(QSize(10, 10), Qt::red);
        offerOnClipboard(QStringLiteral("image/png"), red);
        click(named(QStringLiteral("promptField")));
        QVERIFY(
            waitUntil([&] { return m_window->activeFocusItem() == named(QStringLiteral("promptField")); }));
        QVERIFY(press(QStringLiteral("ctrl+v")));
        QVERIFY(waitUntil([&] { return workspace().draft()->attachments().size() == 1; }));
        QCOMPARE(workspace().draft()->attachments().front().bytes(), red);

        const QString file = m_data.filePath(QStringLiteral("blue.png"));
        QFile blue(file);
        QVERIFY(blue.open(QIODevice::WriteOnly));
        blue.write(solidPng(QSize(10, 10), Qt::blue));
        blue.close();
        offerOnClipboard(QStringLiteral("text/uri-list"), QUrl::fromLocalFile(file).toEncoded() + "\r\n");
        QVERIFY(press(QStringLiteral("ctrl+v")));
        QVERIFY(waitUntil([&] { return workspace().draft()->attachments().size() == 2; }));
        QCOMPARE(workspace().draft()->attachments().back().name(), QStringLiteral("blue.png"));
        QVERIFY(workspace().draft()->text().isEmpty()); // nothing was pasted as text
        workspace().draft()->clear();
    }

    /// The image's menu by the pointer: 复制图片 puts it on the clipboard for another program; a save offers
    /// its folder, and the menu then shows the file.
    void imageMenuCopiesSavesAndShowsTheFile()
    {
        click(named(QStringLiteral("generatedImageTile")), 3);
        QQuickItem *copy = menuItem(QStringLiteral("复制图片"));
        QVERIFY(copy);
        click(copy);
        QVERIFY(waitUntil([&] {
            return run(QStringLiteral("xclip"),
                       {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-t"), QStringLiteral("image/png")}) == m_picture;
        }));

        click(named(QStringLiteral("generatedImageTile")), 3);
        QQuickItem *save = menuItem(QStringLiteral("保存到“下载”"));
        QVERIFY(save);
        click(save);
        QQuickItem *openFolder = nullptr;
        QVERIFY(waitUntil([&] {
            openFolder = named(QStringLiteral("noticeAction"));
            return openFolder && openFolder->property("text") == QStringLiteral("打开所在文件夹") &&
                   named(QStringLiteral("noticeBar"))->opacity() == 1;
        }));
        click(openFolder);
        const QString saved = QDir::home().filePath(QStringLiteral("Downloads/lighthouse.png"));
        QVERIFY(QFile::exists(saved));
        QVERIFY(waitUntil([&] { return m_desktop->calls.size() == 1; }));
        QCOMPARE(m_desktop->calls, QStringList{QStringLiteral("reveal ") + saved});

        click(named(QStringLiteral("generatedImageTile")), 3);
        QQuickItem *show = menuItem(QStringLiteral("在文件夹中显示"));
        QVERIFY(show);
        click(show);
        QVERIFY(waitUntil([&] { return m_desktop->calls.size() == 2; }));
    }

    /// A right click on a user's message, a session row and the prompt offers their menus.
    void rightClicksOfferTheirMenus()
    {
        QList<QQuickItem *> texts;
        collect(
            m_window->contentItem(),
            [](QQuickItem *item) {
                return item->objectName() == "messageText" &&
                       item->property("text") == QStringLiteral("一座灯塔");
            },
            texts);
        QCOMPARE(texts.size(), 1);
        click(texts.front(), 3);
        QQuickItem *intoComposer = menuItem(QStringLiteral("复制到输入框"));
        QVERIFY(intoComposer);
        click(intoComposer);
        QVERIFY(waitUntil([&] { return workspace().draft()->text() == QStringLiteral("一座灯塔"); }));

        // The prompt's own menu: select all, then cut leaves it empty and the text on the clipboard.
        click(named(QStringLiteral("promptField")), 3);
        QQuickItem *selectAll = menuItem(QStringLiteral("全选"));
        QVERIFY(selectAll);
        click(selectAll);
        click(named(QStringLiteral("promptField")), 3);
        QQuickItem *cut = menuItem(QStringLiteral("剪切"));
        QVERIFY(cut);
        QVERIFY(waitUntil([&] { return cut->isEnabled(); }));
        click(cut);
        QVERIFY(waitUntil([&] { return workspace().draft()->text().isEmpty(); }));
        QCOMPARE(QString::fromUtf8(
                     run(QStringLiteral("xclip"),
                         {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")})),
                 QStringLiteral("一座灯塔"));

        click(named(QStringLiteral("sessionRow")), 3);
        QQuickItem *rename = menuItem(QStringLiteral("重命名"));
        QVERIFY(rename);
        QVERIFY(press(QStringLiteral("Escape")));
    }

    /// A picture dragged by the pointer from the timeline onto the composer leaves as its file and arrives as
    /// a reference of that name.
    void draggedPictureBecomesAReference()
    {
        QVERIFY(workspace().draft()->attachments().isEmpty());
        const auto centre = [&](QQuickItem *item) {
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };
        const QPoint from = centre(named(QStringLiteral("generatedImageTile")));
        const QPoint to = centre(named(QStringLiteral("promptField")));
        // One xdotool run presses, moves step by step (so the drag starts and the composer sees it come in)
        // and releases: while the drag runs, this process is inside it.
        QStringList moves{
            QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_window->winId()),
            QString::number(from.x()),   QString::number(from.y()),  QStringLiteral("mousedown"),
            QStringLiteral("1")};
        for (int step = 1; step <= 20; ++step) {
            const QPoint at = from + (to - from) * step / 20;
            moves << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove")
                  << QStringLiteral("--window") << QString::number(m_window->winId())
                  << QString::number(at.x()) << QString::number(at.y());
        }
        moves << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup")
              << QStringLiteral("1");
        QProcess pointer;
        pointer.start(QStringLiteral("xdotool"), moves);
        QVERIFY(waitUntil([&] { return workspace().draft()->attachments().size() == 1; }));
        QCOMPARE(workspace().draft()->attachments().front().name(), QStringLiteral("lighthouse.png"));
        QCOMPARE(workspace().draft()->attachments().front().bytes(), m_picture);
        workspace().draft()->clear();
    }

    /// During a generation Ctrl+Q asks first; Escape keeps generating and the window stays.
    void ctrlQAsksDuringAGeneration()
    {
        std::optional<GenerationJob> job = workspace().lock()->start();
        QVERIFY(press(QStringLiteral("ctrl+q")));
        QObject *question = nullptr;
        QVERIFY(waitUntil([&] { return isOpen(question = m_window->findChild<QObject *>("exitDialog")); }));
        QVERIFY(press(QStringLiteral("Escape")));
        QVERIFY(waitUntil([&] { return isClosed(question) && !workspace().hasRunningFlows(); }));
        QVERIFY(m_window->isVisible());
        job.reset();
    }

    void ctrlQLeaves()
    {
        QVERIFY(press(QStringLiteral("ctrl+q")));
        QVERIFY(waitUntil([&] { return !m_window->isVisible(); }));
    }

    void cleanupTestCase()
    {
        if (m_clipboardOwner)
            m_clipboardOwner->kill();
        m_root.reset();
    }
};

int main(int argc, char **argv)
{
    useTestDisplay();
    // Saved images land in this home's Downloads, not the user's.
    QTemporaryDir home(QDir::temp().filePath(QStringLiteral("desktop-window-home-XXXXXX")));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestDesktopWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_window.moc"
