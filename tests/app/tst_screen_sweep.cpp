// Every screen, sheet and dialog as a person sees it, in a real window with the display's own renderer:
// each one is opened, closed and opened again, and on each one every visible text is read off the grabbed
// window (contrast against the pixels behind it, a glyph for every character, drawn at all) and every
// control is checked to show and to look different when disabled. One screenshot per screen goes to
// docs/screenshots; the last lines of the log are a table of the screens with their lowest contrast.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "DialogBridge.h"
#include "Draft.h"
#include "GeneratedImageHistorySheet.h"
#include "GenerationLock.h"
#include "ImageFixtures.h"
#include "LocalStorageService.h"
#include "PopupLookup.h"
#include "RecordingDesktop.h"
#include "ScreenInspector.h"
#include "SendController.h"
#include "SettledScene.h"
#include "SplashIntroGate.h"
#include "TestDisplay.h"
#include "Timeline.h"
#include "UpdateFlow.h"
#include "WorkspaceScreen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <functional>

namespace {

/// The size every screen is read at first; each is read again at the smallest window people use.
constexpr QSize kUsualSize(1400, 900);
// Serves three purposes: the second size of the two-size tests, the screen that smallScreen()
// pretends to have, and the width a window must exceed in read() before its screenshot may replace
// one of the documentation's.
constexpr QSize kSmallSize(900, 800);
// Has to spell kSmallSize as width x height: init() parses the row's tag to size the window, and
// read() compares the tag with this text to tell the small rows apart.
constexpr const char *kSmallTag = "900x800";

// The folder comes from the build and is deleted whole by initTestCase(), so it must never point
// at a place that holds anything else.
QString dataRoot()
{
    return QStringLiteral(SWEEP_DATA_DIR);
}

// Paints the same picture for the same hue: a vertical gradient with a disc of radius 120 centred
// at (700, 260) in the opposite hue. storeInpaintAnswer() and imageFamily() repeat these
// coordinates, so moving the disc here means moving it there. For hue 250 the sky runs from hue
// 250 to 290 and the disc gets (250 + 180) % 360 = 70.
QByteArray scenePng(int hue)
{
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 768);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 240));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 110));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 90, 250));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(700, 260), 120, 120);
    // The painter has to finish before the image is encoded; it would otherwise still be active on
    // the image while its pixels are read.
    painter.end();
    return encodePng(image);
}

/// The last item under `root`, in drawing order, that `matches`.
QQuickItem *lastItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &matches)
{
    // Walks the whole tree and lets each later match replace the earlier one, so it never stops at
    // the first. A test can therefore also use it as a plain visitor by passing a function that
    // returns false, as outpaintDialog() does.
    QQuickItem *found = nullptr;
    for (QQuickItem *child : root->childItems()) {
        if (matches(child))
            found = child;
        // Looked at after the child itself, because a match inside the child comes later in
        // drawing order than the child.
        if (QQuickItem *inner = lastItem(child, matches))
            found = inner;
    }
    return found;
}

/// The popup of that object name in `window` once it is open; null when it does not open.
QObject *openPopupNamed(QQuickWindow &window, const char *name)
{
    // Searched again at each poll, since the popup may not have been created yet when the wait
    // begins.
    QObject *popup = nullptr;
    waitUntil([&] { return isOpen(popup = window.findChild<QObject *>(QLatin1String(name))); });
    // The result of the wait is dropped, so the state is asked once more: a popup that exists but
    // stayed closed gives null, and callers need just one check.
    return isOpen(popup) ? popup : nullptr;
}

// Emits the button's clicked signal directly, without a pointer event. It returns false for a null
// button, which lets callers pass a failed lookup straight in, but it does not look at whether the
// button is enabled or covered. Tests that depend on where a press lands use QTest::mouseClick
// instead.
bool click(QObject *button)
{
    return button && QMetaObject::invokeMethod(button, "clicked");
}

// One line of the closing table. faultsOn() fills in the counts and the contrast afresh for each
// frame it judges; read() adds the name afterwards.
struct ScreenRow
{
    QString screen;
    int texts = 0;
    double lowest = 0;
    QString lowestText;
};

// Both references are used after the coroutine has been suspended, so the bridge and the optional
// must outlive the returned task. The caller keeps the task in a variable and finds the optional
// filled once the dialog has been answered.
QCoro::Task<> askToExit(DialogBridge &dialogs, std::optional<WorkspaceDialogs::ExitChoice> &into)
{
    into = co_await dialogs.confirmExitDuringGeneration();
}

