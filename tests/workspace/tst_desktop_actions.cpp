// What the workspace does as a desktop program, without its views: the shortcuts and what each does, the
// context menus' entries and actions, the clipboard and the saved file shown in its folder.
#include "AsyncTestSupport.h"
#include "DialogBridge.h"
#include "GeneratedImageHistorySheet.h"
#include "ImageCache.h"
#include "ImageDrags.h"
#include "ImageFixtures.h"
#include "LocalStorageService.h"
#include "RecordingDesktop.h"
#include "ScreenServices.h"
#include "Settings.h"
#include "WorkspaceScreen.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// The texts of a menu's entries, in order.
QStringList textsOf(const QVariantList &entries)
{
    QStringList texts;
    // An entry without a text gives an empty string and is not skipped, so positions match the
    // menu's.
    for (const QVariant &entry : entries)
        texts << entry.toMap().value(QStringLiteral("text")).toString();
    return texts;
}

} // namespace

class TestDesktopActions : public QObject
{
    Q_OBJECT

    /// What the application root hands a screen, over a store of one session with a user's prompt and the
    /// answer's picture.
    struct Services : ScreenServices
    {
        // Tests compare these bytes with what reaches the clipboard, the drag and the composer, to
        // show that the file is passed on unchanged.
        QByteArray picture = solidPng(QSize(12, 8), Qt::magenta);
        // Both ids stay at -1 until the constructor has stored the messages.
        qint64 promptId = -1;
        qint64 answerId = -1;

        Services()
        {
            // The order matters: the session needs an initialized store, the prompt needs the
            // session's id, the request needs the prompt's id, and the answer needs the request's.
            awaitFuture(store.initialize());
            const ChatSessionInfo session = awaitFuture(store.createSession());
            promptId = *awaitFuture(store.saveMessage(
                                        ChatMessage({.text = QStringLiteral("一只橘猫"), .role = Role::user}),
                                        session.id))
                            .id();
            // The answer's prompt is the request's, as a generation stores it.
            const GenerationRequest request = awaitFuture(store.recordGenerationRequest(
                {.sessionId = session.id, .userMessageId = promptId, .prompt = QStringLiteral("一只橘猫")}));
            answerId = *awaitFuture(
                            store.saveAnswer(ChatMessage({.text = QStringLiteral("已完成图片生成，共 1 张。"),
                                                          .role = Role::bot,
                                                          .generatedImages = {GeneratedImageAsset::fromBytes(
                                                              picture, "cat.png", "image/png")}}),
                                             session.id, *request.id))
                            .id();
            // Stored before any screen starts. The shortcut tests count requests for the privacy
            // sheet and expect none except the one they trigger.
            awaitFuture(
                store.writeAppState(QStringLiteral("privacy_acknowledged_v1"), QStringLiteral("true")));
        }
    };

    /// A started screen over `services`, its messages shown.
    static std::unique_ptr<WorkspaceScreen> started(Services &services)
    {
        // Callers declare their services before the screen, so the screen is destroyed first.
        auto screen = std::make_unique<WorkspaceScreen>(services.handed());
        screen->workspace()->start();
        // Two messages are the stored prompt and its answer. A timeout gives null, which callers
        // must check, because QVERIFY cannot be used in a function that returns a value.
        if (!waitUntil([&] { return screen->workspace()->timeline()->messages().size() == 2; }))
            return nullptr;
        return screen;
    }

private slots:
    // Guards the later tests, which write to and delete from Downloads: if the home set in main
    // did not take effect, this fails and Qt Test runs none of them.
    void initTestCase()
    {
        // Saved images go to this home's Downloads folder.
        QVERIFY(QFileInfo(QDir::homePath()).fileName().startsWith(QStringLiteral("desktop-actions-home")));
    }

