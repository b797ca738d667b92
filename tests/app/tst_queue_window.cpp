// A second prompt typed and sent in the real window while the first one's answer is awaited: it waits its
// turn, reaches the service after the first, and each answer is stored for its own prompt.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ImageServiceProcess.h"
#include "LocalStorageService.h"
#include "TestDisplay.h"
#include "WorkspaceScreen.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

namespace {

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

} // namespace

class TestQueueWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppRoot> m_root;
    QQuickWindow *m_window = nullptr;

    QString databasePath() const { return m_dir.filePath(QStringLiteral("qmv_chat_local.db")); }
    QQuickItem *named(const QString &name) { return itemsNamed(m_window->contentItem(), name).value(0); }
    QStringList textsNamed(const QString &name)
    {
        QStringList texts;
        for (QQuickItem *item : itemsNamed(m_window->contentItem(), name))
            texts << item->property("text").toString();
        return texts;
    }

    /// Types `text` into the focused prompt field as an input method would, then presses Enter.
    void typeAndSend(const QString &text)
    {
        QInputMethodEvent typing;
        typing.setCommitString(text);
        QCoreApplication::sendEvent(m_window->focusObject(), &typing);
        QCOMPARE(named("promptField")->property("text").toString(), text);
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return named("promptField")->property("text").toString().isEmpty(); }));
    }

private slots:
    void aSecondPromptWaitsItsTurnAndBothAreAnswered()
    {
        ImageServiceProcess service;
        service.setBehaviour({{"mode", "b64"}, {"delayMs", 3000}});
        {
            // The privacy notice was answered on an earlier start.
            LocalStorageService store(databasePath());
            awaitFuture(store.initialize());
            awaitFuture(
                store.writeAppState(QStringLiteral("privacy_acknowledged_v1"), QStringLiteral("true")));
        }
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), service.origin());
        settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("queue-key"));
        m_root = std::make_unique<AppRoot>(AppRoot::Options{databasePath(), std::move(settings)});
        QVERIFY(m_root->load());
        m_window = m_root->window();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        ChatWorkspace &workspace = *m_root->screen().workspace();
        QVERIFY(waitUntil([&] { return named("promptField") && !workspace.isInitializing(); }));
        QVERIFY(waitUntil([&] {
            QQuickItem *field = named("promptField");
            if (!field->hasActiveFocus())
                field->forceActiveFocus();
            return field->hasActiveFocus() && field->isEnabled();
        }));

        typeAndSend(QStringLiteral("月光下的灯塔"));
        QVERIFY(waitUntil([&] { return service.requests().size() == 1; }));
        // The first one runs: the field stays open for the next prompt, and Enter queues it.
        QVERIFY(named("promptField")->isEnabled());
        typeAndSend(QStringLiteral("雪山上的小屋"));
        QVERIFY(waitUntil(
            [&] { return textsNamed("placeholderStatus").contains(QStringLiteral("排队中 · 第 1 个")); }));
        QVERIFY(waitUntil([&] { return itemsNamed(m_window->contentItem(), "queueLine1").size() == 1; }));
        QVERIFY(
            named("queueLine1")->property("text").toString().endsWith(QStringLiteral("排队中 · 第 1 个")));
        QCOMPARE(service.requests().size(), 1u); // it waits while the first runs

        QVERIFY(waitUntil(
            [&] { return itemsNamed(m_window->contentItem(), "generationPlaceholder").isEmpty(); }, 30000));
        QVERIFY(!named("queueStrip"));
        const auto requests = service.requests();
        QCOMPARE(requests.size(), 2u);
        QVERIFY(QString::fromStdString(requests[1]["json"]["prompt"].get<std::string>())
                    .startsWith(QStringLiteral("雪山上的小屋")));

        // Each answer is stored for its own prompt.
        LocalStorageService store(databasePath());
        awaitFuture(store.initialize());
        const auto session = awaitFuture(store.loadLatestSession());
        QStringList answered;
        for (const ChatMessage &message : awaitFuture(store.loadMessages(session->id))) {
            if (message.role() != Role::bot)
                continue;
            QVERIFY(!message.generatedImages().isEmpty());
            const auto request = awaitFuture(store.loadRequestForAnswer(*message.id()));
            QVERIFY(request && request->userMessageId);
            answered << request->prompt;
        }
        QCOMPARE(answered, QStringList({"月光下的灯塔", "雪山上的小屋"}));
    }

    void cleanupTestCase() { m_root.reset(); }
};

int main(int argc, char *argv[])
{
    useTestDisplay();
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestQueueWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_queue_window.moc"
