#include "AmbientMotion.h"
#include "AsyncTestSupport.h"
#include "ComposerFramePainter.h"
#include "EnvConfig.h"
#include "ImagePickerModel.h"
#include "WorkspaceLayout.h"
#include "WorkspaceScreen.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <numbers>

using namespace WorkspaceLayout;

class TestWorkspaceScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // The screen uses the per-user store; point it at a fresh folder.
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        QCoreApplication::setApplicationName(QStringLiteral("Velora"));
        EnvConfig::loadFiles({});
    }

    void breakpoints_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<double>("panel");
        QTest::addColumn<double>("gap");
        QTest::newRow("narrow") << 900.0 << false << 320.0 << 10.0;
        QTest::newRow("just under the gap step") << 959.0 << false << 320.0 << 10.0;
        QTest::newRow("gap step") << 960.0 << false << 320.0 << 14.0;
        QTest::newRow("just narrow") << 1119.0 << false << 320.0 << 14.0;
        QTest::newRow("wide") << 1120.0 << true << 320.0 << 14.0;
        QTest::newRow("wider panel") << 1360.0 << true << 340.0 << 14.0;
    }
    void breakpoints()
    {
        QFETCH(double, width);
        QTEST(isWide(width), "wide");
        QTEST(inlinePanelWidth(width), "panel");
        QTEST(outerGap(width), "gap");
    }

    void widths_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("column");
        QTest::addColumn<double>("composer");
        QTest::addColumn<double>("userText");
        QTest::addColumn<double>("botText");
        QTest::newRow("phone-like") << 650.0 << 630.0 << 630.0 << 630.0 << 520.0 << 598.0;
        QTest::newRow("medium") << 900.0 << 880.0 << 880.0 << 760.0 << 460.0 << 828.0;
        QTest::newRow("at 980") << 980.0 << 960.0 << 960.0 << 820.0 << 520.0 << 860.0;
        QTest::newRow("large") << 1800.0 << 1400.0 << 980.0 << 820.0 << 520.0 << 860.0;
    }
    void widths()
    {
        QFETCH(double, window);
        QFETCH(double, available);
        QTEST(timelineColumnWidth(available, window), "column");
        QTEST(composerWidth(available, window), "composer");
        QTEST(bubbleTextWidth(true, window), "userText");
        QTEST(bubbleTextWidth(false, window), "botText");
    }

    void composerRowBreakpoint()
    {
        QVERIFY(!composerControlsInOneRow(699.5));
        QVERIFY(composerControlsInOneRow(700));
    }

    void placeholderProportions_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<double>("ratio");
        QTest::newRow("3:2") << "1536x1024" << 1.5;
        QTest::newRow("2:3") << "1024x1536" << 2.0 / 3.0;
        QTest::newRow("2K wide") << "2048x1152" << 16.0 / 9.0;
        QTest::newRow("4K wide") << "3840x2160" << 16.0 / 9.0;
        QTest::newRow("4K tall") << "2160x3840" << 9.0 / 16.0;
        QTest::newRow("2K square") << "2048x2048" << 1.0;
        QTest::newRow("auto") << "auto" << 1.0;
    }
    void placeholderProportions()
    {
        QFETCH(QString, size);
        QFETCH(double, ratio);
        QCOMPARE(placeholderAspectRatio(size), ratio);
        QCOMPARE(220 / placeholderAspectRatio(size), 220 / ratio); // the card is 220 wide
    }

    void previewFitsThePicture_data()
    {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QSizeF>("shown");
        // A 1000 x 800 window leaves a box of 940 x 672.
        QTest::newRow("tall: the height limits") << QSizeF(1080, 1920) << QSizeF(378, 672);
        QTest::newRow("wide: the width limits") << QSizeF(3840, 2160) << QSizeF(940, 528.75);
        QTest::newRow("small: grows to the box") << QSizeF(100, 100) << QSizeF(672, 672);
        QTest::newRow("not known yet") << QSizeF() << QSizeF(940, 672);
    }
    void previewFitsThePicture()
    {
        // The preview's tap area is the picture itself, so the bands beside it close the preview.
        QFETCH(QSizeF, picture);
        QTEST(previewImageSize(picture, QSizeF(1000, 800)), "shown");
    }

    void frameSweep()
    {
        // The light starts at P * progress along the outline, wraps at its length, and is 0.26 P long.
        const QSizeF size(800, 160);
        const double perimeter = 2 * (800 + 160) - 240 + 60 * std::numbers::pi;
        const auto [start, length] = ComposerFramePainter::sweepSegment(size, 1800, 0.5);
        QCOMPARE(start, std::fmod(perimeter * 0.5, 1800));
        QCOMPARE(length, 0.26 * perimeter);
    }

    void onlyRowsArrivingAtTheEndAnimate()
    {
        const auto message = [](qint64 id, Role role) {
            return ChatMessage({.id = id, .text = QString::number(id), .role = role});
        };
        MessageListModel model;
        model.reset({message(1, Role::user), message(2, Role::bot)});
        QVERIFY(!model.takeEntryAnimation(0) && !model.takeEntryAnimation(1)); // opened: shown at once

        model.append(message(3, Role::user));
        const ChatMessage placeholder({.role = Role::bot, .deliveryState = MessageDeliveryState::pending});
        model.append(placeholder);
        QVERIFY(!model.takeEntryAnimation(2)); // no longer the last row when it is built
        QVERIFY(model.takeEntryAnimation(3));
        QVERIFY(!model.takeEntryAnimation(3)); // built again when scrolled back: shown at once

        model.replaceOrAppend([](const ChatMessage &m) { return !m.id(); }, message(4, Role::bot));
        QVERIFY(model.takeEntryAnimation(3)); // the answer replacing the placeholder is a new row

        model.prepend({message(0, Role::bot)});
        QVERIFY(!model.takeEntryAnimation(0));
        model.append(message(5, Role::bot));
        model.reset({message(5, Role::bot)});
        QVERIFY(!model.takeEntryAnimation(0)); // a reset forgets rows that never showed
    }

    void decorationRestsWhenIdle()
    {
        QWindow window;
        window.resize(200, 200);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AmbientMotion motion;
        motion.setIdleAfterMs(200);
        QVERIFY(motion.running());
        QVERIFY(waitUntil([&] { return !motion.running(); })); // nothing happened for a while
        QTest::mouseMove(&window, QPoint(50, 60));
        QVERIFY(waitUntil([&] { return motion.running(); })); // the user is back
        window.hide();
        QVERIFY(waitUntil([&] { return !motion.running(); })); // the application is no longer active
    }

    void pickerShowsFoldersAndImagesAndTakesSeveral()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath("Pictures/trips");
        for (const char *name : {"b.png", "A.JPG", "notes.txt", "c.jpeg", ".hidden.png"})
            QFile(root.filePath(QStringLiteral("Pictures/") + name)).open(QIODevice::WriteOnly);
        QCOMPARE(ImagePickerModel::startFolder(root.filePath("Pictures"), root.path()),
                 root.filePath("Pictures"));
        QCOMPARE(ImagePickerModel::startFolder(root.filePath("none"), root.path()), root.path());

        ImagePickerModel picker;
        picker.open(root.filePath("Pictures"));
        const auto names = [&] {
            QStringList list;
            for (int row = 0; row < picker.rowCount(); ++row)
                list << picker.data(picker.index(row), ImagePickerModel::NameRole).toString();
            return list;
        };
        QCOMPARE(names(), QStringList({"trips", "A.JPG", "b.png", "c.jpeg"})); // folders first, images only
        QCOMPARE(picker.confirmText(), QStringLiteral("选择"));
        picker.activate(3);
        picker.activate(1);
        QCOMPARE(picker.confirmText(), QStringLiteral("选择（2）"));
        QVERIFY(picker.data(picker.index(1), ImagePickerModel::SelectedRole).toBool());
        picker.activate(0); // into the sub-folder; the selection is kept
        QVERIFY(picker.rowCount() == 0 && picker.canGoUp());
        picker.goUp();
        QCOMPARE(picker.folder(), root.filePath("Pictures"));
        QCOMPARE(picker.takeSelection(), QList<QUrl>({QUrl::fromLocalFile(root.filePath("Pictures/c.jpeg")),
                                                      QUrl::fromLocalFile(root.filePath("Pictures/A.JPG"))}));
        QCOMPARE(picker.selectedCount(), 0);
    }

    void textsAndEnablingFollowTheState()
    {
        WorkspaceScreen screen;
        ChatWorkspace &workspace = *screen.workspace();
        // Before start-up: no session, so typing and sending are off; size and quality stay usable.
        QCOMPARE(screen.panelSubtitle(), QStringLiteral("准备开始新的图像创作"));
        QCOMPARE(screen.heroTitle(), QStringLiteral("欢迎使用 Velora"));
        QVERIFY(!screen.promptEnabled() && !screen.referenceEnabled() && !screen.sendEnabled());
        QVERIFY(screen.optionsEnabled());

        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        const QString title = workspace.activeSession()->title;
        QCOMPARE(screen.heroTitle(), QStringLiteral("欢迎回到「%1」").arg(title));
        QCOMPARE(screen.heroSessions(), QStringLiteral("1 个本地会话"));
        QCOMPARE(screen.heroImages(), QStringLiteral("0 张图片"));
        QCOMPARE(screen.statusCount(), QStringLiteral("消息 0 条"));
        QVERIFY(screen.statusTime().startsWith(QStringLiteral("最近活跃 ")));
        QVERIFY(screen.promptEnabled() && screen.sendEnabled() && screen.referenceEnabled());
        const QVariantMap row = screen.sessions().front().toMap();
        QCOMPARE(row.value("countText").toString(), QStringLiteral("消息 0 条"));
        QVERIFY(row.value("isActive").toBool());

        QCOMPARE(screen.referencePillText(), QStringLiteral("参考图"));
        QCOMPARE(screen.sizePillText(), QStringLiteral("尺寸 · 自动"));
        workspace.updateGenerationSize(QStringLiteral("3840x2160"));
        workspace.updateGenerationQuality(QStringLiteral("medium"));
        QCOMPARE(screen.sizePillText(), QStringLiteral("尺寸 · 16:9（4K）"));
        QCOMPARE(screen.qualityPillText(), QStringLiteral("质量 · 中等质量"));
        QCOMPARE(screen.sizeChoices().size(), 8);
        QCOMPARE(screen.sizeChoices()[6].toMap().value("text").toString(),
                 QStringLiteral("尺寸 · 16:9（4K）"));

        QCOMPARE(screen.reservedHeight(1200), 176);
        workspace.appendSelectedImageAttachments({ChatImageAttachment("x", "a.png", "image/png")});
        QCOMPARE(screen.referencePillText(), QStringLiteral("参考图 1"));
        QCOMPARE(screen.pendingHeading(), QStringLiteral("已选择参考图（1 张）"));
        QCOMPARE(screen.composerHint(), QStringLiteral("输入描述，结合参考图一起生成..."));
        QCOMPARE(screen.reservedHeight(650), 322);
        QVERIFY(
            screen.pendingImages().front().toMap().value("source").toString().startsWith("image://velora/"));
        QVERIFY(!screen.olderPillVisible());
    }

    void dialogsAreAnsweredFromTheView()
    {
        WorkspaceScreen screen;
        ChatWorkspace &workspace = *screen.workspace();
        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        const qint64 session = workspace.activeSession()->id;

        QSignalSpy notices(&screen, &WorkspaceScreen::noticeRequested);
        connect(&screen, &WorkspaceScreen::renameRequested, &screen, [&](int id, const QString &current) {
            QCOMPARE(current, workspace.activeSession()->title);
            screen.answer(id, QStringLiteral("月球系列"));
        });
        workspace.renameSession(session);
        QVERIFY(waitUntil([&] { return workspace.activeSession()->title == QStringLiteral("月球系列"); }));
        QCOMPARE(notices.last()[0].toString(), QStringLiteral("会话已重命名。"));

        connect(&screen, &WorkspaceScreen::confirmRequested, &screen,
                [&](int id, const QString &title, const QString &text, const QString &label) {
                    QCOMPARE(title, QStringLiteral("清空当前会话"));
                    QCOMPARE(text, QStringLiteral("将清空“月球系列”中的所有消息和生图记录。"));
                    QCOMPARE(label, QStringLiteral("清空"));
                    screen.answer(id, false);
                });
        workspace.clearMessages();
        QTest::qWait(50);
        QCOMPARE(notices.size(), 1); // declined: nothing happened

        screen.copyText(QStringLiteral("整段文字"));
        QCOMPARE(notices.last()[0].toString(), QStringLiteral("文字已复制"));
        QCOMPARE(notices.last()[1].toInt(), 4000);
    }
};

QTEST_MAIN(TestWorkspaceScreen)
#include "tst_workspace_screen.moc"