    void shortcutsNameTheirKeys()
    {
        QCOMPARE(KeyboardShortcuts::tooltip(QStringLiteral("新建会话"), KeyboardShortcuts::NewSession),
                 QStringLiteral("新建会话（Ctrl+N）"));
        // The platform's own keys where it has them.
        QCOMPARE(KeyboardShortcuts::entry(KeyboardShortcuts::NewSession).keys,
                 QKeySequence::keyBindings(QKeySequence::New).value(0));
        QCOMPARE(KeyboardShortcuts::entry(KeyboardShortcuts::SearchHistory).keys,
                 QKeySequence::keyBindings(QKeySequence::Find).value(0));
        // No two actions may share a key sequence; a failure prints the repeated one.
        QSet<QKeySequence> keys;
        for (const KeyboardShortcuts::Entry &entry : KeyboardShortcuts::entries()) {
            QVERIFY2(!keys.contains(entry.keys), qPrintable(entry.keys.toString()));
            keys.insert(entry.keys);
        }
        const KeyboardShortcuts shortcuts;
        QCOMPARE(shortcuts.sheetRows().size(), KeyboardShortcuts::entries().size());
        QCOMPARE(shortcuts.sheetRows().front().toMap().value("keys").toString(), QStringLiteral("Ctrl+N"));
        // The sheet lists all entries, but only seven work on the window. They match the seven
        // rows of the table below, so a new window shortcut needs a row and a case there as well.
        QCOMPARE(shortcuts.windowShortcuts().size(), 7);
    }

    void windowShortcutsDoWhatTheSheetSays_data()
    {
        QTest::addColumn<KeyboardShortcuts::Action>("action");
        QTest::newRow("new session") << KeyboardShortcuts::NewSession;
        QTest::newRow("search the history") << KeyboardShortcuts::SearchHistory;
        QTest::newRow("open the history") << KeyboardShortcuts::OpenHistory;
        QTest::newRow("templates") << KeyboardShortcuts::OpenTemplates;
        QTest::newRow("privacy") << KeyboardShortcuts::OpenPrivacy;
        QTest::newRow("shortcut sheet") << KeyboardShortcuts::ShowShortcuts;
        QTest::newRow("quit while idle") << KeyboardShortcuts::Quit;
    }
    void windowShortcutsDoWhatTheSheetSays()
    {
        QFETCH(KeyboardShortcuts::Action, action);
        Services services;
        const auto screen = started(services);
        QVERIFY(screen);
        // The spies are connected before the shortcut runs, so a signal sent during the call is
        // counted too.
        QSignalSpy templates(screen->dialogs(), &DialogBridge::templateLibraryRequested);
        QSignalSpy privacy(screen->dialogs(), &DialogBridge::privacySheetRequested);
        QSignalSpy sheet(screen.get(), &WorkspaceScreen::shortcutSheetRequested);
        QSignalSpy exit(screen->workspace(), &ChatWorkspace::exitApproved);

        screen->runShortcut(action);
        // Asks the store, not the screen, so the new session must really have been saved.
        const auto sessionsStored = [&] { return awaitFuture(services.store.loadSessions()).size(); };
        switch (action) {
        case KeyboardShortcuts::NewSession:
            QVERIFY(waitUntil([&] { return sessionsStored() == 2; }));
            QVERIFY(waitUntil([&] { return screen->workspace()->timeline()->messages().isEmpty(); }));
            break;
        // Both shortcuts open the same sheet; searchFirst is what tells them apart.
        case KeyboardShortcuts::SearchHistory:
        case KeyboardShortcuts::OpenHistory:
            QVERIFY(screen->historySheet());
            QCOMPARE(screen->historySheet()->searchFirst(), action == KeyboardShortcuts::SearchHistory);
            break;
        case KeyboardShortcuts::OpenTemplates:
            QVERIFY(waitUntil([&] { return templates.size() == 1; }));
            break;
        case KeyboardShortcuts::OpenPrivacy:
            QVERIFY(waitUntil([&] { return privacy.size() == 1; }));
            break;
        case KeyboardShortcuts::ShowShortcuts:
            // Checked without a wait: this signal is sent while runShortcut is still running.
            QCOMPARE(sheet.size(), 1);
            break;
        case KeyboardShortcuts::Quit:
            // The test sees only the approval to exit, so the run goes on after it.
            QVERIFY(waitUntil([&] { return exit.size() == 1; }));
            break;
        default:
            QFAIL("not a window shortcut");
        }
        // Each did its own thing only.
        QCOMPARE(templates.size(), int(action == KeyboardShortcuts::OpenTemplates));
        QCOMPARE(privacy.size(), int(action == KeyboardShortcuts::OpenPrivacy));
        QCOMPARE(sheet.size(), int(action == KeyboardShortcuts::ShowShortcuts));
        QCOMPARE(exit.size(), int(action == KeyboardShortcuts::Quit));
        QCOMPARE(sessionsStored(), action == KeyboardShortcuts::NewSession ? 2 : 1);
    }

