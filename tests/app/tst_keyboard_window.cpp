// The workspace driven by the keyboard alone, in a real window with the display's own renderer: every control
// that Tab reaches shows that it has the focus (read off the grabbed window), every destructive question
// opens on its safe choice and destroys nothing by a stray Tab, Space, Enter or Escape, and a sheet or
// question that is up keeps the keyboard to itself.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "DialogBridge.h"
#include "GeneratedImageHistorySheet.h"
#include "LocalStorageService.h"
#include "PopupLookup.h"
#include "ScreenInspector.h"
#include "SettledScene.h"
#include "TestDisplay.h"
#include "WorkspaceFixture.h"
#include "WorkspaceScreen.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

QString dataRoot()
{
    return QStringLiteral(KEYBOARD_DATA_DIR);
}

/// How a control changes when it takes the focus, on two grabs of the window: before and after.
struct FocusLook
{
    QString name;
    int pixels = 0;  ///< in the control's visible box
    int changed = 0; ///< pixels that changed at all
    int strong = 0;  ///< pixels that changed to a colour at least 3:1 against the one they had
    int perimeter = 0;

    double changedShare() const { return pixels ? double(changed) / pixels : 0; }
    /// At least a line of one pixel all around the control, at 3:1 against what was there before.
    bool shows() const { return pixels > 0 && strong >= perimeter; }
    QString describe() const
    {
        return QStringLiteral("%1: %2 % of %3 pixels changed, %4 at 3:1 (needed %5)")
            .arg(name)
            .arg(100 * changedShare(), 0, 'f', 1)
            .arg(pixels)
            .arg(strong)
            .arg(perimeter);
    }
};

FocusLook focusLook(const QString &name, const QRect &box, const QImage &before, const QImage &after)
{
    FocusLook look{name};
    const QRect area = box & before.rect() & after.rect();
    look.perimeter = 2 * (area.width() + area.height());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            ++look.pixels;
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            if (a == b)
                continue;
            ++look.changed;
            look.strong += ScreenInspector::contrast(QColor(a), QColor(b)) >= 3;
        }
    return look;
}

bool isTextInput(QQuickItem *item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

/// What a person calls the control: its text, else its object name, else its type; a text field by its name.
QString controlName(QQuickItem *item)
{
    if (isTextInput(item) && !item->objectName().isEmpty())
        return item->objectName();
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        return text;
    if (!item->objectName().isEmpty())
        return item->objectName();
    return QString::fromLatin1(item->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
}

QQuickItem *itemWithText(QQuickItem *root, const QString &text)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->isVisible() && child->inherits("QQuickAbstractButton") && child->property("text") == text)
            return child;
        if (QQuickItem *found = itemWithText(child, text))
            return found;
    }
    return nullptr;
}

} // namespace

class TestKeyboardWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppRoot> m_root;
    QQuickWindow *m_window = nullptr;
    WorkspaceScreen *m_screen = nullptr;
    QString m_databasePath;
    qint64 m_spareSessionId = -1;
    qint64 m_answerId = -1;
    std::optional<QVariant> m_answer; ///< the last answer a dialog gave to the workspace

    ChatWorkspace *workspace() { return m_screen->workspace(); }
    QQuickItem *named(const QString &name) { return findItem(m_window->contentItem(), name); }
    QQuickItem *focused() { return m_window->activeFocusItem(); }
    /// The keyboard focus is on `root` or on something in it.
    bool focusIn(QQuickItem *root)
    {
        return focused() && (focused() == root || root->isAncestorOf(focused()));
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(m_window, key, modifiers);
    }

    /// The window as it is once the composer's decoration has come to rest after the last key.
    /// The frame once the composer's motion is over and nothing else moves: a question still fading in
    /// (slow on a loaded machine) would show its focus at a fraction of its contrast.
    QImage settledGrab()
    {
        auto *motion = m_window->findChild<QObject *>(QStringLiteral("ambientMotion"));
        if (motion)
            waitUntil([&] { return !motion->property("running").toBool(); });
        const QStringList moving = waitForRest(*m_window);
        if (!moving.isEmpty())
            qWarning() << "judged while still moving:" << moving;
        return m_window->grabWindow();
    }

    int rowsIn(const char *table)
    {
        LocalStorageService store(m_databasePath);
        awaitFuture(store.initialize());
        if (QLatin1String(table) == QLatin1String("sessions"))
            return int(awaitFuture(store.loadSessions()).size());
        return int(awaitFuture(store.loadGeneratedImageHistory(1000)).size());
    }

    /// The open confirmation, once it has given its first focus.
    QObject *openConfirmation()
    {
        QObject *dialog = nullptr;
        waitUntil([&] {
            dialog = m_window->findChild<QObject *>(QStringLiteral("confirmDialog"));
            return isOpen(dialog) && focused() && popupItem(dialog)->isAncestorOf(focused());
        });
        return isOpen(dialog) ? dialog : nullptr;
    }

    /// Asks `question`, one of the workspace's destructive questions; m_answer gets what the dialog answers.
    QObject *ask(const QString &question)
    {
        m_answer.reset();
        if (question == QLatin1String("clearAllData")) {
            workspace()->privacy()->clearAllLocalData();
        } else if (question == QLatin1String("deleteSession")) {
            workspace()->sessionActions()->deleteSession(m_spareSessionId);
        } else if (question == QLatin1String("clearSession")) {
            workspace()->sessionActions()->clearMessages();
        } else {
            workspace()->history()->showGeneratedImageHistory();
            if (!waitUntil([&] {
                    return isOpen(findOfType(m_window, "HistorySheet")) && m_screen->historySheet() &&
                           m_screen->historySheet()->cards()->rowCount() > 0;
                }))
                return nullptr;
            GeneratedImageHistorySheet &sheet = *m_screen->historySheet();
            sheet.toggleSelectionMode();
            sheet.toggleEntrySelection(sheet.cards()->entries().front().id);
            sheet.handleDeleteSelected();
        }
        return openConfirmation();
    }

    void closeHistorySheet()
    {
        if (m_screen->historySheet()) {
            m_screen->historySheet()->close();
            QVERIFY(waitUntil([&] { return m_screen->historySheet() == nullptr; }));
        }
    }

    /// Presses Tab from the focused control until the focus comes back to it: it must stay inside `within`,
    /// leave every control and show on each one; at least `atLeast` controls must be reached.
    void tabRound(QQuickItem *within, int atLeast)
    {
        QQuickItem *start = focused();
        QVERIFY(start);
        QStringList faults;
        QList<FocusLook> looks;
        QList<QQuickItem *> visited{start};
        for (int step = 0; step < 80; ++step) {
            const QImage before = settledGrab();
            press(Qt::Key_Tab);
            QQuickItem *item = focused();
            QVERIFY2(item && focusIn(within), "Tab took the focus out of what is up");
            if (item == visited.last()) {
                faults << QStringLiteral("Tab does not leave ") + controlName(item);
                break;
            }
            checkFocusShows(before, faults, &looks);
            if (item == start)
                break;
            QVERIFY2(!visited.contains(item), qPrintable(controlName(item) + " came round twice"));
            visited << item;
        }
        for (const FocusLook &look : std::as_const(looks))
            qInfo("%s", qPrintable(look.describe()));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("focus not seen:\n  ") + faults.join("\n  ")));
        QCOMPARE(focused(), start);
        QVERIFY2(looks.size() >= atLeast,
                 qPrintable(QStringLiteral("Tab reached only %1 controls").arg(looks.size())));
    }

    /// Checks that the item Tab or Shift+Tab moved the focus to shows it, against the grab before the key.
    void checkFocusShows(const QImage &before, QStringList &faults, QList<FocusLook> *looks = nullptr)
    {
        QQuickItem *item = focused();
        if (!item || isTextInput(item))
            return; // a text field shows its caret and its focused border
        const QImage after = settledGrab();
        const FocusLook look =
            focusLook(controlName(item), ScreenInspector(*m_window).visibleBox(item), before, after);
        if (looks)
            looks->append(look);
        if (!item->property("visualFocus").toBool() || !look.shows())
            faults << look.describe();
    }

    /// Tab from the focused control until one that `matches` has the focus; false when it comes round first.
    template <typename Match> bool tabTo(Match matches)
    {
        QQuickItem *start = focused();
        for (int step = 0; step < 60; ++step) {
            press(Qt::Key_Tab);
            if (focused() && matches(focused()))
                return true;
            if (focused() == start)
                return false;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QDir(dataRoot()).removeRecursively();
        QDir().mkpath(dataRoot());
        m_databasePath = QDir(dataRoot()).filePath(QStringLiteral("qmv_chat_local.db"));
        const WorkspaceFixture fixture = storeWorkspaceFixture(m_databasePath);
        m_spareSessionId = fixture.spareSessionId;
        m_answerId = fixture.answerId;
        m_root = workspaceApp(m_databasePath);
        QVERIFY(showActiveWindow(*m_root));
        m_window = m_root->window();
        m_screen = &m_root->screen();
        connect(m_screen->dialogs(), &DialogBridge::answered, this,
                [this](int, const QVariant &value) { m_answer = value; });
        QVERIFY(waitUntil([&] { return !workspace()->isInitializing() && !named("introScene"); }));
        // The composer's decoration rests soon after each key, so that grabs show only what the key changed.
        auto *motion = m_window->findChild<QObject *>(QStringLiteral("ambientMotion"));
        QVERIFY(motion);
        motion->setProperty("idleAfterMs", 1);
        QVERIFY(waitUntil([&] { return named("promptField") && named("promptField")->hasActiveFocus(); }));
    }

    /// Tab from the first control of the session panel through every control of the workspace and back: each
    /// one shows the focus, and Tab leaves each one, the prompt included.
    void everyControlShowsTheFocus()
    {
        QQuickItem *start = itemWithText(m_window->contentItem(), QStringLiteral("新对话"));
        QVERIFY(start);
        start->forceActiveFocus(Qt::TabFocusReason);
        tabRound(m_window->contentItem(), 10);
    }

    /// What has no other keyboard way: Tab leaves the prompt without typing into it; a session row opens its
    /// session on Enter or Space; a message's 复制 is reached and copies; an image opens its preview on
    /// Enter, where quote, inpaint and outpaint are reached.
    void rowsTilesAndCopyAnswerTheKeyboard()
    {
        QQuickItem *prompt = named("promptField");
        prompt->forceActiveFocus(Qt::TabFocusReason);
        prompt->setProperty("text", QStringLiteral("cat"));
        prompt->setProperty("cursorPosition", 3);
        press(Qt::Key_Tab);
        QVERIFY(focused() != prompt);
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), prompt);
        QCOMPARE(prompt->property("text").toString(), QStringLiteral("cat"));
        prompt->setProperty("text", QString());

        const auto textIs = [](const QString &text) {
            return [text](QQuickItem *item) { return item->property("text").toString() == text; };
        };
        const qint64 openId = workspace()->sessionList()->activeSession()->id;
        itemWithText(m_window->contentItem(), QStringLiteral("新对话"))->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabTo(textIs(QStringLiteral("旧的草稿"))));
        QVERIFY(focused()->property("visualFocus").toBool());
        press(Qt::Key_Return);
        QVERIFY(
            waitUntil([&] { return workspace()->sessionList()->activeSession()->id == m_spareSessionId; }));
        press(Qt::Key_Backtab);
        QVERIFY(tabTo(textIs(QStringLiteral("海边灯塔"))));
        press(Qt::Key_Space);
        QVERIFY(waitUntil([&] {
            return workspace()->sessionList()->activeSession()->id == openId && named("generatedImageTile");
        }));

        QGuiApplication::clipboard()->clear();
        QVERIFY(tabTo([](QQuickItem *item) { return item->objectName() == QLatin1String("copyButton"); }));
        QCOMPARE(focused()->opacity(), 1.0);
        press(Qt::Key_Space);
        QVERIFY(waitUntil(
            [] { return QGuiApplication::clipboard()->text() == QStringLiteral("黄昏时分海边的白色灯塔"); }));

        QVERIFY(tabTo(
            [](QQuickItem *item) { return item->objectName() == QLatin1String("generatedImageTile"); }));
        press(Qt::Key_Return);
        QObject *preview = nullptr;
        QVERIFY(waitUntil([&] { return isOpen(preview = findOfType(m_window, "ImagePreview")); }));
        QVERIFY(waitUntil([&] { return focusIn(popupItem(preview)); }));
        for (const char *action : {"previewQuoteButton", "previewInpaintButton"})
            QVERIFY2(
                tabTo([action](QQuickItem *item) { return item->objectName() == QLatin1String(action); }),
                action);
        QVERIFY(tabTo(textIs(QStringLiteral("扩图"))));
        press(Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return isClosed(preview); }));
    }

    /// Enter presses a focused button as Space does: 引用 in the preview quotes the picture into the draft.
    void enterPressesTheFocusedButton()
    {
        QQuickItem *tile = named(QStringLiteral("generatedImageTile"));
        QVERIFY(tile);
        QMetaObject::invokeMethod(tile, "opened");
        QObject *preview = nullptr;
        QVERIFY(waitUntil([&] { return isOpen(preview = findOfType(m_window, "ImagePreview")); }));
        QVERIFY(waitUntil([&] { return focusIn(popupItem(preview)); }));
        QVERIFY(tabTo(
            [](QQuickItem *item) { return item->objectName() == QLatin1String("previewQuoteButton"); }));
        press(Qt::Key_Return);
        QVERIFY(waitUntil([&] { return named(QStringLiteral("pendingImage")) != nullptr; }));
        QVERIFY(isClosed(preview));
        workspace()->composer()->removeAttachmentAt(0);
        QVERIFY(waitUntil([&] { return named(QStringLiteral("pendingImage")) == nullptr; }));
    }

    /// Escape from a dialog opened from the keyboard gives the focus back where it shows.
    void escapeFromADialogKeepsTheRing()
    {
        QQuickItem *tile = named(QStringLiteral("generatedImageTile"));
        QVERIFY(tile);
        tile->forceActiveFocus(Qt::OtherFocusReason); // the grab to compare with shows no ring
        const QImage before = settledGrab();
        m_screen->workspace()->edits()->outpaint(m_answerId, 0);
        QPointer<QObject> dialog;
        QVERIFY(waitUntil([&] {
            return isOpen(dialog = findOfType(m_window, "OutpaintConfigDialog")) &&
                   focusIn(popupItem(dialog));
        }));
        press(Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return isClosed(dialog) && focused(); }));
        QVERIFY2(focused()->property("visualFocus").toBool(), qPrintable(controlName(focused())));
        QStringList faults;
        checkFocusShows(before, faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    /// In a window too low for the whole conversation, which shows its end, Tab to the first message's 复制
    /// scrolls the timeline back until the button stands clear above the composer.
    void tabScrollsTheTimelineToTheFocus()
    {
        m_window->resize(1400, 520);
        QQuickItem *list = named(QStringLiteral("timeline"));
        QVERIFY(waitUntil([&] { return m_window->contentItem()->height() == 520; }));
        const qreal shown = list->height() - list->property("bottomMargin").toReal();
        const auto box = [&] { return focused()->mapRectToItem(list, focused()->boundingRect()); };
        itemWithText(m_window->contentItem(), QStringLiteral("新对话"))->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabTo([](QQuickItem *item) { return item->objectName() == QLatin1String("copyButton"); }));
        QVERIFY2(box().top() >= 0 && box().bottom() <= shown,
                 qPrintable(QStringLiteral("the button lies at %1..%2 of %3 shown")
                                .arg(box().top())
                                .arg(box().bottom())
                                .arg(shown)));
        m_window->resize(1400, 900);
        QVERIFY(waitUntil([&] { return m_window->contentItem()->height() == 900; }));
    }

    void destructiveQuestionsOpenOnCancel_data()
    {
        QTest::addColumn<QString>("question");
        for (const char *question : {"clearAllData", "deleteSession", "clearSession", "deleteImages"})
            QTest::newRow(question) << QString::fromLatin1(question);
    }

    /// Each question that destroys something opens with the focus, seen, on "取消", its default, and draws
    /// its verb in red; Tab moves the focus, seen, to the verb and back.
    void destructiveQuestionsOpenOnCancel()
    {
        QFETCH(QString, question);
        QObject *dialog = ask(question);
        QVERIFY2(dialog, "the question did not open with the focus in it");
        QQuickItem *root = popupItem(dialog);
        QQuickItem *cancel = findItem(root, QStringLiteral("cancelButton"));
        QQuickItem *confirm = findItem(root, QStringLiteral("confirmButton"));
        QCOMPARE(focused(), cancel);
        QVERIFY(cancel->property("visualFocus").toBool());
        QCOMPARE(dialog->property("defaultButton").value<QQuickItem *>(), cancel);
        auto *verbBody = findItem(confirm, QStringLiteral("buttonBackground"));
        QCOMPARE(verbBody->property("color").value<QColor>(), QColor(0xB4, 0x23, 0x18));

        QStringList faults;
        const QImage onCancel = settledGrab();
        press(Qt::Key_Tab);
        QCOMPARE(focused(), confirm);
        const QImage onConfirm = settledGrab();
        const ScreenInspector inspector(*m_window);
        for (const FocusLook &look :
             {focusLook("取消", inspector.visibleBox(cancel), onConfirm, onCancel),
              focusLook("confirm", inspector.visibleBox(confirm), onCancel, onConfirm)})
            if (!look.shows())
                faults << look.describe();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), cancel);
        press(Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return isClosed(dialog) && m_answer.has_value(); }));
        QCOMPARE(m_answer->toBool(), false);
        closeHistorySheet();
    }

    void strayKeysDestroyNothing_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QList<int>>("keys");
        const QList<int> tabTabSpace{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space};
        const QList<int> tabEnter{Qt::Key_Tab, Qt::Key_Return};
        for (const char *question : {"clearAllData", "deleteSession", "clearSession", "deleteImages"}) {
            QTest::addRow("%s Tab Tab Space", question) << QString::fromLatin1(question) << tabTabSpace;
            QTest::addRow("%s Tab Enter", question) << QString::fromLatin1(question) << tabEnter;
            QTest::addRow("%s Space", question) << QString::fromLatin1(question) << QList<int>{Qt::Key_Space};
            QTest::addRow("%s Enter", question)
                << QString::fromLatin1(question) << QList<int>{Qt::Key_Return};
            QTest::addRow("%s Escape", question)
                << QString::fromLatin1(question) << QList<int>{Qt::Key_Escape};
        }
    }

    /// Keys pressed in a destructive question without choosing the verb on purpose answer no to it, and
    /// nothing stored goes.
    void strayKeysDestroyNothing()
    {
        QFETCH(QString, question);
        QFETCH(QList<int>, keys);
        const int sessions = rowsIn("sessions"), images = rowsIn("images");
        QObject *dialog = ask(question);
        QVERIFY(dialog);
        for (const int key : std::as_const(keys))
            press(Qt::Key(key));
        QVERIFY(waitUntil([&] { return isClosed(dialog) && m_answer.has_value(); }));
        QCOMPARE(m_answer->toBool(), false);
        closeHistorySheet();
        QCOMPARE(rowsIn("sessions"), sessions);
        QCOMPARE(rowsIn("images"), images);
    }

    /// Only a deliberate Tab to the verb and Space on it destroys: the spare session goes.
    void theVerbChosenOnPurposeActs()
    {
        const int sessions = rowsIn("sessions");
        workspace()->sessionActions()->deleteSession(m_spareSessionId);
        QObject *dialog = openConfirmation();
        QVERIFY(dialog);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), findItem(popupItem(dialog), QStringLiteral("confirmButton")));
        press(Qt::Key_Space);
        QVERIFY(waitUntil([&] { return isClosed(dialog) && rowsIn("sessions") == sessions - 1; }));
    }

    void otherDialogsAnswerKeys_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("firstFocus");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QVariant>("answer");
        const QVariant keepGenerating(0), stopAndExit(1), title(QStringLiteral("海边灯塔"));
        QTest::newRow("exit Escape") << "exitDialog"
                                     << "continueGenerating" << QList<int>{Qt::Key_Escape} << keepGenerating;
        QTest::newRow("exit Enter") << "exitDialog"
                                    << "continueGenerating" << QList<int>{Qt::Key_Return} << keepGenerating;
        QTest::newRow("exit Space") << "exitDialog"
                                    << "continueGenerating" << QList<int>{Qt::Key_Space} << keepGenerating;
        QTest::newRow("exit Tab Enter")
            << "exitDialog"
            << "continueGenerating" << QList<int>{Qt::Key_Tab, Qt::Key_Return} << keepGenerating;
        QTest::newRow("exit Tab Space")
            << "exitDialog"
            << "continueGenerating" << QList<int>{Qt::Key_Tab, Qt::Key_Space} << stopAndExit;
        QTest::newRow("rename Enter") << "renameDialog"
                                      << "" << QList<int>{Qt::Key_Return} << title;
        QTest::newRow("rename Escape") << "renameDialog"
                                       << "" << QList<int>{Qt::Key_Escape} << QVariant();
    }

    /// The exit question opens on "继续生成", which Enter and Escape answer; the rename dialog opens in its
    /// field, where Enter saves and Escape cancels.
    void otherDialogsAnswerKeys()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, firstFocus);
        QFETCH(QList<int>, keys);
        QFETCH(QVariant, answer);
        m_answer.reset();
        std::optional<QCoro::Task<WorkspaceDialogs::ExitChoice>> exitQuestion;
        if (dialog == QLatin1String("exitDialog"))
            exitQuestion.emplace(m_screen->dialogs()->confirmExitDuringGeneration());
        else
            workspace()->sessionActions()->renameSession(workspace()->sessionList()->activeSession()->id);
        QObject *popup = nullptr;
        QVERIFY(waitUntil([&] {
            popup = m_window->findChild<QObject *>(dialog);
            return isOpen(popup) && focused() && popupItem(popup)->isAncestorOf(focused());
        }));
        if (firstFocus.isEmpty()) { // the title field, its text selected to be typed over
            QVERIFY(isTextInput(focused()));
            QCOMPARE(focused()->property("selectedText").toString(), QStringLiteral("海边灯塔"));
        } else {
            QCOMPARE(focused()->objectName(), firstFocus);
        }
        for (const int key : std::as_const(keys))
            press(Qt::Key(key));
        QVERIFY(waitUntil([&] { return isClosed(popup) && m_answer.has_value(); }));
        QCOMPARE(m_answer->isNull() ? QVariant() : *m_answer, answer); // a cancelled rename answers null
    }

    /// The history sheet has the keyboard while it is up: Space does not press the control that had the focus
    /// beneath it, Tab stays among its controls and never types into the prompt, Escape closes it.
    void historySheetKeepsTheKeyboard()
    {
        QQuickItem *prompt = named("promptField");
        prompt->setProperty("text", QString());
        QQuickItem *privacyButton = itemWithText(m_window->contentItem(), QStringLiteral("数据与隐私"));
        QVERIFY(privacyButton);
        privacyButton->forceActiveFocus(Qt::TabFocusReason);
        workspace()->history()->showGeneratedImageHistory();
        QObject *sheet = nullptr;
        QVERIFY(waitUntil([&] { return isOpen(sheet = findOfType(m_window, "HistorySheet")); }));
        QQuickItem *root = popupItem(sheet);
        QVERIFY(waitUntil([&] { return focusIn(root); }));

        press(Qt::Key_Space);
        QStringList faults;
        for (int step = 0; step < 12; ++step) {
            const QImage before = settledGrab();
            press(step % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
            QVERIFY2(focusIn(root),
                     qPrintable(QStringLiteral("Tab left the sheet for ") +
                                (focused() ? controlName(focused()) : QStringLiteral("nothing"))));
            checkFocusShows(before, faults);
        }
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("focus not seen on:\n  ") + faults.join("\n  ")));
        QCOMPARE(prompt->property("text").toString(), QString());
        QVERIFY(!isOpen(findOfType(m_window, "PrivacyDataSheet")));

        press(Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return isClosed(sheet) && m_screen->historySheet() == nullptr; }));
        QVERIFY(!isOpen(findOfType(m_window, "PrivacyDataSheet")));
    }

    /// Enter takes the inpaint question's default ("继续"); with "放弃涂抹的区域？" up, neither Tab nor
    /// Shift+Tab reaches the editor behind it, and Space, Enter and Escape keep the strokes.
    void discardQuestionKeepsTheKeyboard()
    {
        m_screen->workspace()->edits()->inpaintFromPreview(m_answerId, 0);
        QObject *confirm = openConfirmation();
        QVERIFY(confirm);
        QCOMPARE(findItem(popupItem(confirm), QStringLiteral("confirmButton")), focused()); // loses nothing
        press(Qt::Key_Return);
        QPointer<QObject> page; // the page goes away once closed
        QVERIFY(waitUntil([&] { return isOpen(page = findOfType(m_window, "InpaintEditorPage")); }));
        auto *editor = page->property("editor").value<QObject *>();
        QVERIFY(waitUntil([&] { return editor->property("imageRect").toRectF().width() > 0; }));
        QQuickItem *root = popupItem(page);
        QQuickItem *surface = findItem(root, QStringLiteral("brushSurface"));
        const QPoint centre =
            surface->mapToScene(QPointF(surface->width() / 2, surface->height() / 2)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, {}, centre);
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(m_window, centre + QPoint(step * 12, step * 4));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, centre + QPoint(72, 24));
        QVERIFY(waitUntil([&] { return editor->property("hasStroke").toBool(); }));

        for (const Qt::Key answer : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
            press(Qt::Key_Escape);
            QQuickItem *question = nullptr;
            QVERIFY(
                waitUntil([&] { return (question = findItem(root, QStringLiteral("discardQuestion"))); }));
            QQuickItem *keep = findItem(question, QStringLiteral("keepEditingButton"));
            QVERIFY(waitUntil([&] { return focused() == keep; }));
            QVERIFY(keep->property("visualFocus").toBool());
            QStringList faults;
            for (int step = 0; step < 6; ++step) {
                const QImage before = settledGrab();
                press(step < 3 ? Qt::Key_Backtab : Qt::Key_Tab);
                QVERIFY2(focusIn(question),
                         qPrintable(QStringLiteral("the focus left the question for ") +
                                    (focused() ? controlName(focused()) : QStringLiteral("nothing"))));
                checkFocusShows(before, faults);
            }
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
            QCOMPARE(focused(), keep);
            press(answer);
            QVERIFY(waitUntil([&] { return !findItem(root, QStringLiteral("discardQuestion")); }));
            QVERIFY(editor->property("hasStroke").toBool());
            QVERIFY(isOpen(page));
        }
        // Tab to "放弃" and Space on it throws the strokes away.
        press(Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return findItem(root, QStringLiteral("discardQuestion")); }));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), findItem(root, QStringLiteral("discardButton")));
        press(Qt::Key_Space);
        QVERIFY(waitUntil([&] { return isClosed(page); }));
    }

    void everyControlOfASheetShowsTheFocus_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("controls");
        QTest::newRow("template library") << QStringLiteral("PromptTemplateLibrarySheet") << 8;
        QTest::newRow("image preview") << QStringLiteral("ImagePreview") << 4;
        QTest::newRow("inpaint editor") << QStringLiteral("InpaintEditorPage") << 3;
        QTest::newRow("outpaint dialog") << QStringLiteral("OutpaintConfigDialog") << 3;
        QTest::newRow("privacy sheet") << QStringLiteral("PrivacyDataSheet") << 3;
        // Last, as it narrows the window: the session panel then lives in a drawer.
        QTest::newRow("session drawer") << QStringLiteral("Drawer") << 5;
    }

    /// The same round inside each sheet and dialog: it keeps Tab among its own controls, and each of them
    /// shows the focus.
    void everyControlOfASheetShowsTheFocus()
    {
        QFETCH(QString, sheet);
        QFETCH(int, controls);
        if (sheet == QLatin1String("PromptTemplateLibrarySheet")) {
            workspace()->templates()->openLibrary();
        } else if (sheet == QLatin1String("ImagePreview")) {
            QQuickItem *tile = named(QStringLiteral("generatedImageTile"));
            QVERIFY(tile);
            QMetaObject::invokeMethod(tile, "opened");
        } else if (sheet == QLatin1String("InpaintEditorPage")) {
            m_screen->workspace()->edits()->inpaintFromPreview(m_answerId, 0);
            QObject *confirm = openConfirmation();
            QVERIFY(confirm);
            press(Qt::Key_Return);
        } else if (sheet == QLatin1String("OutpaintConfigDialog")) {
            m_screen->workspace()->edits()->outpaint(m_answerId, 0);
        } else if (sheet == QLatin1String("Drawer")) {
            m_window->resize(820, 900);
            QQuickItem *drawerButton = nullptr;
            QVERIFY(waitUntil([&] {
                return m_window->contentItem()->width() == 820 &&
                       (drawerButton = named(QStringLiteral("drawerButton")));
            }));
            drawerButton->forceActiveFocus(Qt::TabFocusReason);
            press(Qt::Key_Space);
        } else {
            workspace()->privacy()->showSheet();
        }
        QPointer<QObject> popup;
        QVERIFY2(waitUntil([&] {
                     popup = findOfType(m_window, sheet.toLatin1().constData());
                     return isOpen(popup) && focusIn(popupItem(popup));
                 }),
                 qPrintable(QStringLiteral("open %1, focus on %2")
                                .arg(isOpen(popup))
                                .arg(focused() ? controlName(focused()) : QString())));
        QTest::qWait(300); // pictures fade in
        QQuickItem *root = popupItem(popup);
        QQuickItem *start = root->nextItemInFocusChain(true);
        QVERIFY(start && root->isAncestorOf(start));
        start->forceActiveFocus(Qt::TabFocusReason);
        tabRound(root, controls);
        press(Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return isClosed(popup); }));
    }

    void sheetsCloseByTheirCloseButton_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::newRow("template library, Enter")
            << QStringLiteral("PromptTemplateLibrarySheet") << QStringLiteral("closeTemplateSheet")
            << int(Qt::Key_Return);
        QTest::newRow("privacy sheet, Space") << QStringLiteral("PrivacyDataSheet")
                                              << QStringLiteral("closePrivacySheet") << int(Qt::Key_Space);
    }

    /// Each sheet's ✕, named "关闭" for assistive technology, is reached by Tab and closes the sheet by key.
    void sheetsCloseByTheirCloseButton()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, button);
        QFETCH(int, key);
        if (sheet == QLatin1String("PromptTemplateLibrarySheet"))
            workspace()->templates()->openLibrary();
        else
            workspace()->privacy()->showSheet();
        QPointer<QObject> popup;
        QVERIFY(waitUntil([&] {
            popup = findOfType(m_window, sheet.toLatin1().constData());
            return isOpen(popup) && focusIn(popupItem(popup));
        }));
        QVERIFY(tabTo([&](QQuickItem *item) { return item->objectName() == button; }));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused());
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("关闭"));
        press(Qt::Key(key));
        QVERIFY(waitUntil([&] { return isClosed(popup); }));
    }

    void cleanupTestCase() { m_root.reset(); }
};

int main(int argc, char *argv[])
{
    useTestDisplay();
    qputenv("XDG_CACHE_HOME", QDir(QStringLiteral(KEYBOARD_DATA_DIR)).filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestKeyboardWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard_window.moc"
