// The real window read the way assistive technology reads it, through the accessibility interface the
// program exposes: every control has a role and a name that says what it does (not a glyph), images are
// named by what they show, texts are exposed, like controls can be told apart, and every control that
// takes the focus is reached by Tab.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "DialogBridge.h"
#include "GeneratedImageHistorySheet.h"
#include "ImageFixtures.h"
#include "PopupLookup.h"
#include "TestDisplay.h"
#include "WorkspaceFixture.h"
#include "WorkspaceScreen.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

QString dataRoot()
{
    return QStringLiteral(ACCESSIBILITY_DATA_DIR);
}

/// A control a person acts on, as opposed to text, groups and decoration.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::MenuItem:
    case QAccessible::EditableText:
        return true;
    default:
        return false;
    }
}

/// A name says something only with a letter in it: "⋮", "✕" or "↩" name a glyph, not an action.
bool saysSomething(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); });
}

/// One object of the tree as assistive technology reads it.
struct Node
{
    QAccessibleInterface *iface = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QAccessible::State state;

    QObject *object() const { return iface->object(); }
    QString describe() const
    {
        const QObject *o = iface->object();
        return QStringLiteral("%1 \"%2\" (%3 %4)")
            .arg(QString::number(role, 16), name,
                 o ? QString::fromLatin1(o->metaObject()->className()).section(QLatin1Char('_'), 0, 0)
                   : QString(),
                 o ? o->objectName() : QString());
    }
};

/// Every object of the tree under `iface` that is shown, depth first.
void collect(QAccessibleInterface *iface, QList<Node> &nodes)
{
    if (!iface || !iface->isValid())
        return;
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    nodes.append(
        {iface, iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description), state});
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), nodes);
}

} // namespace

/// What assistive technology was told, as it was told: the kind of event, and the object's role and name
/// then.
struct Told
{
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
};

QList<Told> &toldEvents()
{
    static QList<Told> events;
    return events;
}

QAccessible::UpdateHandler &platformHandler()
{
    static QAccessible::UpdateHandler handler = nullptr;
    return handler;
}

/// Notes each event and passes it on to the platform's bridge.
void noteEvent(QAccessibleEvent *event)
{
    if (QAccessibleInterface *iface = event->accessibleInterface())
        toldEvents().append({event->type(), iface->role(), iface->text(QAccessible::Name)});
    if (platformHandler())
        platformHandler()(event);
}

class TestAccessibilityWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppRoot> m_root;
    QQuickWindow *m_window = nullptr;
    WorkspaceScreen *m_screen = nullptr;
    qint64 m_answerId = -1;

    ChatWorkspace *workspace() { return m_screen->workspace(); }
    QQuickItem *focused() { return m_window->activeFocusItem(); }
    void press(Qt::Key key) { QTest::keyClick(m_window, key); }

    QList<Node> shownNodes()
    {
        QList<Node> nodes;
        collect(QAccessible::queryAccessibleInterface(m_window), nodes);
        return nodes;
    }

    /// The popup of that type once it is open and has the keyboard.
    QObject *openPopup(const char *type)
    {
        QObject *popup = nullptr;
        waitUntil([&] {
            popup = findOfType(m_window, type);
            QQuickItem *root = popupItem(popup);
            return isOpen(popup) && focused() && root && (focused() == root || root->isAncestorOf(focused()));
        });
        return isOpen(popup) ? popup : nullptr;
    }

    /// What is wrong with what the tree shows under `within` (the whole window when null).
    QStringList faultsOf(const QList<Node> &nodes, QQuickItem *within)
    {
        QStringList faults;
        QHash<QString, int> seen;
        for (const Node &node : nodes) {
            auto *item = qobject_cast<QQuickItem *>(node.object());
            if (within && (!item || !within->isAncestorOf(item)))
                continue;
            if (node.role == QAccessible::EditableText) {
                if (node.name.trimmed().isEmpty())
                    faults << QStringLiteral("unnamed text field: ") + node.describe();
            } else if (isControl(node.role)) {
                if (!saysSomething(node.name))
                    faults << QStringLiteral("unnamed control: ") + node.describe();
                const QString key =
                    QStringLiteral("%1|%2|%3").arg(node.role).arg(node.name, node.description);
                if (++seen[key] == 2)
                    faults << QStringLiteral("controls told apart by nothing: ") + node.describe();
            } else if (node.role == QAccessible::Graphic && node.name.trimmed().isEmpty()) {
                faults << QStringLiteral("unnamed image: ") + node.describe();
            }
        }
        return faults;
    }

    /// The expected objects ("control:", "text:", "image:", "dialog:", "checked:" and a name) that the tree
    /// does not show, and the controls ("tab:" and a name) that Tab did not reach.
    QStringList missing(const QList<Node> &nodes, const QStringList &expected,
                        const QSet<QObject *> &reached = {})
    {
        QStringList absent;
        for (const QString &entry : expected) {
            const QString kind = entry.section(QLatin1Char(':'), 0, 0);
            const QString name = entry.section(QLatin1Char(':'), 1);
            if (kind == QLatin1String("tab")) {
                if (std::none_of(reached.cbegin(), reached.cend(), [&](QObject *object) {
                        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
                        return iface && iface->text(QAccessible::Name) == name;
                    }))
                    absent << entry;
                continue;
            }
            const bool found = std::any_of(nodes.cbegin(), nodes.cend(), [&](const Node &node) {
                if (node.name != name)
                    return false;
                if (kind == QLatin1String("control"))
                    return isControl(node.role) && node.role != QAccessible::EditableText;
                if (kind == QLatin1String("checked"))
                    return isControl(node.role) && node.state.checked;
                if (kind == QLatin1String("text"))
                    return node.role == QAccessible::StaticText;
                if (kind == QLatin1String("image"))
                    return node.role == QAccessible::Graphic;
                return kind == QLatin1String("dialog") && node.role == QAccessible::Dialog;
            });
            if (!found)
                absent << entry;
        }
        return absent;
    }

    /// What Tab reaches, pressed from the focused control until the focus comes back to one it reached.
    QSet<QObject *> tabRound()
    {
        QQuickItem *start = focused();
        if (!start)
            return {};
        QSet<QObject *> reached{start};
        for (int step = 0; step < 120; ++step) {
            press(Qt::Key_Tab);
            if (!focused() || reached.contains(focused()))
                break; // round, or stuck (which the controls it never reached then tell)
            reached.insert(focused());
        }
        return reached;
    }

    /// The controls under `within` that take the focus and that Tab did not reach.
    static QStringList unreached(const QList<Node> &nodes, QQuickItem *within, const QSet<QObject *> &reached)
    {
        QStringList faults;
        for (const Node &node : nodes) {
            auto *item = qobject_cast<QQuickItem *>(node.object());
            if (!item || !isControl(node.role) || !node.state.focusable || node.state.disabled ||
                !item->isEnabled() || (within && !within->isAncestorOf(item)))
                continue;
            if (!reached.contains(item))
                faults << QStringLiteral("not reached by Tab: ") + node.describe();
        }
        return faults;
    }