    /// The image's menu and each of its actions, on the answer's picture: "复制图片" puts the file's bytes
    /// and the picture on the clipboard; a save offers its folder, and from then on the menu shows the file.
    void imageMenuActsOnItsPicture()
    {
        Services services;
        const auto screen = started(services);
        QVERIFY(screen);
        const QStringList before{"复制图片", "复制提示词", "保存到“下载”",  "引用",
                                 "区域重绘", "扩图",       "查看来源与衍生"};
        QCOMPARE(textsOf(screen->imageMenu(services.answerId, 0)), before);
        QVERIFY(screen->imageMenu(services.answerId, 1).isEmpty()); // no such picture

        screen->runMenuAction(ContextMenus::CopyImage, services.answerId, 0);
        QClipboard *clipboard = QGuiApplication::clipboard();
        // The picture reaches the clipboard some time after the action, so the test waits for it.
        QVERIFY(waitUntil([&] { return clipboard->mimeData() && clipboard->mimeData()->hasImage(); }));
        // The PNG must be the stored file byte for byte, not a new encoding of the picture.
        QCOMPARE(clipboard->mimeData()->data(QStringLiteral("image/png")), services.picture);
        QCOMPARE(clipboard->image().pixelColor(3, 3), QColor(Qt::magenta));

        screen->runMenuAction(ContextMenus::CopyPrompt, services.answerId, 0);
        QVERIFY(waitUntil([&] { return clipboard->text() == QStringLiteral("一只橘猫"); }));

        // The signal carries the text, the button's label and the id that runNoticeAction takes,
        // in that order.
        QSignalSpy offered(screen->dialogs(), &DialogBridge::actionNoticeRequested);
        screen->runMenuAction(ContextMenus::SaveImage, services.answerId, 0);
        QVERIFY(waitUntil([&] { return offered.size() == 1; }));
        const QString folder = QDir::home().filePath(QStringLiteral("Downloads"));
        const QStringList saved = QDir(folder).entryList(QDir::Files);
        // The temporary home starts out without saved images, so exactly one file shows that one
        // save took place.
        QCOMPARE(saved.size(), 1);
        const QString path = QDir(folder).filePath(saved.front());
        QCOMPARE(offered.front().at(0).toString(), QStringLiteral("图片已保存：") + saved.front());
        QCOMPARE(offered.front().at(1).toString(), QStringLiteral("打开所在文件夹"));
        // Stands for a press of the notice's button. The recording desktop notes "reveal" and the
        // path, which the test compares.
        screen->dialogs()->runNoticeAction(offered.front().at(2).toInt());
        QCOMPARE(services.desktop.calls, QStringList{QStringLiteral("reveal ") + path});

        QStringList after = before;
        // Index 3 puts the new entry between saving and quoting; the others keep their order.
        after.insert(3, QStringLiteral("在文件夹中显示"));
        QCOMPARE(textsOf(screen->imageMenu(services.answerId, 0)), after);
        screen->runMenuAction(ContextMenus::ShowSavedFile, services.answerId, 0);
        QCOMPARE(services.desktop.calls.size(), 2);
        QCOMPARE(services.desktop.calls.back(), QStringLiteral("reveal ") + path);
        // A bar replaced since has no button any more.
        screen->dialogs()->showNotice(QStringLiteral("别的消息"));
        // The id belongs to the notice that was replaced, so it must do nothing, and the calls
        // stay at two.
        screen->dialogs()->runNoticeAction(offered.front().at(2).toInt());
        QCOMPARE(services.desktop.calls.size(), 2);
        // Once the file is gone, so is the entry.
        QVERIFY(QFile::remove(path));
        // The menu goes by the file on disk when it is built, not by a record of an earlier save.
        QCOMPARE(textsOf(screen->imageMenu(services.answerId, 0)), before);

        screen->runMenuAction(ContextMenus::QuoteImage, services.answerId, 0);
        QVERIFY(waitUntil([&] { return screen->workspace()->draft()->attachments().size() == 1; }));
        QCOMPARE(screen->workspace()->draft()->attachments().front().bytes(), services.picture);
        // The lineage opens in the history sheet, which is switched to the picture's family.
        screen->runMenuAction(ContextMenus::ShowLineage, services.answerId, 0);
        QVERIFY(screen->historySheet());
        QVERIFY(screen->historySheet()->showingFamily());
    }

