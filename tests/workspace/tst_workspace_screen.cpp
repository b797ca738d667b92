#include "AmbientMotion.h"
#include "AsyncTestSupport.h"
#include "ComposerFramePainter.h"
#include "DialogBridge.h"
#include "GeneratedImageHistorySheet.h"
#include "GenerationQueue.h"
#include "ImageCache.h"
#include "ImageFixtures.h"
#include "ImagePickerModel.h"
#include "ImageProvider.h"
#include "ImageServiceProcess.h"
#include "LocalStorageService.h"
#include "Platform.h"
#include "RecordingDesktop.h"
#include "ScreenServices.h"
#include "Settings.h"
#include "SpinnerPainter.h"
#include "WorkspaceLayout.h"
#include "WorkspaceScreen.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMetaProperty>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>
#include <numbers>
#include <vector>

namespace {

QString keyOf(const QVariant &shownImage)
{
    return shownImage.toMap().value("source").toString().remove(QStringLiteral("image://velora/"));
}

/// The colour in the middle of the picture a key stands for; invalid when the key shows nothing.
QColor shownColour(ImageCache &images, const QString &key)
{
    const QImage image = awaitFuture(images.decode(key, QSize()));
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

/// A stored session of `count` messages, each with one picture of its own colour.
qint64 storeMessagesWithPictures(LocalStorageService &store, int count, Role role)
{
    awaitFuture(store.initialize());
    const ChatSessionInfo session = awaitFuture(store.createSession());
    for (int i = 0; i < count; ++i) {
        const QByteArray png = solidPng({8, 8}, QColor::fromHsv(i * 7 % 360, 255, 255));
        ChatMessage::Fields fields{.text = QString::number(i), .role = role};
        if (role == Role::user)
            fields.localImages = {
                ChatImageAttachment(png, QStringLiteral("p.png"), QStringLiteral("image/png"))};
        else
            fields.generatedImages = {
                GeneratedImageAsset::fromBytes(png, QStringLiteral("g.png"), QStringLiteral("image/png"))};
        awaitFuture(store.saveMessage(ChatMessage(fields), session.id));
    }
    return session.id;
}

QCoro::Task<> confirmInto(DialogBridge &bridge, std::optional<bool> &into)
{
    into =
        co_await bridge.confirm(QStringLiteral("清空当前会话"), QStringLiteral("?"), QStringLiteral("清空"));
}

QCoro::Task<> askTitleInto(DialogBridge &bridge, std::optional<std::optional<QString>> &into)
{
    into = co_await bridge.askSessionTitle(QStringLiteral("旧标题"));
}

/// Acknowledges the notice a fresh store shows at start-up as the view would, so that afterwards only the
/// flows a case starts are running.
void acknowledgeNoticeWhenAsked(WorkspaceScreen &screen)
{
    PrivacyController *privacy = screen.workspace()->privacy();
    QObject::connect(screen.dialogs(), &DialogBridge::privacyNoticeRequested, privacy,
                     [&screen, privacy](int id) {
                         privacy->confirmNotice();
                         QObject::connect(
                             privacy, &PrivacyController::noticeConfirmed, privacy,
                             [&screen, id] { screen.dialogs()->answer(id, true); }, Qt::SingleShotConnection);
                     });
}

/// Starts the screen's workspace, its privacy notice acknowledged when asked; true once it is ready.
bool startAcknowledged(WorkspaceScreen &screen)
{
    acknowledgeNoticeWhenAsked(screen);
    screen.workspace()->start();
    return waitUntil([&] { return !screen.workspace()->isInitializing(); });
}

/// One property of a view object as a binding to it shows it: read again each time its signal announces a
/// change, and only then.
class BoundProperty : public QObject
{
    Q_OBJECT

public:
    BoundProperty(QObject *view, const QMetaProperty &property) : m_view(view), m_property(property)
    {
        connect(view, property.notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("read()")));
        read();
    }

    QString name() const
    {
        return QStringLiteral("%1.%2").arg(m_view->metaObject()->className(), m_property.name());
    }
    QVariant shown() const { return m_shown; }
    QVariant now() const { return m_property.read(m_view); }

public Q_SLOTS:
    void read() { m_shown = now(); }

private:
    QObject *m_view;
    QMetaProperty m_property;
    QVariant m_shown;
};

/// Every property of the screen's view objects that announces its changes, as a view bound to it shows it.
class BoundViews
{
public:
    explicit BoundViews(const QList<QObject *> &views)
    {
        for (QObject *view : views) {
            const QMetaObject *type = view->metaObject();
            for (int i = type->propertyOffset(); i < type->propertyCount(); ++i) {
                if (!type->property(i).hasNotifySignal())
                    continue;
                auto property = std::make_unique<BoundProperty>(view, type->property(i));
                const QVariant shown = property->shown();
                m_bound.push_back({std::move(property), shown});
            }
        }
    }

    /// The properties ("SessionsView.heroTitle") a bound view shows out of date, changed since their last
    /// announcement; empty when there are none.
    QString stale()
    {
        QStringList stale;
        for (Bound &bound : m_bound) {
            const QVariant now = bound.property->now();
            if (now != bound.lastLook)
                m_changed.insert(bound.property->name());
            bound.lastLook = now;
            if (now != bound.property->shown())
                stale << bound.property->name();
        }
        return stale.join(QLatin1Char(' '));
    }