// A function-local static, so the rows gather across all test functions until cleanupTestCase()
// prints them.
QList<ScreenRow> &table()
{
    static QList<ScreenRow> rows;
    return rows;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the order matters here. introStage(),
// errorAboveTheIntro() and smallScreen() build windows of their own. startWorkspace() then seeds
// the database and opens the window that every later test shares, and privacyNotice() must follow
// directly to clear the notice away. Tests that change the window size, the open session or the
// draft leave them in a state the next ones can work with.
class ScreenSweep : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppRoot> m_root;
    // This pointer and m_screen are borrowed from m_root and end with it. The null value also
    // tells init() that the shared window has not been opened yet.
    QQuickWindow *m_window = nullptr;
    WorkspaceScreen *m_screen = nullptr;
    // The stored id of the one answer in the latest session. The preview, inpaint and outpaint
    // tests name their picture by this id and index 0, so that session's picture must stay in
    // place through the whole run.
    qint64 m_answerId = -1;
    qint64 m_olderSessionId = -1;
    qint64 m_latestSessionId = -1;
    // Owned by m_root, to which startWorkspace() hands the desktop; kept so that updateDialogs()
    // can read the recorded calls.
    RecordingDesktop *m_desktop = nullptr;

    /// Reads one screen: every visible text under `root`, every control, and the texts that must show.
    /// `covering` hides what lies beneath it (the floating composer over the timeline). The screen is judged
    /// on the frame that shows it settled: a loaded machine may still be drawing what came before (a sheet
    /// fading out, a dialog's first frame, a picture fading in), so frames are read once the window is at
    /// rest (see stillMoving) until one passes or several seconds went by.
    void read(QQuickWindow &window, const QString &name, QQuickItem *root, const QStringList &mustShow = {},
              QQuickItem *covering = nullptr)
    {
        // A failed check in a helper returns from the helper alone. The calling test goes on to
        // its next statement, so callers must not rely on what read() would have established.
        QVERIFY2(root, qPrintable(name));
        // The documentation's screenshots are refreshed; the other rows, and those read again in the small
        // window, stay with the build.
        const QString rowName = QLatin1String(QTest::currentDataTag()) == kSmallTag
                                    ? name + QLatin1Char('@') + QLatin1String(kSmallTag)
                                    : name;
        // Row and grab are overwritten by each attempt below, so what is saved and tabulated
        // belongs to the last frame judged, not to the first.
        ScreenRow row;
        QImage grab;
        QStringList faults, moving;
        // The result of the wait is not needed: afterwards the two lists say whether the last
        // attempt found the window moving or found faults, and both empty means the screen passed.
        waitUntil(
            [&] {
                // A moving window is not judged at all. This skips the costly reading of the frame
                // and keeps half-faded texts from being counted as faint.
                if (!(moving = stillMoving(window)).isEmpty())
                    return false;
                faults = faultsOn(window, root, mustShow, covering, row, grab);
                return faults.isEmpty();
            },
            10000);
        // When time ran out on a moving window, there may be no frame yet or just an outdated one,
        // so one is judged now to have a picture to save. The names of the moving items go first
        // and make the check below fail even if that frame has no other fault.
        if (!moving.isEmpty())
            faults = moving + faultsOn(window, root, mustShow, covering, row, grab);
        // Set after the wait because faultsOn() replaces the whole row, name included, at every
        // attempt.
        row.screen = rowName;
        // A documentation screenshot is refreshed where a file of that name already exists, and is
        // never created here; to document another screen, put a first file of its name in the
        // folder. The width must also exceed 900, so of the sizes used here 1400 qualifies, while
        // 820 and 900 leave the documentation untouched.
        const bool documented =
            window.width() > kSmallSize.width() &&
            QFileInfo::exists(
                QDir(QStringLiteral(SWEEP_SCREENSHOT_DIR)).filePath(rowName + QStringLiteral(".png")));
        const QString folder =
            documented ? QStringLiteral(SWEEP_SCREENSHOT_DIR) : QStringLiteral(SWEEP_ARTIFACTS_DIR);
        QDir().mkpath(folder);
        // Picture and table row are stored before the faults are checked, so a failing screen
        // leaves its evidence too.
        QVERIFY(grab.save(QDir(folder).filePath(rowName + QStringLiteral(".png"))));
        table().append(row);
        QVERIFY2(faults.isEmpty(),
                 qPrintable(rowName + QStringLiteral(":\n  ") + faults.join(QStringLiteral("\n  "))));
    }

    /// What is wrong with `root` as the window shows it now (the frame judged goes to `grab`); `row` gets
    /// its texts and lowest contrast.
    static QStringList faultsOn(QQuickWindow &window, QQuickItem *root, const QStringList &mustShow,
                                QQuickItem *covering, ScreenRow &row, QImage &grab)
    {
        // Works on the window as it is at this moment and is called again for each new frame, so
        // it keeps no state between calls. All output beyond the returned list goes through row
        // and grab.
        ScreenInspector inspector(window);
        const QList<ControlLook> controls = inspector.controls(root);
        grab = window.grabWindow();
        QStringList faults = inspector.unreachableControls(root);
        // A dialog or sheet that scrolls says so; the timeline scrolls the way a conversation does.
        if (root->parentItem() && root->parentItem()->inherits("QQuickOverlay"))
            faults += inspector.hiddenScrollBars(root);
        faults += inspector.overlaps(root, grab, covering);
        // The contrast starts at 100 as an upper bound that the first lower reading replaces. A
        // screen on which no text has a required contrast keeps it, and shows 100.00 in the table.
        row = ScreenRow{{}, 0, 100, {}};
        // An empty rectangle when nothing covers the screen; the tests below ask for covering
        // first, so it is then never consulted.
        const QRect hidden = covering ? inspector.visibleBox(covering) : QRect();
        QStringList shown;
        for (const TextLook &look : inspector.texts(root, grab)) {
            // A text that the covering part so much as touches is left out, since its pixels may
            // belong to either. The covering part's own texts are still read, which is why
            // ancestry is checked as well as position.
            if (covering && look.box.intersects(hidden) && !covering->isAncestorOf(look.item))
                continue;
            ++row.texts;
            // Texts that left no trace in the frame do not count as shown, so an expected text
            // fails below even when its item exists and claims to be visible.
            if (look.drawn)
                shown << look.text;
            if (!look.readable())
                faults << look.describe();
            // Texts without a required contrast stay out of the minimum, so they cannot pull the
            // screen's figure in the table down.
            if (look.required > 0 && look.contrast < row.lowest) {
                row.lowest = look.contrast;
                row.lowestText = look.text.left(24);
            }
        }
        // Each expected text must be contained in one single drawn text. A part of a sentence is
        // enough, but a phrase spread over two items is not found.
        for (const QString &text : mustShow)
            if (!std::any_of(shown.begin(), shown.end(), [&](const QString &s) { return s.contains(text); }))
                faults << QStringLiteral("\"%1\" is not on screen").arg(text);
        // Unlike the texts above, a control under the covering part is reported rather than
        // skipped: a half-hidden text can be scrolled into view, while a control left there at the
        // end of the scroll cannot be pressed.
        for (const ControlLook &control : controls) {
            // What lies under a floating part (the composer) must be scrolled clear of it at the end.
            if (covering && control.box.intersects(hidden) && !covering->isAncestorOf(control.item))
                faults << QStringLiteral("control \"%1\" lies under the floating composer").arg(control.name);
            if (!control.bodyShows)
                faults
                    << QStringLiteral("control \"%1\" does not stand out from behind it").arg(control.name);
            if (!control.statesDiffer)
                faults
                    << QStringLiteral("control \"%1\" looks the same enabled and disabled").arg(control.name);
        }
        return faults;
    }

    /// The question's scrim dims all of `under` outside the question, as `uncovered` showed it before: judged
    /// on the frame that shows the question's entrance finished, or after a few seconds.
    void expectDimmedBehind(QObject *question, QQuickItem *under, const QImage &uncovered)
    {
        // The caller must grab uncovered before the question opens, in the same window size and
        // with the same content behind it, because the two frames are compared place by place.
        ScreenInspector inspector(*m_window);
        QStringList bright;
        waitUntil(
            [&] {
                // The question's own box is handed over to be left out of the comparison; it is
                // drawn above the scrim and would count as bright.
                bright = inspector.undimmed(under, uncovered, m_window->grabWindow(),
                                            inspector.visibleBox(popupItem(question)));
                return bright.isEmpty();
            },
            4000);
        QVERIFY2(bright.isEmpty(), qPrintable(bright.join(QLatin1Char('\n'))));
    }

    // The shared window is the usual case; the tests that open their own window call the longer
    // form.
    void read(const QString &name, QQuickItem *root, const QStringList &mustShow = {},
              QQuickItem *covering = nullptr)
    {
        read(*m_window, name, root, mustShow, covering);
    }

    /// An inpaint of the last answer of `sessionId`: its sun repainted yellow.
    static void storeInpaintAnswer(LocalStorageService &store, qint64 sessionId)
    {
        // Takes the last message as the source, so the session must already end in an answer with
        // a picture, the one drawn with hue 250.
        const ChatMessage source = awaitFuture(store.loadMessages(sessionId)).back();
        // The format needs an alpha channel, because the region is marked by transparency: the
        // mask starts opaque white and gets a hole.
        QImage mask(1024, 768, QImage::Format_ARGB32);
        mask.fill(Qt::white);
        // Starts from the same bytes as the source, so source and result differ inside the
        // repainted circle and nowhere else. imageFamily() relies on this when it compares the sky
        // on both sides.
        QImage result = QImage::fromData(scenePng(250));
        {
            // The block ends both painters before the images are encoded below.
            QPainter brush(&mask);
            // Clearing sets the pixels fully transparent whatever the brush colour. The hole has
            // radius 170, the repainted disc 150 and the disc of the source 120, all around the
            // same centre, so the new disc hides the old one and stays inside the marked region.
            brush.setCompositionMode(QPainter::CompositionMode_Clear);
            brush.setBrush(Qt::black);
            brush.drawEllipse(QPointF(700, 260), 170, 170);
            QPainter repaint(&result);
            repaint.setBrush(QColor(0xfa, 0xcc, 0x15));
            repaint.setPen(Qt::NoPen);
            repaint.drawEllipse(QPointF(700, 260), 150, 150);
        }
        // Recorded before the answer because the answer is saved under the request's id. The
        // parent entry names picture 0 of the source message, and from this link the family strip
        // and the comparison in imageFamily() get their content.
        const GenerationRequest request = awaitFuture(store.recordGenerationRequest(
            {.sessionId = sessionId,
             .route = GenerationRequest::Route::inpaint,
             .prompt = QStringLiteral("把太阳换成金色的满月"),
             .options = ImageGenerationOptions("1024x1024", "high"),
             .sourceImage = ChatImageAttachment(scenePng(250), "source.png", "image/png"),
             .maskImage = ChatImageAttachment(encodePng(mask), "inpaint_mask.png", "image/png"),
             .parents = {{ImageRelation::source, StoredImageRef::inMessage(*source.id(), 0)}}}));
        awaitFuture(store.saveAnswer(
            ChatMessage(
                {.text = QStringLiteral("已完成局部重绘。"),
                 .role = Role::bot,
                 .generatedImages = {GeneratedImageAsset::fromBytes(encodePng(result), "c.png", "image/png")},
                 .generationOptions = ImageGenerationOptions("1024x1024", "high")}),
            sessionId, *request.id));
    }

    // Finds the popup by its type, where openPopupNamed() goes by object name, and looks it up
    // again at each poll, since it may be created after the call that asks for it. With no popup
    // of that type the result is null.
    QObject *waitForPopup(const char *type)
    {
        QObject *popup = nullptr;
        waitUntil([&] { return isOpen(popup = findOfType(m_window, type)); });
        return popup;
    }

    /// The timeline has come to rest at its end (it follows the end while its rows grow).
    bool timelineAtEnd() const
    {
        QQuickItem *timeline = findItem(chatScreen(), QStringLiteral("timeline"));
        return timeline && timeline->property("atYEnd").toBool() && stillMoving(*m_window).isEmpty();
    }

    // Looked up anew at every call instead of being stored, because the loader's item can appear
    // or be replaced. Null while the loader or its item does not exist, which init() and the waits
    // use as a sign that the workspace is not up.
    QQuickItem *chatScreen() const
    {
        auto *loader = m_window->findChild<QQuickItem *>(QStringLiteral("chat-home"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    /// The rows of a screen read at both window sizes; init() sizes the window by the row's tag.
    static void atBothSizes()
    {
        // Qt Test wants a column before it accepts rows. The value itself is not fetched by the
        // tests; the tag alone decides the size.
        QTest::addColumn<QSize>("window");
        QTest::newRow("1400x900") << kUsualSize;
        QTest::newRow(kSmallTag) << kSmallSize;
    }

private slots:
    // Starts from an empty folder, so that no database of an earlier run brings its sessions, its
    // acknowledged notice or its cached files into the counts checked below. The data folder is
    // made here because the workspace's database goes into it.
    void initTestCase()
    {
        QDir(dataRoot()).removeRecursively();
        QDir().mkpath(QDir(dataRoot()).filePath("data"));
    }

    // Runs before every test function and every data row. Each therefore starts at a known size
    // even when the one before failed halfway through a resize.
    void init()
    {
        // The tests before startWorkspace() have no shared window, so there is nothing to size for
        // them.
        if (!m_window || !chatScreen())
            return;
        // Matches a tag that is a size and nothing more: 900x800 gives 900 by 800, while a tag
        // like workspace-narrow, or no tag at all, falls back to the usual size.
        static const QRegularExpression sized(QStringLiteral("^(\\d+)x(\\d+)$"));
        const auto match = sized.match(QString::fromLatin1(QTest::currentDataTag()));
        const QSize size =
            match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : kUsualSize;
        m_window->resize(size);
        // The window takes its new size asynchronously, and the screen inside follows it. A test
        // that started earlier would measure the old layout.
        QVERIFY(waitUntil([&] {
            return chatScreen()->width() == size.width() && chatScreen()->height() == size.height();
        }));
    }

    // The three rows take the intro during its entrance, on its stage after initialisation has
    // ended, and on its stage while initialisation still runs. The tag becomes the name of the
    // screenshot.
    void introStage_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<bool>("initialised");
        QTest::newRow("intro-entrance") << qint64(300) << false;
        QTest::newRow("intro-stage") << qint64(2500) << true;
        QTest::newRow("intro-waiting") << qint64(5000) << false;
    }

    /// The intro scene frozen at a moment of its timeline, in a window of its own on the display.
    void introStage()
    {
        QFETCH(qint64, at);
        QFETCH(bool, initialised);
        // The gate reads this variable as its clock through the reference it captures, so time
        // passes when the test says so. It is declared before the gate and therefore outlives it.
        qint64 now = 0;
        SplashIntroGate gate([&now] { return now; });
        // The argument says whether initialisation is running: true begins it, and a following
        // false ends it. The order matters, as the row that has finished must first have started.
        gate.handleInitializationChanged(true);
        if (initialised)
            gate.handleInitializationChanged(false);
        // Declared after the gate, so the window, the component and the engine are destroyed
        // before the gate to which the scene is bound.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Velora.Intro
            Window {
                id: root
                required property SplashIntroGate gate
                width: 1400; height: 900; visible: true; color: "black"
                SplashIntroScene { objectName: "introScene"; anchors.fill: parent; gate: root.gate }
            })",
                          QUrl(QStringLiteral("intro.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The gate is a required property of the window, so it must be handed over at creation;
        // setting it afterwards would be too late and creation would fail.
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{"gate", QVariant::fromValue(&gate)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Walks through the time in steps of 50 instead of jumping, so the gate passes its phases
        // in order. For 300 it ticks at 0, 50 and so on to 250, and the tick after the loop is the
        // one at 300; from then on the clock stands still.
        for (; now < at; now += 50)
            gate.tick();
        gate.tick();
        QQuickItem *scene = nullptr;
        // The scene's own ready flag is not enough: the cluster is looked up as well, since the
        // steps below use it.
        QVERIFY(waitUntil([&] {
            scene = findItem(window->contentItem(), QStringLiteral("introScene"));
            return scene && scene->property("ready").toBool() &&
                   findItem(scene, QStringLiteral("introCluster"));
        }));
        QVERIFY(waitUntil([&] { return findItem(scene, QStringLiteral("introCluster"))->opacity() >= 0; }));

        const QString name = QString::fromLatin1(QTest::currentDataTag());
        if (gate.intro() < 0.9) { // mid-entrance: texts are still fading in, the picture is what counts
            const QStringList moving = waitForRest(*window);
            QVERIFY2(moving.isEmpty(), qPrintable(moving.join(QLatin1Char('\n'))));
            QVERIFY(window->grabWindow().save(
                QDir(QStringLiteral(SWEEP_SCREENSHOT_DIR)).filePath(name + QStringLiteral(".png"))));
            // Leaves before read(), so a picture taken during the entrance has no row in the table
            // and its texts are not judged.
            return;
        }
        // Makes sure that the chosen moment shows the stage complete and not yet on its way out;
        // otherwise the layer checks below would report fading parts as not drawn.
        QVERIFY(gate.reveal() > 0.97 && gate.outro() == 0);
        read(*window, name, scene,
             {QStringLiteral("素材沉淀"), QStringLiteral("历史与模板"), QStringLiteral("自动续接"),
              QStringLiteral("CREATIVE SYSTEM OVERVIEW"), QStringLiteral("历史 / 模板")});

        // The stage drawn whole: every part of the ring disc and every corner of every panel shows. Each
        // layer is told apart by grabbing with and without it over the plain backdrop.
        auto *background = qobject_cast<QQuickItem *>(findOfType(scene, "IntroBackgroundPainter"));
        QQuickItem *glow = findItem(scene, QStringLiteral("introGlow"));
        QQuickItem *ring = findItem(scene, QStringLiteral("introRingDisc"));
        QQuickItem *cluster = findItem(scene, QStringLiteral("introCluster"));
        // Checked together before the layers are switched, since each of them is dereferenced
        // below.
        QVERIFY(background && glow && ring && cluster);
        // Hiding three of the four layers leaves the ring over the plain backdrop. Hiding the ring
        // too gives the bare frame that both others are compared with, and showing the cluster
        // again gives the third. The loop further down brings back the rest.
        for (QQuickItem *item : {background, glow, cluster})
            item->setVisible(false);
        const QImage ringOnly = window->grabWindow();
        ring->setVisible(false);
        const QImage bare = window->grabWindow();
        cluster->setVisible(true);
        const QImage clusterOnly = window->grabWindow();
        for (QQuickItem *item : {background, glow, ring})
            item->setVisible(true);

        // Whether a layer left a trace near a point: some pixel in the 7 × 7 square around it must
        // differ from the bare frame by 3 or more, summed over red, green and blue. The square
        // allows for thin lines and rounding of the position, the threshold for faint strokes.
        // Pixels outside the frame are skipped, so a point wholly outside counts as not drawn.
        const auto drawnAt = [&](const QImage &with, QPointF at) {
            const QPoint centre = at.toPoint();
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const QPoint p = centre + QPoint(dx, dy);
                    if (!with.rect().contains(p))
                        continue;
                    const QRgb a = with.pixel(p), b = bare.pixel(p);
                    if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                            std::abs(qBlue(a) - qBlue(b)) >=
                        3)
                        return true;
                }
            return false;
        };
        QStringList missing;
        // The ring painter's circles of radius 0.32 and 0.42 of the disc, sampled around each quarter.
        const double side = ring->width();
        // Each quarter is judged by itself, so that a disc cut off on one side cannot pass on the
        // strength of the others.
        for (int quarter = 0; quarter < 4; ++quarter) {
            int drawn = 0, sampled = 0;
            for (const double radius : {0.32, 0.42})
                for (int step = 1; step < 9; ++step) {
                    // Steps 1 to 8 of 9 stay clear of the axes, where two quarters meet: quarter 0
                    // is sampled from 10° to 80°, quarter 1 from 100° to 170°. As y grows
                    // downwards, quarter 0 is the lower right one.
                    const double angle = (quarter + step / 9.0) * M_PI / 2;
                    const QPointF local(side / 2 + radius * side * std::cos(angle),
                                        side / 2 + radius * side * std::sin(angle));
                    ++sampled;
                    drawn += drawnAt(ringOnly, ring->mapToScene(local)) ? 1 : 0;
                }
            // Two radii with 8 steps give 16 points, and at least 8 of them must show. Half is
            // enough because the circles need not be drawn as unbroken lines.
            if (drawn * 2 < sampled)
                missing << QStringLiteral("ring disc quarter %1 (%2 of %3 points)")
                               .arg(quarter)
                               .arg(drawn)
                               .arg(sampled);
        }
        int panel = 0;
        for (QQuickItem *child : cluster->childItems()) {
            // The QML engine appends a generated suffix to the name of a QML type, so the start of
            // the class name is all that can be compared.
            if (!QByteArray(child->metaObject()->className()).startsWith("IntroPanel_QMLTYPE_"))
                continue;
            const double w = child->width(), h = child->height();
            // Four points set 24 in from each corner, plus the middle. The inset keeps them off
            // the outer edge, while a panel that was clipped or cut short still loses at least
            // one.
            for (const QPointF local : {QPointF(24, 24), QPointF(w - 24, 24), QPointF(24, h - 24),
                                        QPointF(w - 24, h - 24), QPointF(w / 2, h / 2)})
                if (!drawnAt(clusterOnly, child->mapToScene(local)))
                    missing << QStringLiteral("panel %1 at (%2,%3)").arg(panel).arg(local.x()).arg(local.y());
            ++panel;
        }
        // Guards the loop itself: if no child matched the type name, the list of gaps would be
        // empty and the check below would pass without having looked at a panel.
        QCOMPARE(panel, 6);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("parts of the stage not drawn: ") + missing.join(", ")));
    }

    /// A store that cannot be read is reported at once, in words, above the intro that is still showing,
    /// and the file is left as it was.
    void errorAboveTheIntro()
    {
        // A file of its own, apart from the workspace's database, so the damage stays out of the
        // other tests.
        const QString path = QDir(dataRoot()).filePath("damaged.db");
        // Filled with a fixed pattern that is the same in every run and does not look like a
        // database: the bytes begin 7, 138, 18.
        QByteArray damaged(8192, '\0');
        for (int i = 0; i < damaged.size(); ++i)
            damaged[i] = char((i * 131 + 7) % 251);
        {
            // The block closes the file, which writes out its buffer before the root opens the
            // same path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(damaged) == damaged.size());
        }
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        // A local root, released at the end of this test; m_root is still empty at this point.
        AppRoot root(AppRoot::Options{path, std::move(settings), std::make_unique<RecordingDesktop>()});
        QVERIFY(root.load());
        QQuickWindow &window = *root.window();
        window.resize(1400, 900);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QObject *dialog = openPopupNamed(window, "errorDialog");
        QVERIFY(dialog);
        // Asked directly after the dialog opened, because the test is about the error arriving
        // while the intro is still there; any later and the intro could have left by itself.
        QVERIFY2(findItem(window.contentItem(), QStringLiteral("introScene")), "the intro had already gone");
        read(window, QStringLiteral("error-over-intro"), popupItem(dialog),
             {QStringLiteral("本地数据文件已损坏"), QStringLiteral("确定")});
        // Read back while the root still runs, and compared byte for byte with what was written.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
    }

    /// On a screen smaller than the window the first window fits the screen, and the privacy notice it
    /// shows first has its button on screen.
    void smallScreen()
    {
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        // The screen area is passed in, so the test does not depend on the size of the display it
        // runs on. The database is new, hence nothing has been acknowledged and the privacy notice
        // comes up by itself.
        AppRoot root(AppRoot::Options{.databasePath = QDir(dataRoot()).filePath("small-screen.db"),
                                      .settings = std::move(settings),
                                      .desktop = std::make_unique<RecordingDesktop>(),
                                      .screenArea = QRect(QPoint(0, 0), kSmallSize)});
        QVERIFY(root.load());
        QQuickWindow &window = *root.window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window may come out smaller than the screen, but not larger in either direction.
        QVERIFY2(window.width() <= kSmallSize.width() && window.height() <= kSmallSize.height(),
                 qPrintable(QStringLiteral("the window opens at %1×%2 on a 900×800 screen")
                                .arg(window.width())
                                .arg(window.height())));
        QObject *notice = nullptr;
        QVERIFY(waitUntil([&] { return isOpen(notice = findOfType(&window, "PrivacyNoticeDialog")); }));
        read(window, QStringLiteral("privacy-notice-small-screen"), popupItem(notice),
             {QStringLiteral("我知道了")});
    }

    void startWorkspace()
    {
        const QString databasePath = QDir(dataRoot()).filePath("data/qmv_chat_local.db");
        {
            // The store is confined to this block, so it is closed before the application opens
            // the same file.
            LocalStorageService store(databasePath);
            awaitFuture(store.initialize());
            // Created first so that the other session is the latest, the one the workspace starts
            // with. The tests up to imageFamily() expect that one to be open.
            const ChatSessionInfo older = awaitFuture(store.createSession());
            awaitFuture(store.renameSession(older.id, QStringLiteral("城市夜景")));
            m_olderSessionId = older.id;
            awaitFuture(store.saveMessage(
                ChatMessage({.text = QStringLiteral("雨夜霓虹街道，倒影"), .role = Role::user}), older.id));
            awaitFuture(store.saveMessage(
                ChatMessage(
                    {.text = QStringLiteral("已完成图片生成，共 1 张。"),
                     .role = Role::bot,
                     .generatedImages = {GeneratedImageAsset::fromBytes(scenePng(250), "a.png", "image/png")},
                     .generationOptions = ImageGenerationOptions("1024x1024", "high")}),
                older.id));
            // Adds a third message and a second picture to the older session. The counts in
            // imageFamily() follow from this: 3 messages in the timeline, 2 pictures in the
            // family, and 3 in the whole history together with the one of the latest session.
            storeInpaintAnswer(store, older.id);
            const ChatSessionInfo latest = awaitFuture(store.createSession());
            m_latestSessionId = latest.id;
            awaitFuture(store.renameSession(latest.id, QStringLiteral("海边灯塔")));
            awaitFuture(
                store.saveMessage(ChatMessage({.text = QStringLiteral("黄昏时分海边的白色灯塔，电影感光线"),
                                               .role = Role::user}),
                                  latest.id));
            // The returned message is kept because it carries the id that storing gave it; the
            // message passed in has none.
            const ChatMessage answer = awaitFuture(store.saveMessage(
                ChatMessage(
                    {.text = QStringLiteral("已完成图片生成，共 1 张。"),
                     .role = Role::bot,
                     .generatedImages = {GeneratedImageAsset::fromBytes(scenePng(30), "b.png", "image/png")},
                     .generationOptions = ImageGenerationOptions("1536x1024", "medium")}),
                latest.id));
            m_answerId = *answer.id();
            // The privacy notice has not been acknowledged: it is the first thing shown after the intro.
        }
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("unused"));
        auto desktop = std::make_unique<RecordingDesktop>();
        // The pointer has to be taken before the desktop is moved into the options; afterwards the
        // local variable is empty.
        m_desktop = desktop.get();
        m_root = std::make_unique<AppRoot>(
            AppRoot::Options{databasePath, std::move(settings), std::move(desktop)});
        QVERIFY(m_root->load());
        m_window = m_root->window();
        m_window->resize(1400, 900);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_screen = &m_root->screen();
        // Two separate waits: the workspace can have finished loading while the intro still covers
        // it. Later tests read pixels and send mouse events, so the intro must be out of the tree.
        QVERIFY(waitUntil([&] { return !m_screen->workspace()->isInitializing(); }));
        QVERIFY(waitUntil(
            [&] { return findItem(m_window->contentItem(), QStringLiteral("introScene")) == nullptr; }));
    }

    void privacyNotice()
    {
        // In the first round the notice opens by itself, as nothing has been acknowledged in this
        // database; in the second it is asked for. Pressing the button both times shows that the
        // notice can come back after it has been acknowledged.
        for (int round = 0; round < 2; ++round) {
            if (round > 0)
                m_screen->workspace()->privacy()->showNotice();
            QObject *notice = waitForPopup("PrivacyNoticeDialog");
            QVERIFY2(notice, "the privacy notice did not open");
            read(QStringLiteral("privacy-notice"), popupItem(notice), {QStringLiteral("我知道了")});
            QVERIFY(click(findItem(popupItem(notice), QStringLiteral("acknowledgePrivacy"))));
            QVERIFY(waitUntil([&] { return isClosed(notice); }));
        }
    }

    // The first two tags double as names of screenshots. The small row has the plain size as its
    // tag, so workspace() gives it the name workspace and read() appends the size to it.
    void workspace_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("workspace-wide") << QSize(1400, 900);
        QTest::newRow("workspace-narrow") << QSize(820, 900);
        QTest::newRow(kSmallTag) << kSmallSize;
    }

    void workspace()
    {
        QFETCH(QSize, size);
        // init() gave the first two rows the usual size, because their tags are not sizes; the
        // width under test is set here.
        m_window->resize(size);
        QVERIFY(waitUntil([&] { return chatScreen() && chatScreen()->width() == size.width(); }));
        // The resize lays the rows out anew and moves the end of the timeline. Reading earlier
        // could catch the last answer behind the composer.
        QVERIFY(waitUntil([&] { return timelineAtEnd(); }));
        // Passed to read() as the covering part, since the composer floats over the timeline.
        QQuickItem *composer = findItem(chatScreen(), QStringLiteral("composer"));
        QQuickItem *send = findItem(chatScreen(), QStringLiteral("sendButton"));
        QVERIFY2(send && !send->isEnabled(), "发送 is offered with nothing to send");
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        read(tag == QLatin1String(kSmallTag) ? QStringLiteral("workspace") : tag, chatScreen(),
             {QStringLiteral("海边灯塔")}, composer);
        // Back to the usual width for whatever uses the window next.
        m_window->resize(1400, 900);
        QVERIFY(waitUntil([&] { return chatScreen()->width() == 1400; }));
    }

    /// A failed answer offers to send it again. A prompt of several lines grows the composer, which must
    /// leave that action above it; while another action is being prepared (a prompt stored, a question
    /// asked) the action is drawn faded, and pressing it is refused with the notice a refused send gives.
    /// (While generations run it is not: the answer sent again joins the queue.)
    void generating()
    {
        Draft &draft = *m_screen->workspace()->draft();
        draft.setText(QStringLiteral("夜色中的灯塔"));
        // The settings name a service address where the request cannot succeed, so this send ends
        // in a failed answer, and with it comes the retry button the test is about.
        m_screen->workspace()->sending()->handleSend();
        QQuickItem *retry = nullptr;
        // The send has ended once nothing is prepared or runs: a prompt still being stored holds the lock
        // without sending, and draws the retry faded already.
        QVERIFY(waitUntil([&] {
            // Looked up at each poll, because the row of the answer can be rebuilt as its state
            // changes; the pointer kept is the one from the poll that passed.
            retry = findItem(chatScreen(), QStringLiteral("retryButton"));
            const GenerationLock &lock = *m_screen->workspace()->lock();
            return retry && !lock.isSending() && !lock.isPreparing() &&
                   !m_screen->workspace()->hasRunningFlows();
        }));
        // Six lines push the composer above the height of 200 that the wait below asks for; the
        // emptied draft at the end must bring it under that height again.
        draft.setText(QStringList(6, QStringLiteral("海边灯塔，电影感光线")).join(QLatin1Char('\n')));
        QQuickItem *composer = findItem(chatScreen(), QStringLiteral("composer"));
        QVERIFY(waitUntil([&] { return composer->height() > 200; }));
        // The grown composer takes room from the timeline, so the end is sought again, without an
        // animation, before the position of the button is measured.
        m_screen->workspace()->timeline()->scrollToBottom(false);
        QVERIFY(waitUntil([&] { return timelineAtEnd(); }));
        read(QStringLiteral("workspace-long-prompt"), chatScreen(), {QStringLiteral("重新生成")}, composer);

        // The same box is cut from each frame, so the comparison sees the button and nothing else.
        // It is taken after the timeline came to rest; a later shift would make any two cuts
        // differ.
        const QRect box = ScreenInspector(*m_window).visibleBox(retry);
        const QImage idle = m_window->grabWindow().copy(box);
        // Holding the lock by hand stands for an action in preparation, and lasts exactly until
        // job is reset. No real work runs that could finish in the middle of the checks.
        std::optional<WorkHold> job = m_screen->workspace()->lock()->hold(GenerationLock::Hold::preparing);
        QVERIFY2(waitUntil([&] { return m_window->grabWindow().copy(box) != idle; }),
                 "↻ 重新生成 looks the same while an action is being prepared");
        read(QStringLiteral("workspace-generating"), chatScreen(), {QStringLiteral("重新生成")}, composer);
        // Set up before the press so that it catches the notice. The press is a mouse event at the
        // middle of the button, so it also shows that the faded button still receives input.
        QSignalSpy notices(m_screen->dialogs(), &DialogBridge::noticeRequested);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
        // Exactly one notice: none would mean that the press was swallowed, two that it was
        // handled twice.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QStringLiteral("当前正在生成图片，请稍后再重新生成。"));
        // The message bar lies over no answer.
        auto *bar = m_window->findChild<QQuickItem *>(QStringLiteral("noticeBar"));
        // Waits for the bar to be fully faded in, so that its box is the final one.
        QVERIFY(waitUntil([&] { return bar->opacity() == 1; }));
        const QRect barBox = ScreenInspector(*m_window).visibleBox(bar);
        for (QQuickItem *bubble : chatScreen()->findChildren<QQuickItem *>())
            if (QByteArray(bubble->metaObject()->className()).startsWith("MessageBubble_QMLTYPE_") &&
                bubble->isVisible())
                QVERIFY2(!ScreenInspector(*m_window).visibleBox(bubble).intersects(barBox),
                         qPrintable(QStringLiteral("the message bar lies over an answer: ") +
                                    bubble->property("text").toString().left(24)));
        // Gives the lock back before the draft is emptied, so the following tests find the
        // workspace idle and the composer at its low height.
        job.reset();
        draft.setText(QString());
        QVERIFY(waitUntil([&] { return composer->height() < 200; }));
    }

    void sessionDrawer()
    {
        // The drawer belongs to the narrow layout, and 820 is the width the narrow workspace row
        // uses too. At this width read() files the screenshot with the build's artifacts.
        m_window->resize(820, 900);
        QVERIFY(waitUntil([&] { return chatScreen()->width() == 820; }));
        // Opened twice, since a popup can show properly the first time and come back empty or half
        // faded the second.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(click(findItem(chatScreen(), QStringLiteral("drawerButton"))));
            QObject *drawer = waitForPopup("Drawer");
            QVERIFY2(drawer, "the session drawer did not open");
            read(QStringLiteral("session-drawer"), popupItem(drawer),
                 {QStringLiteral("海边灯塔"), QStringLiteral("城市夜景")});
            QMetaObject::invokeMethod(drawer, "close");
            QVERIFY(waitUntil([&] { return isClosed(drawer); }));
        }
        m_window->resize(1400, 900);
        QVERIFY(waitUntil([&] { return chatScreen()->width() == 1400; }));
    }

    /// A session row's tooltip goes with the pointer, also when the list rebuilds the row beneath it.
    void sessionTooltip()
    {
        // Several rows can have such a button; the last one in drawing order is taken, and the
        // same item serves for the hover and for the press.
        QQuickItem *actions = lastItem(chatScreen(), [](QQuickItem *item) {
            return item->inherits("QQuickToolButton") &&
                   item->property("text").toString() == QStringLiteral("⋮") && item->isVisible();
        });
        QVERIFY(actions);
        // The tooltip shows in the window's overlay, above the content.
        const auto tooltipShown = [&] {
            // Recognised by its text and by its opacity including that of its parents. A tooltip
            // that is fading out still counts as visible to Qt, so one at 0.05 or less is taken as
            // gone.
            return lastItem(m_window->contentItem(), [](QQuickItem *item) {
                       return item->inherits("QQuickText") &&
                              item->property("text").toString() == QStringLiteral("会话操作") &&
                              item->isVisible() && ScreenInspector::effectiveOpacity(item) > 0.05;
                   }) != nullptr;
        };
        // Starts from the middle of the window, so that the second move really enters the button
        // and sets off the hover.
        QTest::mouseMove(m_window, QPoint(m_window->width() / 2, m_window->height() / 2));
        QTest::mouseMove(m_window,
                         actions->mapToScene(QPointF(actions->width() / 2, actions->height() / 2)).toPoint());
        QVERIFY(waitUntil(tooltipShown));
        // Its menu opened and chosen from (rename, then cancelled), the list read again, then the pointer
        // leaves for the timeline.
        const QPoint on = actions->mapToScene(QPointF(actions->width() / 2, actions->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, on);
        QQuickItem *rename = nullptr;
        QVERIFY(waitUntil([&] {
            // Searched from the window's content item, because the menu opens in the overlay and
            // not inside the row it belongs to.
            rename = lastItem(m_window->contentItem(), [](QQuickItem *item) {
                return item->inherits("QQuickMenuItem") &&
                       item->property("text").toString() == QStringLiteral("重命名") && item->isVisible();
            });
            return rename != nullptr;
        }));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          rename->mapToScene(QPointF(rename->width() / 2, rename->height() / 2)).toPoint());
        QObject *dialog = openPopupNamed(*m_window, "renameDialog");
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "reject");
        // A closed dialog is not the end of it: the rename flow resumes after the answer, and the
        // pointer should not leave before that flow is over.
        QVERIFY(waitUntil([&] { return isClosed(dialog) && !m_screen->workspace()->hasRunningFlows(); }));
        QTest::mouseMove(m_window, QPoint(m_window->width() / 2, m_window->height() / 2));
        QVERIFY2(waitUntil([&] { return !tooltipShown(); }), "the 会话操作 tooltip stays on screen");
    }

    void imagePreview_data() { atBothSizes(); }
    void imagePreview()
    {
        // Taken from the latest session, which is still the open one, so the tile shows the
        // picture that m_answerId names.
        QQuickItem *tile = lastItem(chatScreen(), [](QQuickItem *item) {
            return QByteArray(item->metaObject()->className()).startsWith("ImageTile_QMLTYPE_") &&
                   item->isVisible();
        });
        QVERIFY2(tile, "no picture in the timeline");
        for (int round = 0; round < 2; ++round) {
            // Emits the tile's signal instead of pressing it, so the test does not depend on where
            // the tile lies in the window.
            QMetaObject::invokeMethod(tile, "opened");
            QObject *preview = waitForPopup("ImagePreview");
            QVERIFY2(preview, "the preview did not open");
            read(QStringLiteral("image-preview"), popupItem(preview),
                 {QStringLiteral("引用"), QStringLiteral("区域重绘"), QStringLiteral("扩图")});
            if (round == 0) { // zoomed in, the picture lies behind the hint
                QQuickItem *picture = findItem(popupItem(preview), QStringLiteral("previewPicture"));
                // Enlarged by setting the scale directly, which puts picture content behind the
                // hint. It has to go back to 1 before the next frame is grabbed, as that one
                // serves as the reference for the scrim.
                picture->setScale(4);
                read(QStringLiteral("image-preview-zoomed"), popupItem(preview),
                     {QStringLiteral("点击空白处关闭")});
                picture->setScale(1);

                // Inpaint asks first, over the preview: its scrim dims the whole preview, its buttons too.
                const QImage uncovered = m_window->grabWindow();
                // Works on the stored answer rather than on the open preview, hence the id and the
                // index. Declining the question must leave the preview standing, which is checked
                // last.
                m_screen->workspace()->edits()->inpaintFromPreview(m_answerId, 0);
                QObject *question = openPopupNamed(*m_window, "confirmDialog");
                QVERIFY(question);
                expectDimmedBehind(question, popupItem(preview), uncovered);
                QMetaObject::invokeMethod(question, "reject");
                QVERIFY(waitUntil([&] { return isClosed(question); }));
                QVERIFY(isOpen(preview));
            }
            // The two rounds cover the two ways out: Escape first, then the close button.
            if (round == 0)
                QTest::keyClick(m_window, Qt::Key_Escape);
            else
                QVERIFY(click(findItem(popupItem(preview), QStringLiteral("previewCloseButton"))));
            QVERIFY(waitUntil([&] { return isClosed(preview); }));
        }
    }

    /// The inpaint answer of the older session: its family under the picture, and the comparison with its
    /// source, whose divider shows the source on its left.
    void imageFamily()
    {
        m_screen->workspace()->sessionActions()->openSession(m_olderSessionId);
        QQuickItem *tile = nullptr;
        QVERIFY(waitUntil([&] {
            tile = lastItem(chatScreen(), [](QQuickItem *item) {
                return QByteArray(item->metaObject()->className()).startsWith("ImageTile_QMLTYPE_") &&
                       item->isVisible() && item->property("source").toString().contains("velora");
            });
            // Three signs are needed, since the session changes before its messages arrive and
            // tiles of the old session can still be in the tree: the active id, a tile, and the 3
            // messages that startWorkspace() stored.
            return m_screen->workspace()->sessionList()->activeSession()->id == m_olderSessionId && tile &&
                   m_screen->workspace()->timeline()->messages().size() == 3;
        }));
        EditComparison &comparison = *m_screen->workspace()->comparison();
        for (int round = 0; round < 2; ++round) {
            QMetaObject::invokeMethod(tile, "opened");
            QObject *preview = waitForPopup("ImagePreview");
            QVERIFY2(preview, "the preview did not open");
            QQuickItem *root = popupItem(preview);
            // The relations are loaded after the preview has opened, so the strip and the offer to
            // compare can come later than the popup itself.
            QVERIFY(waitUntil([&] {
                QQuickItem *strip = findItem(root, QStringLiteral("familyStrip"));
                return strip && strip->isVisible() && comparison.available();
            }));
            read(QStringLiteral("image-family"), root,
                 {QStringLiteral("来源 2"), QStringLiteral("原图"), QStringLiteral("蒙版"),
                  QStringLiteral("前后对比")});
            // The strip's own background and a tile that cannot open (the mask) are part of the preview.
            QQuickItem *strip = findItem(root, QStringLiteral("familyStrip"));
            // A point 6 in from the left edge of the strip lies on its background. The preview
            // closes on a press beside the picture, so the strip has to keep such presses to
            // itself.
            QTest::mouseClick(m_window, Qt::LeftButton, {},
                              strip->mapToScene(QPointF(6, strip->height() / 2)).toPoint());
            QVERIFY2(isOpen(preview), "a tap on the family strip closed the preview");
            // The flag is read from the link data of the thumbnail's parent. A tile that opens
            // would switch the picture and upset the steps below, so one whose link is not
            // openable is chosen.
            QQuickItem *closedTile = lastItem(root, [](QQuickItem *item) {
                return item->objectName() == QLatin1String("familyThumbnail") && item->isVisible() &&
                       !item->parentItem()
                            ->property("link")
                            .toMap()
                            .value(QStringLiteral("openable"))
                            .toBool();
            });
            QVERIFY2(closedTile, "no tile of the family that cannot open");
            QTest::mouseClick(
                m_window, Qt::LeftButton, {},
                closedTile->mapToScene(QPointF(closedTile->width() / 2, closedTile->height() / 2)).toPoint());
            QVERIFY2(isOpen(preview), "a tap on a family tile closed the preview");

            QQuickItem *picture = findItem(root, QStringLiteral("previewPicture"));
            // The box is in window coordinates, so a place in the picture can be found as a share
            // of its width and height, whatever size it is shown at.
            const QRectF box = picture->mapRectToScene(picture->boundingRect());
            // The repainted sun, left of the divider once it stands at three quarters; the sky at the right.
            const QPoint sun =
                (box.topLeft() + QPointF(box.width() * 700 / 1024, box.height() * 260 / 768)).toPoint();
            const QPoint sky = (box.topLeft() + QPointF(box.width() * 0.95, box.height() * 0.9)).toPoint();
            // Grabbed before the comparison starts; this frame is the reference for both the sun
            // and the sky.
            const QImage result = m_window->grabWindow();
            QVERIFY(click(findItem(root, QStringLiteral("previewCompareButton"))));
            QVERIFY(waitUntil([&] { return findItem(root, QStringLiteral("comparisonDivider")); }));
            // The marked region lies over the very disc whose colour is read, so it is switched
            // off while the colours are compared.
            comparison.setRegionShown(false);
            // The sun's centre is at 700 / 1024, about 0.68 of the width, and the sky point at
            // 0.95, so a divider at 0.75 puts one on each side.
            comparison.setDivider(0.75);
            // The source decodes off the UI thread; it shows left of the divider once it is in.
            QImage compared;
            const qreal dpr = result.devicePixelRatio();
            QVERIFY2(waitUntil([&] {
                         compared = m_window->grabWindow();
                         // Blue tells the two pictures apart. The disc of the source has hue 70,
                         // saturation 90 and value 250, which gives a blue of about 162; the
                         // repainted disc has a blue of 0x15, which is 21. The limits of 150 and
                         // 100 lie between these. The factor turns window coordinates into pixels
                         // of the grab.
                         return compared.pixelColor(sun * dpr).blue() > 150;
                     }),
                     "the source does not show left of the divider");
            QVERIFY2(result.pixelColor(sun * dpr).blue() < 100, "the result's sun is not yellow");
            // Right of the divider the result itself, within the rounding of its two decodes.
            const QColor skyCompared = compared.pixelColor(sky * dpr),
                         skyResult = result.pixelColor(sky * dpr);
            // Summed over the three channels, so a difference of 2 in each still passes. A larger
            // one would mean that the wrong picture, or a shifted one, is drawn on this side.
            QVERIFY2(std::abs(skyCompared.red() - skyResult.red()) +
                             std::abs(skyCompared.green() - skyResult.green()) +
                             std::abs(skyCompared.blue() - skyResult.blue()) <=
                         6,
                     qPrintable(skyCompared.name() + QStringLiteral(" != ") + skyResult.name()));
            // Switched on again because the next reading expects the button that hides the region.
            comparison.setRegionShown(true);
            // The repainted disc reaches from 550 to 850 of 1024, about 0.54 to 0.83 of the width,
            // so the screenshot shows part of it on either side.
            comparison.setDivider(0.8); // through the sun
            read(QStringLiteral("image-comparison"), root,
                 {QStringLiteral("重绘前"), QStringLiteral("结果"), QStringLiteral("退出对比"),
                  QStringLiteral("隐藏重绘区域")});

            if (round == 0) {
                // Pressed while the comparison is on: a single Escape has to close the preview and
                // end the comparison with it, or the second round would open on the divided
                // picture.
                QTest::keyClick(m_window, Qt::Key_Escape);
                QVERIFY(waitUntil([&] { return isClosed(preview); }));
                QVERIFY(!comparison.comparing()); // opened again, the preview shows the picture itself
                continue;
            }
            // The history narrowed to the family: the source and its inpaint, until the chip is pressed.
            QVERIFY(click(findItem(root, QStringLiteral("familyHistoryButton"))));
            QObject *sheet = waitForPopup("HistorySheet");
            QVERIFY(sheet);
            QVERIFY(waitUntil([&] { return isClosed(preview); }));
            GeneratedImageHistorySheet *family = m_screen->historySheet();
            // The two cards are the source and its inpaint. Once the chip is pressed there are
            // three, as the picture of the latest session joins them.
            QVERIFY(
                waitUntil([&] { return family->showingFamily() && family->cards()->entries().size() == 2; }));
            read(QStringLiteral("history-family"), popupItem(sheet),
                 {QStringLiteral("仅显示所选图片的谱系"), QStringLiteral("2 张")});
            QVERIFY(click(findItem(popupItem(sheet), QStringLiteral("historyFamilyChip"))));
            QVERIFY(waitUntil(
                [&] { return !family->showingFamily() && family->cards()->entries().size() == 3; }));
            // Leaves by way of the latest session, which closes the sheet and also returns to the
            // session the next tests need.
            family->openSession(m_latestSessionId);
            QVERIFY(waitUntil([&] { return isClosed(sheet) && m_screen->historySheet() == nullptr; }));
        }
        // The editor tests start from m_answerId, so the wait lasts until that message is in the
        // timeline's model and not just until the session has changed.
        QVERIFY(waitUntil([&] {
            return m_screen->workspace()->sessionList()->activeSession()->id == m_latestSessionId &&
                   m_screen->workspace()->timeline()->model()->findById(m_answerId);
        }));
    }

    void inpaintEditor_data() { atBothSizes(); }
    void inpaintEditor()
    {
        // The page still shows its editor while it fades out: nothing it binds to may go first.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("TypeError")));
        for (int round = 0; round < 2; ++round) {
            m_screen->workspace()->edits()->inpaintFromPreview(m_answerId, 0);
            QObject *page = nullptr;
            // Inpainting can ask a question before the editor opens. Each poll accepts it if it is
            // there and then looks for the page, so the test works whether or not the question
            // comes.
            QVERIFY(waitUntil([&] {
                if (QObject *confirm = findOfType(m_window, "ConfirmDialog"); isOpen(confirm))
                    QMetaObject::invokeMethod(confirm, "accept");
                return isOpen(page = findOfType(m_window, "InpaintEditorPage"));
            }));
            auto *editor = page->property("editor").value<QObject *>();
            // Until the picture has been placed in the editor its rectangle is empty, and a stroke
            // would have nothing to land on.
            QVERIFY(waitUntil([&] { return editor->property("imageRect").toRectF().width() > 0; }));
            QQuickItem *root = popupItem(page);
            // The second round covers the short way out: without a stroke the close button shuts
            // the page with no question. The first round brushes and goes through the question.
            if (round == 1) {
                QVERIFY(click(
                    findItem(root, QStringLiteral("inpaintCloseButton")))); // nothing brushed: closes at once
                QVERIFY(waitUntil([&] { return isClosed(page); }));
                break;
            }
            // In a low window the page scrolls; at its end the whole row of actions shows.
            for (QQuickItem *view = findItem(root, QStringLiteral("startInpaintButton")); view;
                 view = view->parentItem())
                if (view->inherits("QQuickFlickable"))
                    view->setProperty(
                        "contentY", std::max(0.0, view->property("contentHeight").toReal() - view->height()));
            read(QStringLiteral("inpaint-editor"), root,
                 {QStringLiteral("清空涂抹"), QStringLiteral("取消")});

            // Brushing with the mouse enables the stroke actions, and they look it.
            QQuickItem *surface = findItem(root, QStringLiteral("brushSurface"));
            QQuickItem *clear = findItem(root, QStringLiteral("clearStrokesButton"));
            // The button must start out disabled, or the comparison of its two looks below would
            // compare the same state twice.
            QVERIFY(surface && clear && !clear->isEnabled());
            const QRect clearBox = ScreenInspector(*m_window).visibleBox(clear);
            const QImage disabled = m_window->grabWindow().copy(clearBox);
            // A stroke in the part of the surface on screen.
            const QPoint centre = ScreenInspector(*m_window).visibleBox(surface).center() /
                                      m_window->effectiveDevicePixelRatio() -
                                  QPoint(36, 12);
            // The stroke moves by (72, 24) in all, in 6 steps of (12, 4). Its start is set back by
            // half of that, (36, 12), so its middle falls on the middle of the visible surface.
            // The moves in between matter, since a press and a release alone would make no line.
            QTest::mousePress(m_window, Qt::LeftButton, {}, centre);
            for (int step = 1; step <= 6; ++step)
                QTest::mouseMove(m_window, centre + QPoint(step * 12, step * 4));
            QTest::mouseRelease(m_window, Qt::LeftButton, {}, centre + QPoint(72, 24));
            QVERIFY(waitUntil([&] { return clear->isEnabled(); }));
            QVERIFY2(m_window->grabWindow().copy(clearBox) != disabled,
                     "清空涂抹 looks the same enabled and disabled");
            read(QStringLiteral("inpaint-brushed"), root,
                 {QStringLiteral("清空涂抹"), QStringLiteral("开始重绘")});

            // Escape with brushed work asks first; staying keeps the strokes; discarding closes.
            QTest::keyClick(m_window, Qt::Key_Escape);
            QVERIFY(waitUntil([&] { return findItem(root, QStringLiteral("discardQuestion")); }));
            // Escape must have brought up the question without closing the page beneath it.
            QVERIFY(!isClosed(page));
            read(QStringLiteral("inpaint-discard-question"),
                 findItem(root, QStringLiteral("discardQuestion")),
                 {QStringLiteral("放弃涂抹的区域？"), QStringLiteral("继续编辑")});
            QVERIFY(click(findItem(root, QStringLiteral("keepEditingButton"))));
            QVERIFY(waitUntil([&] { return !findItem(root, QStringLiteral("discardQuestion")); }));
            // Staying has to keep the work, so the stroke is still there after the question has
            // gone.
            QVERIFY(editor->property("hasStroke").toBool());
            // Asked a second time, because the first answer removed the question; this time the
            // strokes are given up.
            QTest::keyClick(m_window, Qt::Key_Escape);
            QVERIFY(waitUntil([&] { return findItem(root, QStringLiteral("discardQuestion")); }));
            QVERIFY(click(findItem(root, QStringLiteral("discardButton"))));
            QVERIFY(waitUntil([&] { return isClosed(page); }));
        }
    }

    void outpaintDialog_data() { atBothSizes(); }
    void outpaintDialog()
    {
        for (int round = 0; round < 2; ++round) {
            m_screen->workspace()->edits()->outpaint(m_answerId, 0);
            QObject *dialog = waitForPopup("OutpaintConfigDialog");
            QVERIFY2(dialog, "the outpaint dialog did not open");
            QQuickItem *root = popupItem(dialog);
            // The sample text is put in the field directly; read() below expects to find it drawn.
            QQuickItem *prompt = findItem(root, QStringLiteral("outpaintPrompt"));
            QVERIFY(prompt);
            prompt->setProperty("text", QStringLiteral("向右扩展窗外风景"));
            m_window->grabWindow(); // laid out as first shown
            const QRectF placed = root->mapRectToScene(root->boundingRect());
            auto *config = dialog->property("config").value<QObject *>();
            // Two of the ratios are changed after the dialog has been measured. Grabbing a frame
            // makes the scene lay itself out with the new values, so the comparison does not see
            // an outdated position.
            config->setProperty("topRatio", 0.5);
            config->setProperty("bottomRatio", 0.7);
            m_window->grabWindow();
            QCOMPARE(root->mapRectToScene(root->boundingRect()), placed); // the dialog stays put
            // Each side's track has the same length, whatever its value reads.
            QSet<qreal> tracks;
            int sliders = 0;
            // Used as a walk through the whole dialog: the function returns false for every item,
            // so nothing counts as found and no item is passed over.
            lastItem(root, [&](QQuickItem *item) {
                if (item->inherits("QQuickSlider")) {
                    ++sliders;
                    tracks.insert(item->property("availableWidth").toReal());
                }
                return false;
            });
            // Four sliders, one for each side, must be found before their widths mean anything.
            // The set then holds one value if all tracks are equally long; with a single slider it
            // would do so trivially.
            QCOMPARE(sliders, 4);
            QCOMPARE(tracks.size(), 1);
            read(QStringLiteral("outpaint-dialog"), root,
                 {QStringLiteral("向右扩展窗外风景"), QStringLiteral("开始扩图")});
            // Cancelled through its configuration object, so no outpainting starts and the next
            // round finds the answer unchanged.
            QMetaObject::invokeMethod(config, "cancel");
            QVERIFY(waitUntil([&] { return isClosed(dialog); }));
        }
    }

    void historySheet_data() { atBothSizes(); }
    void historySheet()
    {
        // Closed each of its two ways, then opened again: it must show every time.
        for (int round = 0; round < 3; ++round) {
            m_screen->workspace()->history()->showGeneratedImageHistory();
            QObject *sheet = waitForPopup("HistorySheet");
            QVERIFY2(sheet, "the history sheet did not open");
            // The grid comes after the sheet has opened, so it is waited for before the cards are
            // read.
            QVERIFY(waitUntil([&] { return findItem(popupItem(sheet), QStringLiteral("historyGrid")); }));
            read(QStringLiteral("history-sheet"), popupItem(sheet),
                 {QStringLiteral("AI 生图历史"), QStringLiteral("海边灯塔")});
            // A cost that is not shown for a card is passed over; one that is shown has to fit
            // without an ellipsis.
            for (QQuickItem *cost :
                 popupItem(sheet)->findChildren<QQuickItem *>(QStringLiteral("historyCost")))
                QVERIFY2(!cost->isVisible() || !cost->property("truncated").toBool(),
                         qPrintable(QStringLiteral("the card's cost is cut: ") +
                                    cost->property("text").toString()));
            if (round == 0) {
                m_screen->historySheet()->toggleSelectionMode();
                read(QStringLiteral("history-select"), popupItem(sheet), {QStringLiteral("删除")});
                // Deleting asks first: its scrim dims the whole sheet, its header's buttons too.
                m_screen->historySheet()->toggleEntrySelection(
                    m_screen->historySheet()->cards()->entries().front().id);
                // Grabbed after the card has been marked and before the question appears, so the
                // scrim is the one difference behind it.
                const QImage uncovered = m_window->grabWindow();
                m_screen->historySheet()->handleDeleteSelected();
                QObject *question = openPopupNamed(*m_window, "confirmDialog");
                QVERIFY(question);
                expectDimmedBehind(question, popupItem(sheet), uncovered);
                QMetaObject::invokeMethod(question, "reject");
                // Declined, the sheet leaves selection mode as after a deletion.
                QVERIFY(waitUntil(
                    [&] { return isClosed(question) && !m_screen->historySheet()->selectionMode(); }));
                // Nothing found: there is nothing to select, and 选择删除 says so.
                m_screen->historySheet()->setSearchText(QStringLiteral("没有这样的提示词"));
                QVERIFY(waitUntil([&] { return m_screen->historySheet()->isEmpty(); }));
                QQuickItem *select = findItem(popupItem(sheet), QStringLiteral("historySelect"));
                QVERIFY2(select && !select->isEnabled(), "选择删除 is offered with no images");
                read(QStringLiteral("history-no-match"), popupItem(sheet), {QStringLiteral("选择删除")});
                m_screen->historySheet()->setSearchText(QString());
                QVERIFY(waitUntil([&] { return !m_screen->historySheet()->isEmpty(); }));
            }
            if (round == 1) {
                // Opening a session from the sheet closes it too. This leaves the older session
                // open, so a later test that needs the latest one has to switch to it first, the
                // way imageFamily() does at its end.
                m_screen->historySheet()->openSession(m_olderSessionId);
            } else {
                QQuickItem *close = lastItem(popupItem(sheet), [](QQuickItem *item) {
                    return item->inherits("QQuickAbstractButton") &&
                           item->property("text").toString() == QStringLiteral("✕");
                });
                QVERIFY(click(close));
            }
            // Both must hold before the next round: the popup has closed, and the sheet's object
            // has been released, so that the next call builds a new one.
            QVERIFY(waitUntil([&] { return isClosed(sheet) && m_screen->historySheet() == nullptr; }));
        }
    }

    void privacyScreens_data() { atBothSizes(); }
    void privacyScreens()
    {
        m_screen->workspace()->privacy()->setRetainReferenceImages(false); // the switch in its off state
        // The setting reaches the draft by way of the privacy code, so the test waits for it to
        // arrive there. It stays off for the rest of the run.
        QVERIFY(waitUntil([&] { return !m_screen->workspace()->draft()->retainReferenceImages(); }));
        for (int round = 0; round < 2; ++round) {
            m_screen->workspace()->privacy()->showSheet();
            QObject *sheet = waitForPopup("PrivacyDataSheet");
            QVERIFY2(sheet, "the privacy sheet did not open");
            read(QStringLiteral("privacy-sheet"), popupItem(sheet));
            QMetaObject::invokeMethod(sheet, "close");
            QVERIFY(waitUntil([&] { return isClosed(sheet); }));
        }
        // The settings page, reached from the sheet and directly, left by its back button and by Escape.
        for (int round = 0; round < 2; ++round) {
            // The first round goes through the sheet's button and leaves by the back button; the
            // second opens the page directly and leaves by Escape. Each way in and each way out is
            // covered once.
            if (round == 0) {
                m_screen->workspace()->privacy()->showSheet();
                QObject *sheet = waitForPopup("PrivacyDataSheet");
                QVERIFY(click(findItem(popupItem(sheet), QStringLiteral("openPrivacySettings"))));
            } else {
                m_screen->workspace()->privacy()->openSettingsPage();
            }
            QObject *page = waitForPopup("PrivacySettingsPage");
            QVERIFY2(page, "the privacy settings page did not open");
            read(QStringLiteral("privacy-settings"), popupItem(page),
                 {QStringLiteral("数据与隐私"), QStringLiteral("立即清空本地数据")});
            if (round == 0)
                QVERIFY(click(findItem(popupItem(page), QStringLiteral("privacyPageBack"))));
            else
                QTest::keyClick(m_window, Qt::Key_Escape);
            QVERIFY(waitUntil([&] { return isClosed(page); }));
        }
    }

    void templateLibrary_data() { atBothSizes(); }
    void templateLibrary()
    {
        for (int round = 0; round < 2; ++round) {
            m_screen->workspace()->templates()->openLibrary();
            QObject *sheet = waitForPopup("PromptTemplateLibrarySheet");
            QVERIFY2(sheet, "the template library did not open");
            // The cards come after the sheet has opened; the first use button is the sign that
            // there is one.
            QVERIFY(
                waitUntil([&] { return findItem(popupItem(sheet), QStringLiteral("useTemplateButton")); }));
            read(QStringLiteral("template-sheet"), popupItem(sheet),
                 {QStringLiteral("提示词模板库"), QStringLiteral("做同款")});
            // A card's detail, a dialog like every other.
            QQuickItem *card = findItem(popupItem(sheet), QStringLiteral("useTemplateButton"))->parentItem();
            // Climbs from the button to the card that contains it, because the signal that opens
            // the detail belongs to the card. The loop ends with null when no parent has that
            // type, which the next check reports.
            while (card &&
                   !QByteArray(card->metaObject()->className()).startsWith("PromptTemplateCard_QMLTYPE_"))
                card = card->parentItem();
            QVERIFY(card);
            QMetaObject::invokeMethod(card, "opened");
            QObject *detail = openPopupNamed(*m_window, "templateDetail");
            QVERIFY(detail);
            read(QStringLiteral("template-detail"), popupItem(detail),
                 {QStringLiteral("关闭"), QStringLiteral("使用模板")});
            QVERIFY(click(findItem(popupItem(detail), QStringLiteral("closeTemplateDetail"))));
            QVERIFY(waitUntil([&] { return isClosed(detail); }));
            // Closing the detail must take away the top dialog alone and leave the library beneath
            // it open.
            QVERIFY(isOpen(sheet));
            QMetaObject::invokeMethod(sheet, "close");
            QVERIFY(waitUntil([&] { return isClosed(sheet); }));
        }
    }

    void dialogs_data() { atBothSizes(); }
    void dialogs()
    {
        const QString url = QStringLiteral("https://example.com/velora/download");
        for (int round = 0; round < 2; ++round) {
            // A message of two lines, text and address, to show that the long address fits in the
            // dialog too.
            m_screen->dialogs()->showError(QStringLiteral("无法打开更新链接，请手动访问：\n") + url);
            QObject *dialog = openPopupNamed(*m_window, "errorDialog");
            QVERIFY(dialog);
            read(QStringLiteral("error-dialog"), popupItem(dialog),
                 {QStringLiteral("无法打开更新链接"), QStringLiteral("确定")});
            // The address can be selected and copied.
            QQuickItem *message = findItem(popupItem(dialog), QStringLiteral("errorMessage"));
            QVERIFY(message);
            QVERIFY(message->property("selectByMouse").toBool());
            // Selecting everything and reading the selection back proves that the address reaches
            // the selection whole, as one piece.
            QMetaObject::invokeMethod(message, "selectAll");
            QVERIFY(message->property("selectedText").toString().contains(url));
            QMetaObject::invokeMethod(dialog, "close");
            QVERIFY(waitUntil([&] { return isClosed(dialog); }));
        }
        for (int round = 0; round < 2; ++round) {
            m_screen->workspace()->sessionActions()->renameSession(m_olderSessionId);
            QObject *dialog = openPopupNamed(*m_window, "renameDialog");
            QVERIFY(dialog);
            read(QStringLiteral("rename-dialog"), popupItem(dialog), {QStringLiteral("重命名会话")});
            // Declined in both rounds, so the session keeps the name that other tests look for.
            QMetaObject::invokeMethod(dialog, "reject");
            QVERIFY(waitUntil([&] { return isClosed(dialog); }));
        }
        for (int round = 0; round < 2; ++round) {
            // This asks to delete all stored data, so the question has to be declined: the
            // remaining tests and the second size still need the sessions.
            m_screen->workspace()->privacy()->clearAllLocalData();
            QObject *dialog = openPopupNamed(*m_window, "confirmDialog");
            QVERIFY(dialog);
            read(QStringLiteral("clear-data-question"), popupItem(dialog),
                 {QStringLiteral("确认清空全部本地数据"), QStringLiteral("确认清空")});
            QMetaObject::invokeMethod(dialog, "reject");
            QVERIFY(waitUntil([&] { return isClosed(dialog); }));
        }
        for (int round = 0; round < 2; ++round) {
            // Declared before the task that writes to it, so the task is destroyed first and never
            // holds a dangling reference.
            std::optional<WorkspaceDialogs::ExitChoice> exits;
            auto asking = askToExit(*m_screen->dialogs(), exits);
            QObject *dialog = openPopupNamed(*m_window, "exitDialog");
            QVERIFY(dialog);
            read(QStringLiteral("exit-question"), popupItem(dialog),
                 {QStringLiteral("继续生成"), QStringLiteral("停止并退出"), QStringLiteral("仍然退出")});
            QVERIFY(click(findItem(popupItem(dialog), QStringLiteral("continueGenerating"))));
            // The coroutine goes on after the dialog has its answer, so the value may come in
            // later than the closing; both are awaited before it is read.
            QVERIFY(waitUntil([&] { return isClosed(dialog) && exits.has_value(); }));
            QCOMPARE(*exits, WorkspaceDialogs::ExitChoice::keepGenerating);
        }
        // Asked while a generation runs, the question goes when it ends.
        std::optional<GenerationJob> job = m_screen->workspace()->lock()->start();
        // Takes the application's own way to the question, which needs a running generation; the
        // held job stands for one and ends with the reset.
        m_screen->workspace()->requestExit();
        QObject *exitQuestion = openPopupNamed(*m_window, "exitDialog");
        QVERIFY(exitQuestion);
        job.reset();
        QVERIFY2(waitUntil([&] { return isClosed(exitQuestion); }),
                 "the exit question outlived its generation");
    }

    void updateDialogs()
    {
        UpdateFlow &updates = *m_screen->workspace()->updates();
        VersionInfo offer;
        // A version high enough to look like an update in the dialog; the offer is shown directly
        // and no service is asked for it.
        offer.version = QStringLiteral("9.9.9");
        offer.downloadUrl = QStringLiteral("https://example.com/velora/download");
        offer.releaseNotes = QStringLiteral("更快的历史记录\n更清楚的错误提示");
        // The offer comes once per start: it is read, then taken.
        updates.showUpdateDialog(offer);
        QObject *dialog = openPopupNamed(*m_window, "updateOfferDialog");
        QVERIFY(dialog);
        read(QStringLiteral("update-offer"), popupItem(dialog),
             {QStringLiteral("🎉 发现新版本"), QStringLiteral("最新版本"), QStringLiteral("下载更新")});
        // A download page opens in the browser; the last dialog says so.
        updates.downloadUpdate();
        // The same variable now holds the second dialog, and null fails the check on the spot.
        QVERIFY(dialog = openPopupNamed(*m_window, "updateResultDialog"));
        read(QStringLiteral("update-result"), popupItem(dialog),
             {QStringLiteral("🚀 更新已准备好"), QStringLiteral("知道了")});
        // The recording desktop notes the call where a real one would start a browser, so the
        // address handed over can be checked exactly.
        QVERIFY(m_desktop->calls.contains(QStringLiteral("open ") + offer.downloadUrl));
        updates.dismissResult();
        QVERIFY(waitUntil([&] { return isClosed(dialog); }));
    }

    void cleanupTestCase()
    {
        qInfo("%-26s %6s  %s", "screen", "texts", "lowest contrast");
        // Rows stand in the order they were read, with one for every call of read() that got as
        // far as saving its picture, so rounds and sizes repeat a screen's name.
        for (const ScreenRow &row : std::as_const(table()))
            qInfo("%-26s %6d  %.2f (%s)", qPrintable(row.screen), row.texts, row.lowest,
                  qPrintable(row.lowestText));
        // Released here, while the QGuiApplication still exists. The borrowed pointers to the
        // window, the screen and the desktop are dead from this point on.
        m_root.reset();
    }
};

int main(int argc, char *argv[])
{
    // Has to come before the application object, which chooses its display platform when it is
    // constructed.
    useTestDisplay();
    // Set before the application starts, so that caches go into the data folder of the sweep and
    // not into the user's. initTestCase() then removes them with the rest of that folder.
    qputenv("XDG_CACHE_HOME", QDir(QStringLiteral(SWEEP_DATA_DIR)).filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    ScreenSweep test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_sweep.moc"
