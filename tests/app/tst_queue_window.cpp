// A second prompt typed and sent in the real window while the first one's answer is awaited: it waits its
// turn, reaches the service after the first, and each answer is stored for its own prompt.
#include "AppSetup.h"
#include "ServiceWindow.h"
#include "TestDisplay.h"
#include "WorkspaceScreen.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickItem>

class TestQueueWindow : public QObject
{
    Q_OBJECT

    ServiceWindow m_app;

    /// Types `text` into the focused prompt field as an input method would, then presses Enter.
    void typeAndSend(const QString &text)
    {
        QInputMethodEvent typing;
        typing.setCommitString(text);
        QCoreApplication::sendEvent(m_app.window->focusObject(), &typing);
        QCOMPARE(m_app.item(QStringLiteral("promptField"))->property("text").toString(), text);
        QTest::keyClick(m_app.window, Qt::Key_Return);
        QVERIFY(waitUntil([&] {
            return m_app.item(QStringLiteral("promptField"))->property("text").toString().isEmpty();
        }));
    }

private slots:
    void aSecondPromptWaitsItsTurnAndBothAreAnswered()
    {
        QVERIFY(m_app.open({{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("queue-key")}}));
        ImageServiceProcess &service = *m_app.service;
        service.setBehaviour({{"mode", "b64"}, {"delayMs", 3000}});
        QVERIFY(waitUntil([&] {
            QQuickItem *field = m_app.item(QStringLiteral("promptField"));
            if (!field->hasActiveFocus())
                field->forceActiveFocus();
            return field->hasActiveFocus() && field->isEnabled();
        }));

        typeAndSend(QStringLiteral("月光下的灯塔"));
        QVERIFY(waitUntil([&] { return service.requests().size() == 1; }));
        // The first one runs: the field stays open for the next prompt, and Enter queues it.
        QVERIFY(m_app.item(QStringLiteral("promptField"))->isEnabled());
        typeAndSend(QStringLiteral("雪山上的小屋"));
        QVERIFY(waitUntil([&] {
            const auto labels = shownItems(m_app.window->contentItem(), QStringLiteral("placeholderStatus"));
            return std::any_of(labels.cbegin(), labels.cend(), [](QQuickItem *label) {
                return label->property("text").toString() == QStringLiteral("排队中 · 第 1 个");
            });
        }));
        QVERIFY(waitUntil([&] { return m_app.item(QStringLiteral("queueLine1")) != nullptr; }));
        QVERIFY(m_app.item(QStringLiteral("queueLine1"))
                    ->property("text")
                    .toString()
                    .endsWith(QStringLiteral("排队中 · 第 1 个")));
        QCOMPARE(int(service.requests().size()), 1); // it waits while the first runs

        QVERIFY(waitUntil([&] { return !m_app.item(QStringLiteral("generationPlaceholder")); }, 30000));
        QVERIFY(!m_app.item(QStringLiteral("queueStrip")));
        const auto requests = service.requests();
        QCOMPARE(int(requests.size()), 2);
        QVERIFY(QString::fromStdString(requests[1]["json"]["prompt"].get<std::string>())
                    .startsWith(QStringLiteral("雪山上的小屋")));

        // Each answer is stored for its own prompt.
        LocalStorageService store(m_app.data.filePath(QStringLiteral("qmv_chat_local.db")));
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

    void cleanupTestCase() { m_app.root.reset(); }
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