    /// The properties that had the same value at every look; empty when there are none.
    QString neverChanged() const
    {
        QStringList unchanged;
        for (const Bound &bound : m_bound) {
            if (!m_changed.contains(bound.property->name()))
                unchanged << bound.property->name();
        }
        return unchanged.join(QLatin1Char(' '));
    }

private:
    struct Bound
    {
        std::unique_ptr<BoundProperty> property;
        QVariant lastLook;
    };

    std::vector<Bound> m_bound;
    QSet<QString> m_changed;
};

} // namespace

class TestWorkspaceScreen : public QObject
{
    Q_OBJECT

    using Services = ScreenServices;

private slots:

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
        QTEST(WorkspaceLayout::isWide(width), "wide");
        QTEST(WorkspaceLayout::inlinePanelWidth(width), "panel");
        QTEST(WorkspaceLayout::outerGap(width), "gap");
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
        QTEST(WorkspaceLayout::timelineColumnWidth(available, window), "column");
        QTEST(WorkspaceLayout::composerWidth(available, window), "composer");
        QTEST(WorkspaceLayout::bubbleTextWidth(true, window), "userText");
        QTEST(WorkspaceLayout::bubbleTextWidth(false, window), "botText");
    }

    void composerRowBreakpoint()
    {
        QVERIFY(!WorkspaceLayout::composerControlsInOneRow(699.5));
        QVERIFY(WorkspaceLayout::composerControlsInOneRow(700));
    }

    void variationsStandInAGrid_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<double>("width"); // the bubble's width
        QTest::addColumn<int>("columns");
        QTest::newRow("one image") << 1 << 860.0 << 1;
        QTest::newRow("two side by side") << 2 << 860.0 << 2;
        QTest::newRow("three in a row") << 3 << 860.0 << 3;
        QTest::newRow("four two by two") << 4 << 860.0 << 2;
        QTest::newRow("three where two fit: two rows of two and one") << 3 << 598.0 << 2;
        QTest::newRow("exactly two tiles wide") << 2 << 532.0 << 2;
        QTest::newRow("a hair narrower: one column") << 2 << 531.0 << 1;
        QTest::newRow("narrower than a tile") << 3 << 200.0 << 1;
        QTest::newRow("no images") << 0 << 860.0 << 1;
    }
    void variationsStandInAGrid()
    {
        QFETCH(int, images);
        QFETCH(double, width);
        QTEST(WorkspaceLayout::imageGridColumns(images, width), "columns");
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
        QCOMPARE(WorkspaceLayout::placeholderAspectRatio(size), ratio);
        QCOMPARE(220 / WorkspaceLayout::placeholderAspectRatio(size), 220 / ratio); // the card is 220 wide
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
        QTEST(WorkspaceLayout::previewImageSize(picture, QSizeF(1000, 800)), "shown");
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
        ImageCache images;
        MessageListModel model(images);
        model.reset({message(1, Role::user), message(2, Role::bot)});
        QVERIFY(!model.takeEntryAnimation(0) && !model.takeEntryAnimation(1)); // opened: shown at once

        model.append(message(3, Role::user));
        const ChatMessage placeholder(
            {.role = Role::bot, .deliveryState = MessageDeliveryState::pending, .jobId = 7});
        model.append(placeholder);
        QVERIFY(!model.takeEntryAnimation(2)); // no longer the last row when it is built
        QVERIFY(model.takeEntryAnimation(3));
        QVERIFY(!model.takeEntryAnimation(3)); // built again when scrolled back: shown at once

        model.replacePlaceholder(7, message(4, Role::bot));
        QVERIFY(!model.takeEntryAnimation(3)); // the answer takes the placeholder's place at once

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
        QCOMPARE(Platform::pictureFolder(root.filePath("Pictures"), root.path()), root.filePath("Pictures"));
        QCOMPARE(Platform::pictureFolder(root.filePath("none"), root.path()), root.path());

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

    void elapsedText_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("a moment: nothing") << 9 << QString();
        QTest::newRow("from ten seconds") << 10 << QStringLiteral("已用时 10 秒");
        QTest::newRow("under a minute") << 59 << QStringLiteral("已用时 59 秒");
        QTest::newRow("a minute") << 60 << QStringLiteral("已用时 1 分 00 秒");
        QTest::newRow("minutes") << 605 << QStringLiteral("已用时 10 分 05 秒");
    }
    void elapsedText()
    {
        QFETCH(int, seconds);
        QTEST(TimelineView::elapsedText(seconds), "text");
    }

    void progressStatus_data()
    {
        QTest::addColumn<bool>("clearing");
        QTest::addColumn<std::optional<double>>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("no upgrade") << false << std::optional<double>() << QString();
        QTest::newRow("upgrade just begun")
            << false << std::optional(0.0)
            << QStringLiteral("正在升级本地数据（0%），会话与图片都在，完成后自动打开");
        QTest::newRow("upgrade rounded")
            << false << std::optional(0.426)
            << QStringLiteral("正在升级本地数据（43%），会话与图片都在，完成后自动打开");
        QTest::newRow("upgrade done")
            << false << std::optional(1.0)
            << QStringLiteral("正在升级本地数据（100%），会话与图片都在，完成后自动打开");
        QTest::newRow("no clearing") << true << std::optional<double>() << QString();
        QTest::newRow("clearing rounded")
            << true << std::optional(0.426) << QStringLiteral("正在清空本地数据（43%），完成后回到初始状态");
    }
    void progressStatus()
    {
        QFETCH(bool, clearing);
        QFETCH(std::optional<double>, progress);
        QFETCH(QString, text);
        QCOMPARE(clearing ? ChatWorkspace::clearingStatusFor(progress)
                          : ChatWorkspace::upgradeStatusFor(progress),
                 text);
    }

    void textsAndEnablingFollowTheState()
    {
        Services services;
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        const SessionsView &sessions = *screen.sessionsView();
        const ComposerView &composer = *screen.composerView();
        // Before start-up: no session, so typing and sending are off; size and quality stay usable. The
        // counts are not known yet, so none reads as zero.
        QCOMPARE(sessions.panelSubtitle(), QStringLiteral("准备开始新的图像创作"));
        QCOMPARE(sessions.heroTitle(), QStringLiteral("正在载入本地会话与图片…"));
        QCOMPARE(sessions.heroSessions(), QStringLiteral("载入中"));
        QCOMPARE(sessions.heroImages(), QStringLiteral("载入中"));
        QVERIFY(!composer.promptEnabled() && !composer.referenceEnabled() && !composer.sendEnabled());

        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        const QString title = workspace.sessionList()->activeSession()->title;
        QCOMPARE(sessions.heroTitle(), QStringLiteral("欢迎回到「%1」").arg(title));
        QCOMPARE(sessions.heroSessions(), QStringLiteral("1 个本地会话"));
        QCOMPARE(sessions.heroImages(), QStringLiteral("0 张图片"));
        QCOMPARE(sessions.statusCount(), QStringLiteral("消息 0 条"));
        QVERIFY(sessions.statusTime().startsWith(QStringLiteral("最近活跃 ")));
        QVERIFY(composer.promptEnabled() && composer.referenceEnabled());
        // Nothing to send yet: the button says so, and a prompt of blanks is still nothing.
        QVERIFY(!composer.sendEnabled());
        workspace.draft()->setText(QStringLiteral("   "));
        QVERIFY(!composer.sendEnabled());
        workspace.draft()->setText(QStringLiteral("灯塔"));
        QVERIFY(composer.sendEnabled());
        workspace.draft()->setText(QString());
        const QVariantMap row = sessions.sessions().front().toMap();
        QCOMPARE(row.value("countText").toString(), QStringLiteral("消息 0 条"));
        QVERIFY(row.value("isActive").toBool());

        QCOMPARE(composer.referencePillText(), QStringLiteral("参考图"));
        QCOMPARE(composer.sizePillText(), QStringLiteral("尺寸 · 自动"));
        workspace.composer()->updateSize(QStringLiteral("3840x2160"));
        workspace.composer()->updateQuality(QStringLiteral("medium"));
        QCOMPARE(composer.sizePillText(), QStringLiteral("尺寸 · 16:9（4K）"));
        QCOMPARE(composer.qualityPillText(), QStringLiteral("质量 · 中等质量"));
        QCOMPARE(composer.sizeChoices().size(), 8);
        QCOMPARE(composer.sizeChoices()[6].toMap().value("text").toString(),
                 QStringLiteral("尺寸 · 16:9（4K）"));

        QVERIFY(!composer.hasPendingImages());
        workspace.composer()->appendAttachments({ChatImageAttachment("x", "a.png", "image/png")});
        QCOMPARE(composer.referencePillText(), QStringLiteral("参考图 1"));
        QCOMPARE(composer.pendingHeading(), QStringLiteral("已选择参考图（1 张）"));
        QCOMPARE(composer.composerHint(), QStringLiteral("输入描述，结合参考图一起生成..."));
        QVERIFY(composer.hasPendingImages());
        QVERIFY(composer.sendEnabled()); // a reference alone is enough to send
        QVERIFY(composer.pendingImages().front().toMap().value("source").toString().startsWith(
            "image://velora/"));
        QVERIFY(!screen.timelineView()->olderPillVisible());

        // While generations run the next prompt is written and sent (it joins the queue); with nothing to
        // send, the button offers the stop.
        std::optional<GenerationJob> job = workspace.lock()->start();
        QVERIFY(composer.promptEnabled() && composer.referenceEnabled() && composer.sendEnabled());
        QVERIFY(!composer.stopOffered());
        workspace.composer()->removeAttachmentAt(0);
        QVERIFY(composer.stopOffered() && !composer.sendEnabled());
        job.reset();
        QVERIFY(!composer.stopOffered());
    }

    /// Each menu of the composer marks one entry, the value a send takes; a model that makes one image per
    /// request marks 1 whatever count was chosen.
    void theComposerMenusMarkTheCurrentValue_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QVariant>("chosen");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QVariant>("marked");
        QTest::newRow("size") << "size" << QVariant("1536x1024") << "" << QVariant("1536x1024");
        QTest::newRow("quality") << "quality" << QVariant("high") << "" << QVariant("high");
        QTest::newRow("count") << "count" << QVariant(3) << "" << QVariant(3);
        QTest::newRow("count held to one") << "count" << QVariant(4) << "dall-e-3" << QVariant(1);
    }

    void theComposerMenusMarkTheCurrentValue()
    {
        QFETCH(QString, menu);
        QFETCH(QVariant, chosen);
        QFETCH(QString, model);
        QFETCH(QVariant, marked);
        Services services;
        if (!model.isEmpty()) {
            services.settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
            services.settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), model);
        }
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        const ComposerView &composer = *screen.composerView();
        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        const auto markedIn = [](const QVariantList &choices) {
            QVariantList values;
            for (const QVariant &entry : choices) {
                if (entry.toMap().value("current").toBool())
                    values.append(entry.toMap().value("value"));
            }
            return values;
        };
        // Before any choice the defaults are marked: automatic size and quality, one image.
        QCOMPARE(markedIn(composer.sizeChoices()), QVariantList{QVariant("auto")});
        QCOMPARE(markedIn(composer.qualityChoices()), QVariantList{QVariant("auto")});
        QCOMPARE(markedIn(composer.countChoices()), QVariantList{QVariant(1)});

        QSignalSpy changed(&composer, &ComposerView::optionsChanged);
        if (menu == "size")
            workspace.composer()->updateSize(chosen.toString());
        else if (menu == "quality")
            workspace.composer()->updateQuality(chosen.toString());
        else
            workspace.composer()->updateCount(chosen.toInt());
        QVERIFY(!changed.isEmpty()); // the menus are read again
        const QVariantList choices = menu == "size"      ? composer.sizeChoices()
                                     : menu == "quality" ? composer.qualityChoices()
                                                         : composer.countChoices();
        QCOMPARE(markedIn(choices), QVariantList{marked});
    }

    /// The strip above the composer lists each job with its session, the start of its prompt and its place
    /// or time; a session's row tells how many of its jobs run or wait.
    void theStripAndTheSessionRowsTellTheJobs()
    {
        ImageServiceProcess service;
        service.setBehaviour({{"mode", "b64"}, {"delayMs", 60000}});
        Services services;
        services.settings = FixedSettings{{QStringLiteral("OPENAI_BASE_URL"), service.origin()},
                                          {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("k")}};
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        for (const QString &prompt :
             {QStringLiteral("海边的灯塔，黄昏时分的金色光线"), QStringLiteral("雪山")}) {
            const int before = workspace.queue()->rowCount();
            workspace.draft()->setText(prompt);
            workspace.sending()->handleSend();
            QVERIFY(waitUntil([&] { return workspace.queue()->rowCount() == before + 1; }));
        }
        const QString title = workspace.sessionList()->activeSession()->title; // named by the first prompt
        const GenerationQueue::Job running = workspace.queue()->jobs()[0];
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(screen.queueLine(double(workspace.queue()->jobs()[1].id), now),
                 title + QStringLiteral(" · 雪山 · 排队中 · 第 1 个"));
        QCOMPARE(
            screen.queueLine(double(running.id), double(running.startedAt.addSecs(75).toMSecsSinceEpoch())),
            title + QStringLiteral(" · 海边的灯塔，黄昏时分的金… · 生成中，已用时 1 分 15 秒"));
        QCOMPARE(screen.sessionsView()->sessions().front().toMap().value("jobsText").toString(),
                 QStringLiteral("生成中 1 个 · 排队 1 个"));

        // A line opens its job's session.
        workspace.sessionActions()->createSession();
        QVERIFY(waitUntil([&] { return workspace.sessionList()->sessions().size() == 2; }));
        screen.openJobSession(double(running.id));
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id == running.sessionId; }));

        workspace.queue()->stopAll();
        QVERIFY(waitUntil([&] { return !workspace.lock()->isSending(); }));
        for (const QVariant &row : screen.sessionsView()->sessions())
            QCOMPARE(row.toMap().value("jobsText").toString(), QString());
    }

    /// Asked to exit while a generation runs, the question goes once that generation has ended, and the
    /// window stays; closing it then leaves without a question.
    void exitQuestionGoesWithItsGeneration()
    {
        Services services;
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        QVERIFY(startAcknowledged(screen));
        QSignalSpy asked(screen.dialogs(), &DialogBridge::exitQuestionRequested);
        QSignalSpy withdrawn(screen.dialogs(), &DialogBridge::exitQuestionWithdrawn);
        QSignalSpy approved(&workspace, &ChatWorkspace::exitApproved);
        std::optional<GenerationJob> job = workspace.lock()->start();
        workspace.requestExit();
        QVERIFY(waitUntil([&] { return asked.size() == 1; }));
        job.reset();
        QCOMPARE(withdrawn.size(), 1);
        QCOMPARE(withdrawn[0][0], asked[0][0]);
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QVERIFY(approved.isEmpty());
        workspace.requestExit();
        QVERIFY(waitUntil([&] { return approved.size() == 1; }));
        QCOMPARE(asked.size(), 1);
    }

    void viewsAnnounceEveryChange()
    {
        // Start-up, opening a long session and reading its older page, references and options, a generation
        // running, and deleting a session with pictures: the views' texts and flags change on the way, and a
        // view bound to them is never left showing an old one.
        Services services;
        // More pictures than the first page of messages and of the history.
        const qint64 pictures = storeMessagesWithPictures(services.store, 60, Role::bot);
        awaitFuture(services.store.createSession()); // opened at start
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        acknowledgeNoticeWhenAsked(screen);
        connect(screen.dialogs(), &DialogBridge::confirmRequested, &screen,
                [&](int id) { screen.dialogs()->answer(id, true); });
        BoundViews views({screen.sessionsView(), screen.composerView(), screen.timelineView()});

        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        QCOMPARE(views.stale(), QString());

        workspace.sessionActions()->openSession(pictures);
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id == pictures; }));
        QCOMPARE(views.stale(), QString());
        QVERIFY(screen.timelineView()->olderPillVisible());
        screen.timelineView()->scrolledNearTop(0);
        QVERIFY(waitUntil([&] { return workspace.timeline()->messages().size() == 60; }));
        QCOMPARE(views.stale(), QString());
        QCOMPARE(screen.sessionsView()->heroImages(), QStringLiteral("48 张图片"));
        workspace.history()->loadMore();
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(screen.sessionsView()->heroImages(), QStringLiteral("60 张图片"));
        QCOMPARE(views.stale(), QString());

        workspace.draft()->setText(QStringLiteral("灯塔"));
        QCOMPARE(views.stale(), QString());
        workspace.draft()->setText(QString());
        workspace.composer()->appendAttachments({ChatImageAttachment("x", "a.png", "image/png")});
        workspace.composer()->updateSize(QStringLiteral("3840x2160"));
        workspace.composer()->updateQuality(QStringLiteral("medium"));
        workspace.composer()->updateCount(3);
        QCOMPARE(screen.composerView()->countPillText(), QStringLiteral("张数 · 3"));
        QCOMPARE(views.stale(), QString());
        // A model that makes one image per request offers one, and says why, from the next change on.
        services.settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        services.settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), QStringLiteral("dall-e-3"));
        workspace.composer()->updateCount(4);
        QCOMPARE(screen.composerView()->countPillText(), QStringLiteral("张数 · 1"));
        QCOMPARE(screen.composerView()->countChoices().size(), 1);
        QCOMPARE(screen.composerView()->countNote(), QStringLiteral("模型 dall-e-3 每次只生成 1 张图片。"));
        QCOMPARE(views.stale(), QString());

        workspace.composer()->removeAttachmentAt(0); // with nothing to send, the button offers the stop
        std::optional<GenerationJob> job = workspace.lock()->start();
        QCOMPARE(views.stale(), QString());
        job.reset();
        QCOMPARE(views.stale(), QString());

        workspace.sessionActions()->deleteSession(pictures);
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(workspace.sessionList()->sessions().size(), 1);
        QCOMPARE(views.stale(), QString());
        // The pill says "正在载入更早消息" only while the page is read, which may end before the call
        // returns.
        QCOMPARE(views.neverChanged(), QStringLiteral("TimelineView.olderPillText"));
    }

    void dialogsAreAnsweredFromTheView()
    {
        Services services;
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        QVERIFY(startAcknowledged(screen));
        const qint64 session = workspace.sessionList()->activeSession()->id;

        QSignalSpy notices(screen.dialogs(), &DialogBridge::noticeRequested);
        connect(screen.dialogs(), &DialogBridge::renameRequested, &screen,
                [&](int id, const QString &current) {
                    QCOMPARE(current, workspace.sessionList()->activeSession()->title);
                    screen.dialogs()->answer(id, QStringLiteral("月球系列"));
                });
        workspace.sessionActions()->renameSession(session);
        // The list follows the store before the flow says it is done.
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(workspace.sessionList()->activeSession()->title, QStringLiteral("月球系列"));
        QCOMPARE(notices.last()[0].toString(), QStringLiteral("会话已重命名。"));

        connect(screen.dialogs(), &DialogBridge::confirmRequested, &screen,
                [&](int id, const QString &title, const QString &text, const QString &label) {
                    QCOMPARE(title, QStringLiteral("清空当前会话"));
                    QCOMPARE(text, QStringLiteral("将清空“月球系列”中的所有消息和生图记录。"));
                    QCOMPARE(label, QStringLiteral("清空"));
                    screen.dialogs()->answer(id, false);
                });
        workspace.sessionActions()->clearMessages();
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(notices.size(), 1); // declined: nothing happened

        screen.copyText(QStringLiteral("整段文字"));
        QCOMPARE(notices.last()[0].toString(), QStringLiteral("文字已复制"));
        QCOMPARE(notices.last()[1].toInt(), 4000);
    }

    void progressRingShowsTheShareDone_data()
    {
        QTest::addColumn<double>("progress");
        // At 45°, 135°, 225° and 315° clockwise from the top: S solid, f faint track, - nothing.
        QTest::addColumn<QString>("ring");
        QTest::newRow("unknown total: the spinning three quarters") << -1.0 << "SSS-";
        QTest::newRow("a quarter") << 0.25 << "Sfff";
        QTest::newRow("a half") << 0.5 << "SSff";
        QTest::newRow("done") << 1.0 << "SSSS";
    }
    void progressRingShowsTheShareDone()
    {
        QFETCH(double, progress);
        QFETCH(QString, ring);
        SpinnerPainter painter;
        painter.setSize(QSizeF(40, 40));
        painter.setColor(Qt::red);
        painter.setLineWidth(4);
        painter.setProgress(progress);
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        painter.paint(&canvas);
        canvas.end();
        QString seen;
        for (const double degrees : {45.0, 135.0, 225.0, 315.0}) {
            const double radians = degrees * std::numbers::pi / 180;
            const int alpha =
                qAlpha(image.pixel(int(20 + 17.5 * std::sin(radians)), int(20 - 17.5 * std::cos(radians))));
            seen += alpha > 200 ? u'S' : alpha > 20 ? u'f' : u'-';
        }
        QCOMPARE(seen, ring);
    }

    void historySheetStaysWhileTheViewCloses()
    {
        Services services;
        const qint64 pictures = storeMessagesWithPictures(services.store, 2, Role::bot);
        awaitFuture(services.store.createSession()); // opened at start; the pictures are elsewhere
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));

        // "打开会话": the view is asked to close, and the sheet keeps its cards until the view has closed.
        workspace.history()->showGeneratedImageHistory();
        QPointer<GeneratedImageHistorySheet> sheet = screen.historySheet();
        QVERIFY(sheet);
        QSignalSpy closeAsked(sheet.data(), &GeneratedImageHistorySheet::closeRequested);
        sheet->openSession(pictures);
        QCOMPARE(closeAsked.size(), 1);
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id == pictures; }));
        QCOMPARE(screen.historySheet(), sheet.data());
        QCOMPARE(sheet->cards()->rowCount(), 2);
        sheet->close(); // what the view does once its closing animation is over
        QCOMPARE(screen.historySheet(), nullptr);

        // Opened again, closed with ✕ (the view closes, then ends the sheet), and opened once more.
        for (int opening = 0; opening < 2; ++opening) {
            workspace.history()->showGeneratedImageHistory();
            sheet = screen.historySheet();
            QVERIFY(sheet);
            QCOMPARE(sheet->cards()->rowCount(), 2);
            sheet->close();
            QCOMPARE(screen.historySheet(), nullptr);
        }
    }

    void imageKeysNameOnePictureForever()
    {
        // Pick a picture, remove it, pick another of the same size: the tile's key shows the new pixels;
        // the old key shows nothing any more, so no cache can hand back the first picture.
        Services services;
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        const auto pick = [&](QColor colour) {
            workspace.composer()->appendAttachments(
                {ChatImageAttachment(solidPng({64, 64}, colour), "a.png", "image/png")});
        };
        pick(Qt::red);
        const QString first =
            keyOf(screen.composerView()->pendingImages().front()); // readable the moment it is listed
        QCOMPARE(shownColour(services.images, first), QColor(Qt::red));
        workspace.composer()->updateSize(QStringLiteral("1024x1024"));
        QCOMPARE(keyOf(screen.composerView()->pendingImages().front()),
                 first); // unchanged while the picture is shown

        workspace.composer()->removeAttachmentAt(0);
        QCOMPARE(services.images.heldCount(), 0);
        pick(Qt::blue);
        const QString second = keyOf(screen.composerView()->pendingImages().front());
        QVERIFY(second != first);
        QCOMPARE(shownColour(services.images, second), QColor(Qt::blue));
        QVERIFY(!shownColour(services.images, first).isValid());
    }

    void tilesShowPicturesRoundedToTheirFrame()
    {
        // A wide picture in a tile's 520 × 440: cropped around its centre to exactly that size, the corners
        // outside the frame's radius left clear, so nothing of the picture shows past the rounded border.
        ImageCache images;
        QImage wide(900, 300, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        QPainter(&wide).fillRect(400, 100, 100, 100, Qt::red); // the centre survives the crop
        const QByteArray png = encodePng(wide);
        const QString source = images.sourceFor(png);
        images.retain(this, {png});
        const QString rounded = ImageCache::roundedSource(source, 36);
        QVERIFY(rounded.startsWith(QStringLiteral("image://velora/")));

        const QImage tile = awaitFuture(
            images.decode(rounded.mid(QStringLiteral("image://velora/").size()), QSize(520, 440)));
        QCOMPARE(tile.size(), QSize(520, 440));
        for (const QPoint corner : {QPoint(0, 0), QPoint(519, 0), QPoint(0, 439), QPoint(519, 439)})
            QCOMPARE(tile.pixelColor(corner).alpha(), 0);
        QCOMPARE(tile.pixelColor(260, 0).alpha(), 255); // the straight edges are drawn to the border
        QCOMPARE(tile.pixelColor(260, 220).red(), 255);
        QCOMPARE(tile.pixelColor(260, 220).alpha(), 255);

        // A picture smaller than the frame is framed at its own size, which the view enlarges: its copy costs
        // what the picture does, not what the frame would (a 2 × 2 answer cost a 520 × 440 copy at every
        // step).
        const QByteArray tiny = solidPng({2, 2}, Qt::red);
        images.retain(this, {png, tiny});
        const QString tinyRounded = ImageCache::roundedSource(images.sourceFor(tiny), 36);
        const QImage tinyTile = awaitFuture(
            images.decode(tinyRounded.mid(QStringLiteral("image://velora/").size()), QSize(520, 440)));
        QVERIFY(!tinyTile.isNull());
        QVERIFY2(tinyTile.width() <= 2 && tinyTile.height() <= 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(tinyTile.width()).arg(tinyTile.height())));

        // A picture still at its URL is shown as it is: nothing here can round it.
        const QString url = QStringLiteral("https://images.example/a.png");
        QCOMPARE(ImageCache::roundedSource(url, 36), url);
        images.retain(this, {});
    }

    void picturesBeyondTheLimitsEndWithTheirReason_data()
    {
        QTest::addColumn<QString>("shownAs");
        QTest::addColumn<QSize>("requestedSize");
        // Empty: a stored picture announcing 50000 × 50000 pixels; otherwise how the image service answers
        // the fetch of a picture known by its address.
        QTest::addColumn<QJsonObject>("served");
        QTest::addColumn<QString>("expected");
        const QString oversized =
            QStringLiteral("图片过大（单张最多 64 MB、6400 万像素），不予显示：50000×50000 像素");
        QTest::newRow("tile") << "tileSource" << QSize(520, 440) << QJsonObject() << oversized;
        QTest::newRow("preview") << "source" << QSize(1800, 1000) << QJsonObject() << oversized;
        QTest::newRow("preview at full size") << "source" << QSize() << QJsonObject() << oversized;
        QTest::newRow("by address, past the download limit")
            << "tileSource" << QSize(520, 440)
            << QJsonObject{{"faultOnFiles", true}, {"oversize", qint64(65) << 20}}
            << QStringLiteral("图片超过 64 MB，已停止下载。");
        QTest::newRow("by address, an HTTP error")
            << "source" << QSize(1800, 1000) << QJsonObject{{"fileStatus", 404}}
            << QStringLiteral("图片下载失败：HTTP 404");
    }

    void picturesBeyondTheLimitsEndWithTheirReason()
    {
        // An answer whose picture cannot be shown, in the timeline: the view's request ends in an error, and
        // the view reads why.
        QFETCH(QString, shownAs);
        QFETCH(QSize, requestedSize);
        QFETCH(QJsonObject, served);
        QFETCH(QString, expected);
        std::optional<ImageServiceProcess> service;
        GeneratedImageAsset image = GeneratedImageAsset::fromBytes(
            pngAnnouncing({50000, 50000}), QStringLiteral("g.png"), QStringLiteral("image/png"));
        if (!served.isEmpty()) {
            service.emplace();
            service->setBehaviour(served);
            // The query stands for a signed address's secret: no text may show it.
            image =
                GeneratedImageAsset::fromUrl(service->origin() + QStringLiteral("/files/g.png?sig=secret"),
                                             QStringLiteral("g.png"), QStringLiteral("image/png"));
        }
        Services services;
        awaitFuture(services.store.initialize());
        const ChatSessionInfo session = awaitFuture(services.store.createSession());
        awaitFuture(
            services.store.saveMessage(ChatMessage({.text = QStringLiteral("已完成图片生成，共 1 张。"),
                                                    .role = Role::bot,
                                                    .generatedImages = {image}}),
                                       session.id));
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        MessageListModel &messages = *workspace.timeline()->model();
        QCOMPARE(messages.rowCount(), 1);
        const QUrl source(messages.index(0)
                              .data(MessageListModel::GeneratedImagesRole)
                              .toList()
                              .value(0)
                              .toMap()
                              .value(shownAs)
                              .toString());
        QVERIFY(source.toString().startsWith(QStringLiteral("image://velora/")));

        ImageProvider provider(services.images);
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(
            source.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1), requestedSize));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QVERIFY(finished.wait());
        QCOMPARE(response->errorString(), expected);
        QCOMPARE(screen.timelineView()->imageFailureText(source), expected);
    }

    void namesForAssistiveTechnology()
    {
        // Images are named by their place and the prompt they were made from, read back with the answer
        // (none for an answer stored without one), references by their file; a session row says after its
        // title that it is the current one, then its other lines.
        Services services;
        awaitFuture(services.store.initialize());
        awaitFuture(services.store.createSession()); // an older one, not current
        const ChatSessionInfo session = awaitFuture(services.store.createSession());
        const QByteArray png = solidPng({8, 8}, Qt::red);
        const auto picture = [&] {
            return GeneratedImageAsset::fromBytes(png, QStringLiteral("g.png"), QStringLiteral("image/png"));
        };
        awaitFuture(services.store.saveMessage(
            ChatMessage({.text = QStringLiteral("灯塔"),
                         .role = Role::user,
                         .localImages = {ChatImageAttachment(png, QStringLiteral("参考.png"),
                                                             QStringLiteral("image/png"))}}),
            session.id));
        awaitFuture(services.store.saveMessage(ChatMessage({.text = QStringLiteral("已完成"),
                                                            .role = Role::bot,
                                                            .generatedImages = {picture(), picture()},
                                                            .prompt = QStringLiteral(" 黄昏的\n灯塔 ")}),
                                               session.id));
        awaitFuture(services.store.saveMessage(
            ChatMessage(
                {.text = QStringLiteral("旧答案"), .role = Role::bot, .generatedImages = {picture()}}),
            session.id));
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        QVERIFY(waitUntil([&] { return workspace.timeline()->model()->rowCount() == 3; }));
        const MessageListModel &messages = *workspace.timeline()->model();
        const auto names = [&](int row, int role) {
            QStringList found;
            for (const QVariant &image : messages.index(row).data(role).toList())
                found << image.toMap().value(QStringLiteral("name")).toString();
            return found;
        };
        QCOMPARE(names(0, MessageListModel::LocalImagesRole),
                 QStringList{QStringLiteral("参考图 1：参考.png")});
        QCOMPARE(names(1, MessageListModel::GeneratedImagesRole),
                 QStringList({QStringLiteral("生成的图片 1：黄昏的 灯塔"),
                              QStringLiteral("生成的图片 2：黄昏的 灯塔")}));
        QCOMPARE(names(2, MessageListModel::GeneratedImagesRole),
                 QStringList{QStringLiteral("生成的图片 1")});

        QStringList descriptions;
        for (const QVariant &row : screen.sessionsView()->sessions())
            descriptions << row.toMap().value(QStringLiteral("accessibleDescription")).toString();
        QCOMPARE(descriptions.size(), 2);
        const QString count = QStringLiteral("消息 3 条，最近使用 ");
        QVERIFY2(descriptions[0].startsWith(QStringLiteral("当前会话，") + count),
                 qPrintable(descriptions[0]));
        QVERIFY2(descriptions[1].startsWith(QStringLiteral("消息 0 条，最近使用 ")),
                 qPrintable(descriptions[1]));
    }

    void imageActionsFollowTheMessageNotTheRow()
    {
        Services services;
        storeMessagesWithPictures(services.store, 40, Role::user);
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        workspace.start();
        QVERIFY(waitUntil([&] { return !workspace.isInitializing(); }));
        const ChatMessage oldestShown = workspace.timeline()->messages().front();
        QCOMPARE(oldestShown.text(), QStringLiteral("4"));

        // An older page goes in front: every row moves down by four.
        workspace.timeline()->loadOlderMessages();
        QVERIFY(waitUntil([&] { return workspace.timeline()->messages().size() == 40; }));
        workspace.composer()->quoteLocalImage(*oldestShown.id(), 0);
        workspace.composer()->quoteLocalImage(*oldestShown.id(), 1);        // no such picture
        workspace.composer()->quoteLocalImage(*oldestShown.id() + 1000, 0); // no such message
        QCOMPARE(workspace.draft()->attachments().size(), 1);
        QCOMPARE(workspace.draft()->attachments().front().bytes(), oldestShown.localImages().front().bytes());
        // The answer to the draft will be made from that stored picture.
        QCOMPARE(workspace.draft()->referenceParents(),
                 (QList<ImageParent>{
                     {ImageRelation::reference, StoredImageRef::inMessage(*oldestShown.id(), 0)}}));
    }

    /// Answers given in one turn of the event loop, in any order and even twice, each reach the one
    /// question they answer, and nothing queued for a finished question runs later.
    void answersReachOnlyTheirOwnQuestion()
    {
        DialogBridge bridge;
        QList<int> asked;
        connect(&bridge, &DialogBridge::confirmRequested, this, [&](int id) { asked << id; });
        connect(&bridge, &DialogBridge::renameRequested, this, [&](int id) { asked << id; });
        for (int round = 0; round < 3; ++round) {
            asked.clear();
            std::optional<bool> confirmed;
            std::optional<std::optional<QString>> title;
            auto confirming = confirmInto(bridge, confirmed);
            auto renaming = askTitleInto(bridge, title);
            QCOMPARE(asked.size(), 2);
            bridge.answer(asked[1], QStringLiteral("新标题"));
            bridge.answer(asked[0], true);
            bridge.answer(asked[0], false); // a second answer to a closed question is ignored
            QVERIFY(waitUntil([&] { return confirmed && title; }));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(*confirmed, true);
            QCOMPARE(**title, QStringLiteral("新标题"));
        }
    }

    void inpaintAsksThroughTheDialogs()
    {
        Services services;
        storeMessagesWithPictures(services.store, 1, Role::bot);
        WorkspaceScreen screen(services.handed());
        ChatWorkspace &workspace = *screen.workspace();
        QVERIFY(startAcknowledged(screen));
        const qint64 messageId = *workspace.timeline()->messages().front().id();

        QSignalSpy closes(workspace.edits(), &EditController::closePreviewRequested);
        QSignalSpy notices(screen.dialogs(), &DialogBridge::noticeRequested);
        QList<bool> answers{false, true};
        connect(
            screen.dialogs(), &DialogBridge::confirmRequested, &screen,
            [&](int id, const QString &title, const QString &text, const QString &label, bool destructive) {
                QCOMPARE(title, QStringLiteral("区域重绘"));
                QCOMPARE(text,
                         QStringLiteral("该功能仍在优化中，部分大图可能出现卡顿。是否继续进入区域重绘？"));
                QCOMPARE(label, QStringLiteral("继续"));
                QVERIFY(!destructive); // entering the editor loses nothing: "继续" is the default
                screen.dialogs()->answer(id, answers.takeFirst());
            });
        screen.workspace()->edits()->inpaintFromPreview(messageId,
                                                        0); // "取消": the preview stays, nothing starts
        QVERIFY(waitUntil([&] { return answers.size() == 1 && !workspace.hasRunningFlows(); }));
        QCOMPARE(closes.size(), 0);
        QCOMPARE(notices.size(), 0);
        QSignalSpy editors(screen.dialogs(), &DialogBridge::inpaintEditorRequested);
        screen.workspace()->edits()->inpaintFromPreview(messageId,
                                                        0); // "继续": the preview closes and the editor opens
        QVERIFY(waitUntil([&] { return closes.size() == 1 && editors.size() == 1; }));
        editors.last()[0].value<InpaintEditor *>()->cancel();
        QVERIFY(!workspace.lock()->isSending());
        QCOMPARE(notices.size(), 0);
    }
};

QTEST_MAIN(TestWorkspaceScreen)
#include "tst_workspace_screen.moc"