    /// A dragged picture arrives in the file manager as a file of the name a save gives it, and in another
    /// program as the picture.
    void draggedImageLeavesAsItsFileAndPicture()
    {
        Services services;
        ImageDrags drags(services.store, services.images);
        const auto asset = GeneratedImageAsset::fromBytes(services.picture, "cat.png", "image/png");
        // No drag takes over the mime data here, so the test owns it and frees it.
        const std::unique_ptr<QMimeData> data(drags.mimeDataFor(asset, services.picture));
        QVERIFY(data);
        QCOMPARE(data->urls().size(), 1);
        // The file exists as soon as the mime data does, so a receiver can read it straight away.
        QFile file(data->urls().front().toLocalFile());
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("cat.png"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), services.picture);
        QCOMPARE(data->data(QStringLiteral("image/png")), services.picture);
        // The decoded picture is offered beside the file and the PNG bytes, for programs that take
        // images and not files.
        QCOMPARE(qvariant_cast<QImage>(data->imageData()).size(), QSize(12, 8));

        // A second drag of the same name keeps it, beside the first.
        const std::unique_ptr<QMimeData> again(drags.mimeDataFor(asset, services.picture));
        // Both files are called cat.png, so the addresses can differ only in their folder. The
        // first must stay, as its receiver may still be reading it.
        QVERIFY(again->urls().front() != data->urls().front());
        QCOMPARE(again->urls().front().fileName(), QStringLiteral("cat.png"));
        QVERIFY(QFile::exists(file.fileName()));
        // Bytes that do not decode as a picture give no mime data at all.
        QVERIFY(!drags.mimeDataFor(asset, QByteArray("no picture")));
    }

    void messageMenuOffersAUsersText()
    {
        Services services;
        const auto screen = started(services);
        QVERIFY(screen);
        // The list has its own parentheses because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        QCOMPARE(textsOf(screen->messageMenu(services.promptId)), (QStringList{"复制文字", "复制到输入框"}));
        QVERIFY(screen->messageMenu(services.answerId).isEmpty());

        // The picture index is -1 because the action concerns the message and not one of its
        // pictures.
        screen->runMenuAction(ContextMenus::CopyText, services.promptId, -1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("一只橘猫"));
        // Into the composer after what is being written, never over it.
        Draft &draft = *screen->workspace()->draft();
        screen->runMenuAction(ContextMenus::CopyIntoComposer, services.promptId, -1);
        // An empty composer takes the text alone, without a leading line break; the second copy
        // below goes on a line of its own.
        QCOMPARE(draft.text(), QStringLiteral("一只橘猫"));
        draft.setText(QStringLiteral("在窗台上"));
        screen->runMenuAction(ContextMenus::CopyIntoComposer, services.promptId, -1);
        QCOMPARE(draft.text(), QStringLiteral("在窗台上\n一只橘猫"));
    }
};

// Written out in place of QTEST_MAIN because the environment has to change before the application
// object exists.
int main(int argc, char **argv)
{
    // Saved images land in this home's Downloads, not the user's.
    QTemporaryDir home(QDir::temp().filePath(QStringLiteral("desktop-actions-home-XXXXXX")));
    qputenv("HOME", QFile::encodeName(home.path()));
    // Set as well because an XDG_CONFIG_HOME inherited from the user would take precedence over
    // the new home's .config folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    QGuiApplication app(argc, argv);
    TestDesktopActions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_actions.moc"