private slots:
    void initTestCase()
    {
        QDir(dataRoot()).removeRecursively();
        QDir().mkpath(dataRoot());
        const QString databasePath = QDir(dataRoot()).filePath(QStringLiteral("qmv_chat_local.db"));
        m_answerId = storeWorkspaceFixture(databasePath).answerId;
        // Pictures for the application's own image picker, in the home folder main() gives the test.
        const QDir pictures(QDir(dataRoot()).filePath(QStringLiteral("home/Pictures")));
        QVERIFY(QDir().mkpath(pictures.path()));
        for (const QString &name : {QStringLiteral("海边.png"), QStringLiteral("雪山.png")}) {
            QFile file(pictures.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(solidPng(QSize(16, 16), Qt::darkCyan));
        }
        m_root = workspaceApp(databasePath);
        QVERIFY(showActiveWindow(*m_root));
        m_window = m_root->window();
        m_screen = &m_root->screen();
        // The platform's bridge turns accessibility on once it has reached the accessibility bus, as when a
        // screen reader runs; only then do the controls tell their names.
        if (!waitUntil([] { return QAccessible::isActive(); }, 10000))
            QSKIP("accessibility did not become active: the test needs a display and the accessibility bus "
                  "(run it through ctest)");
        QVERIFY(waitUntil([&] {
            return !workspace()->isInitializing() &&
                   !findItem(m_window->contentItem(), QStringLiteral("introScene"));
        }));
        QVERIFY(
            waitUntil([&] { return focused() && focused()->objectName() == QLatin1String("promptField"); }));
    }

    void everyControlIsNamed_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("workspace") << "workspace"
                                   << QStringList{"control:海边灯塔",
                                                  "control:旧的草稿",
                                                  "text:黄昏时分海边的白色灯塔",
                                                  "text:已完成图片生成，共 1 张。",
                                                  "control:生成的图片 1：黄昏时分海边的白色灯塔",
                                                  "control:引用",
                                                  "control:下载图片",
                                                  "tab:复制",
                                                  "control:会话操作"};
        QTest::newRow("template library")
            << "PromptTemplateLibrarySheet"
            << QStringList{"control:做同款", "control:上一组分类", "control:下一组分类", "checked:人像摄影"};
        QTest::newRow("image preview") << "ImagePreview"
                                       << QStringList{"control:关闭预览", "control:区域重绘",
                                                      "image:生成的图片 1：黄昏时分海边的白色灯塔"};
        QTest::newRow("inpaint editor")
            << "InpaintEditorPage" << QStringList{"control:关闭", "control:画笔大小", "control:撤销上一笔"};
        QTest::newRow("discard question") << "discardQuestion" << QStringList{"dialog:放弃涂抹的区域？"};
        QTest::newRow("outpaint dialog") << "OutpaintConfigDialog" << QStringList{"control:开始扩图"};
        QTest::newRow("privacy sheet")
            << "PrivacyDataSheet"
            << QStringList{"control:本地保存参考图原始数据", "control:在下载的图片中写入提示词和参数"};
        QTest::newRow("history sheet")
            << "HistorySheet" << QStringList{"control:关闭", "image:黄昏时分海边的白色灯塔"};
        QTest::newRow("rename dialog") << "renameDialog" << QStringList{"control:保存"};
        QTest::newRow("image picker")
            << "ImagePicker" << QStringList{"control:↑ 上一级", "control:海边.png", "control:雪山.png"};
    }

    /// Each screen, sheet and dialog read off the tree: no control without a name that says what it does, no
    /// text field or image without a name, no two like controls that nothing tells apart, the texts shown
    /// exposed; and every control in it that takes the focus is reached by Tab.
    void everyControlIsNamed()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, expected);
        QPointer<QObject> popup;
        QQuickItem *within = nullptr;
        if (screen == QLatin1String("workspace")) {
            QVERIFY(focused());
        } else if (screen == QLatin1String("renameDialog")) {
            workspace()->sessionActions()->renameSession(workspace()->sessionList()->activeSession()->id);
            QVERIFY(waitUntil([&] {
                popup = m_window->findChild<QObject *>(screen);
                return isOpen(popup) && focused() && popupItem(popup)->isAncestorOf(focused());
            }));
        } else if (screen == QLatin1String("ImagePreview")) {
            QQuickItem *tile = findItem(m_window->contentItem(), QStringLiteral("generatedImageTile"));
            QVERIFY(tile);
            tile->forceActiveFocus(Qt::TabFocusReason);
            press(Qt::Key_Return); // the tile opens its preview by the keyboard
            QVERIFY(popup = openPopup("ImagePreview"));
        } else if (screen == QLatin1String("InpaintEditorPage") ||
                   screen == QLatin1String("discardQuestion")) {
            m_screen->workspace()->edits()->inpaintFromPreview(m_answerId, 0);
            QObject *confirm = openPopup("ConfirmDialog");
            QVERIFY(confirm);
            press(Qt::Key_Return);
            QVERIFY(popup = openPopup("InpaintEditorPage"));
        } else if (screen == QLatin1String("OutpaintConfigDialog")) {
            m_screen->workspace()->edits()->outpaint(m_answerId, 0);
            QVERIFY(popup = openPopup("OutpaintConfigDialog"));
        } else if (screen == QLatin1String("PromptTemplateLibrarySheet")) {
            workspace()->templates()->openLibrary();
            QVERIFY(popup = openPopup("PromptTemplateLibrarySheet"));
            QVERIFY(
                waitUntil([&] { return findItem(popupItem(popup), QStringLiteral("useTemplateButton")); }));
        } else if (screen == QLatin1String("ImagePicker")) {
            QObject *picker = findOfType(m_window, "ImagePicker");
            QVERIFY(picker);
            QMetaObject::invokeMethod(picker, "open");
            QVERIFY(popup = openPopup("ImagePicker"));
        } else if (screen == QLatin1String("PrivacyDataSheet")) {
            workspace()->privacy()->showSheet();
            QVERIFY(popup = openPopup("PrivacyDataSheet"));
        } else {
            workspace()->history()->showGeneratedImageHistory();
            QVERIFY(popup = openPopup("HistorySheet"));
            QVERIFY(waitUntil([&] {
                return m_screen->historySheet() && m_screen->historySheet()->cards()->rowCount() > 0;
            }));
        }
        if (popup)
            within = popupItem(popup);
        if (screen == QLatin1String("discardQuestion")) {
            auto *editor = popup->property("editor").value<QObject *>();
            QVERIFY(waitUntil([&] { return editor->property("imageRect").toRectF().width() > 0; }));
            QQuickItem *surface = findItem(within, QStringLiteral("brushSurface"));
            const QPoint centre =
                surface->mapToScene(QPointF(surface->width() / 2, surface->height() / 2)).toPoint();
            QTest::mousePress(m_window, Qt::LeftButton, {}, centre);
            QTest::mouseMove(m_window, centre + QPoint(40, 10));
            QTest::mouseRelease(m_window, Qt::LeftButton, {}, centre + QPoint(40, 10));
            QVERIFY(waitUntil([&] { return editor->property("hasStroke").toBool(); }));
            press(Qt::Key_Escape);
            QVERIFY(waitUntil(
                [&] { return (within = findItem(popupItem(popup), QStringLiteral("discardQuestion"))); }));
            QVERIFY(waitUntil([&] { return focused() && within->isAncestorOf(focused()); }));
        }
        // What a sheet builds once it is up (cards, pictures) arrives first; what is still missing is named
        // below.
        QStringList shownOnly;
        for (const QString &entry : std::as_const(expected))
            if (!entry.startsWith(QLatin1String("tab:")))
                shownOnly << entry;
        waitUntil([&] { return missing(shownNodes(), shownOnly).isEmpty(); }, 5000);
        const QList<Node> nodes = shownNodes();
        QStringList faults = faultsOf(nodes, within);
        const QSet<QObject *> reached = tabRound();
        faults << unreached(nodes, within, reached);
        const QStringList absent = missing(nodes, expected, reached);
        for (const QString &entry : absent)
            faults << QStringLiteral("not shown: ") + entry;
        if (!absent.isEmpty())
            for (const Node &node : nodes)
                if (isControl(node.role) || node.role == QAccessible::Graphic)
                    qInfo().noquote()
                        << "shown:" << node.describe() << node.description << node.state.checked;
        QVERIFY2(faults.isEmpty(),
                 qPrintable(faults.join(QStringLiteral("\n  ")).prepend(QStringLiteral("\n  "))));

        if (screen == QLatin1String("discardQuestion")) {
            press(Qt::Key_Tab);
            QCOMPARE(focused()->objectName(), QStringLiteral("discardButton"));
            press(Qt::Key_Space);
        } else if (popup) {
            press(Qt::Key_Escape);
        }
        QVERIFY(waitUntil([&] { return isClosed(popup); }));
        if (m_screen->historySheet())
            m_screen->historySheet()->close();
        QVERIFY(waitUntil([&] { return m_screen->historySheet() == nullptr; }));
    }

    /// A notice is announced: assistive technology is told of an alert that carries its words.
    void noticesAreAnnounced()
    {
        toldEvents().clear();
        platformHandler() = QAccessible::installUpdateHandler(noteEvent);
        const QString message = QStringLiteral("图片已保存到下载文件夹");
        m_screen->dialogs()->showNotice(message);
        const bool told = waitUntil([&] {
            return std::any_of(toldEvents().cbegin(), toldEvents().cend(), [&](const Told &event) {
                return event.role == QAccessible::AlertMessage && event.name == message &&
                       (event.type == QAccessible::ObjectShow || event.type == QAccessible::NameChanged ||
                        event.type == QAccessible::Alert);
            });
        });
        QAccessible::installUpdateHandler(platformHandler());
        QVERIFY2(told, "no alert with the notice's words was announced");
    }

    void cleanupTestCase() { m_root.reset(); }
};

int main(int argc, char *argv[])
{
    useTestDisplay();
    qputenv("XDG_CACHE_HOME", QDir(QStringLiteral(ACCESSIBILITY_DATA_DIR)).filePath("cache").toUtf8());
    qputenv("HOME", QDir(QStringLiteral(ACCESSIBILITY_DATA_DIR)).filePath("home").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestAccessibilityWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility_window.moc"
