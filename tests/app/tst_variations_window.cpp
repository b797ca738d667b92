// Variations in the real window: three images chosen in the composer's count menu come back as one answer
// whose pictures stand side by side, each drawn with its own download control, each stored with its own
// history card, and deleted one by one from the history while the others stay where they were shown.
#include "AppSetup.h"
#include "Draft.h"
#include "GeneratedImageHistorySheet.h"
#include "GenerationLock.h"
#include "HistoryController.h"
#include "HistoryList.h"
#include "PopupLookup.h"
#include "ServiceWindow.h"
#include "TestDisplay.h"
#include "Timeline.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

/// The average colour of what the window shows of `tile`.
QColor averageShown(const QImage &frame, const QQuickItem *tile)
{
    const QRectF area = tile->mapRectToScene(tile->boundingRect());
    const qreal ratio = frame.devicePixelRatio();
    const QRect pixels(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
                       QPoint(qRound(area.right() * ratio) - 1, qRound(area.bottom() * ratio) - 1));
    return frame.copy(pixels).scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
}

/// Whether the popup `item` lies in (a menu, a dialog) has finished opening, so that a click lands on it.
bool openedPopup(const QQuickItem *item)
{
    while (item && !(item->parent() && item->parent()->property("opened").isValid()))
        item = item->parentItem();
    return item && item->parent()->property("opened").toBool();
}

int apart(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

} // namespace

class TestVariationsWindow : public QObject
{
    Q_OBJECT

    ServiceWindow m_app;
    QQuickWindow *m_window = nullptr;

    QQuickItem *item(const QString &name) { return m_app.item(name); }
    ChatWorkspace &workspace() { return m_app.workspace(); }
    void click(const QQuickItem *target)
    {
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    /// The tiles of the answer's pictures once each shows its picture, with the frame that shows them.
    QList<QQuickItem *> readyTiles(int count, QImage &frame)
    {
        QList<QQuickItem *> tiles;
        const bool ready = waitUntil([&] {
            tiles = shownItems(m_window->contentItem(), QStringLiteral("generatedImageTile"));
            // A picture shown, faded in all the way, in a row that has finished fading in.
            const bool drawn = std::all_of(tiles.begin(), tiles.end(), [](const QQuickItem *tile) {
                const QList<QQuickItem *> parts = tile->childItems();
                qreal opacity = 1;
                for (const QQuickItem *above = tile; above; above = above->parentItem())
                    opacity *= above->opacity();
                return opacity == 1 && std::any_of(parts.begin(), parts.end(), [](const QQuickItem *part) {
                           return part->property("fillMode").isValid() &&
                                  part->property("status").toInt() == 1 && part->opacity() == 1;
                       });
            });
            frame = m_window->grabWindow();
            return tiles.size() == count && drawn;
        });
        return ready ? tiles : QList<QQuickItem *>{};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.open({{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("variations-key")},
                            {QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official")}},
                           QSize(1400, 900)));
        m_window = m_app.window;
    }

    void threeVariationsShownStoredAndDeletedOneByOne()
    {
        m_app.service->setBehaviour({{"official", true}, {"mode", "official"}});
        QQuickItem *pill = item(QStringLiteral("countPill"));
        QVERIFY(pill);
        QCOMPARE(pill->property("text").toString(), QStringLiteral("张数 · 1"));
        click(pill);
        QQuickItem *three = nullptr;
        QVERIFY(waitUntil([&] {
            const QList<QQuickItem *> choices =
                shownItems(m_window->contentItem(), QStringLiteral("countChoice"));
            const auto it = std::find_if(choices.begin(), choices.end(), [](const QQuickItem *choice) {
                return choice->property("text").toString() == QStringLiteral("张数 · 3");
            });
            three = it == choices.end() ? nullptr : *it;
            return choices.size() == 4 && three && openedPopup(three);
        }));
        click(three);
        QVERIFY(waitUntil([&] { return pill->property("text").toString() == QStringLiteral("张数 · 3"); }));

        click(item(QStringLiteral("promptField")));
        QInputMethodEvent typing;
        typing.setCommitString(QStringLiteral("一座灯塔"));
        QCoreApplication::sendEvent(m_window->focusObject(), &typing);
        QVERIFY(waitUntil([&] { return item(QStringLiteral("sendButton"))->isEnabled(); }));
        click(item(QStringLiteral("sendButton")));
        QVERIFY(waitUntil([&] { return workspace().lock()->isSending(); }));
        QVERIFY(waitUntil([&] { return !workspace().lock()->isSending(); }));
        // One request, for three images, not streamed.
        const auto requests = m_app.service->requests();
        QCOMPARE(requests.size(), 1u);
        QCOMPARE(requests[0]["json"].value("n", 0), 3);
        QVERIFY(!requests[0]["json"].contains("stream"));

        // Side by side in one row, each with its own picture and its own download control.
        QImage frame;
        const QList<QQuickItem *> tiles = readyTiles(3, frame);
        QCOMPARE(tiles.size(), 3);
        QList<QColor> shown;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(tiles[i]->mapToScene({0, 0}).y(), tiles[0]->mapToScene({0, 0}).y());
            if (i > 0)
                QVERIFY(tiles[i]->mapToScene({0, 0}).x() >= tiles[i - 1]->mapToScene({0, 0}).x() + 260);
            shown << averageShown(frame, tiles[i]);
        }
        QVERIFY2(apart(shown[0], shown[1]) > 30 && apart(shown[1], shown[2]) > 30 &&
                     apart(shown[0], shown[2]) > 30,
                 "the three tiles do not show three different pictures");
        QCOMPARE(shownItems(m_window->contentItem(), QStringLiteral("downloadSlot")).size(), 3);

        // Stored as three images of one answer, each a history card of its own.
        const ChatMessage answer = workspace().timeline()->messages().back();
        QCOMPARE(answer.generatedImages().size(), 3);
        QList<qint64> ids;
        for (const GeneratedImageAsset &image : answer.generatedImages())
            ids << image.storedId().value_or(-1);
        QVERIFY(waitUntil([&] { return workspace().historyList()->entries().size() == 3; }));
        for (const GeneratedImageHistoryEntry &entry : workspace().historyList()->entries())
            QVERIFY(ids.contains(entry.id));

        // The third opens its own preview, with its edits, and is quoted as itself: the next answer is made
        // from it.
        click(tiles[2]);
        QPointer<QObject> preview;
        QVERIFY(waitUntil([&] { return isOpen(preview = findOfType(m_window, "ImagePreview")); }));
        QCOMPARE(preview->property("imageIndex").toInt(), 2);
        QVERIFY(item(QStringLiteral("previewInpaintButton")));
        QQuickItem *quote = item(QStringLiteral("previewQuoteButton"));
        QVERIFY(quote);
        click(quote);
        QVERIFY(
            waitUntil([&] { return workspace().draft()->attachments().size() == 1 && isClosed(preview); }));
        QCOMPARE(workspace().draft()->referenceParents().front().image,
                 StoredImageRef::inMessage(*answer.id(), 2));
        workspace().draft()->setAttachments({});

        // Deleted from the history one by one: the others stay in the answer, in their order.
        WorkspaceScreen &screen = m_app.root->screen();
        for (const int deleted : {1, 0}) {
            workspace().history()->showGeneratedImageHistory();
            QPointer<QObject> sheet;
            QVERIFY(waitUntil([&] { return isOpen(sheet = findOfType(m_window, "HistorySheet")); }));
            screen.historySheet()->toggleSelectionMode();
            screen.historySheet()->toggleEntrySelection(ids[deleted]);
            screen.historySheet()->handleDeleteSelected();
            QQuickItem *confirm = nullptr;
            QVERIFY(waitUntil([&] {
                confirm = item(QStringLiteral("confirmButton"));
                return confirm && confirm->isEnabled() && openedPopup(confirm);
            }));
            click(confirm);
            QVERIFY(waitUntil(
                [&] { return !workspace().hasRunningFlows() && !item(QStringLiteral("confirmButton")); }));
            screen.historySheet()->close();

            // Gone from the window, with its scrim: the frame judged shows the timeline undimmed.
            QVERIFY(waitUntil([&] { return !screen.historySheet() && isClosed(sheet); }));
            shown.removeAt(deleted);
            ids.removeAt(deleted);
            const QList<QQuickItem *> left = readyTiles(int(shown.size()), frame);
            QCOMPARE(left.size(), shown.size());
            for (int i = 0; i < left.size(); ++i)
                QVERIFY2(apart(averageShown(frame, left[i]), shown[i]) <= 24,
                         qPrintable(QStringLiteral("tile %1 no longer shows its picture").arg(i)));
            QCOMPARE(workspace().historyList()->entries().size(), ids.size());
        }
        QCOMPARE(workspace().timeline()->messages().back().generatedImages().size(), 1);
        QCOMPARE(workspace().timeline()->messages().back().generatedImages()[0].storedId(), ids[0]);
    }

    void cleanupTestCase() { m_app.root.reset(); }
};

int main(int argc, char **argv)
{
    useTestDisplay();
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestVariationsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_variations_window.moc"
