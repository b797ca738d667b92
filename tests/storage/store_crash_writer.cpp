// Saves messages into the given database as fast as it can and prints each saved id,
// until it is killed. With "journal", sends a prompt instead: stores the user message, records its request,
// prints the session and request ids and waits for an answer that never comes. With "queue", sends three
// prompts one at a time: the first one's request runs, the other two wait in the queue; prints the session
// id and the three request ids.
#include "LocalStorageService.h"

#include <QCoreApplication>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {

QCoro::Task<> writeForever(LocalStorageService &store)
{
    co_await store.initialize();
    const ChatSessionInfo session = co_await store.createSession();
    const QByteArray image(256 * 1024, 'i');
    for (int i = 0;; ++i) {
        const ChatMessage saved = co_await store.saveMessage(
            ChatMessage({.text = QStringLiteral("message %1").arg(i),
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes(image, "a.png", "image/png"),
                                             GeneratedImageAsset::fromBytes(image, "b.png", "image/png")}}),
            session.id);
        std::printf("%lld\n", static_cast<long long>(*saved.id()));
        std::fflush(stdout);
    }
}

QCoro::Task<> startGeneration(LocalStorageService &store)
{
    co_await store.initialize();
    const ChatSessionInfo session = co_await store.createSession();
    const ChatMessage user = co_await store.saveMessage(
        ChatMessage({.text = QStringLiteral("画一座灯塔"), .role = Role::user}), session.id);
    const GenerationRequest request = co_await store.recordGenerationRequest(
        {.sessionId = session.id,
         .userMessageId = user.id(),
         .prompt = user.text(),
         .referenceImages = {ChatImageAttachment(QByteArray(64 * 1024, 'r'), "r.png", "image/png")}});
    std::printf("%lld %lld\n", static_cast<long long>(session.id), static_cast<long long>(*request.id));
    std::fflush(stdout);
}

QCoro::Task<> queueGenerations(LocalStorageService &store)
{
    co_await store.initialize();
    const ChatSessionInfo session = co_await store.createSession();
    QStringList printed{QString::number(session.id)};
    for (const QString &prompt : {QStringLiteral("灯塔"), QStringLiteral("雪山"), QStringLiteral("麦田")}) {
        const ChatMessage user =
            co_await store.saveMessage(ChatMessage({.text = prompt, .role = Role::user}), session.id);
        const GenerationRequest request{
            .sessionId = session.id, .userMessageId = user.id(), .prompt = prompt};
        const GenerationRequest recorded = printed.size() == 1
                                               ? co_await store.recordGenerationRequest(request)
                                               : co_await store.recordQueuedRequest(request);
        printed << QString::number(*recorded.id);
    }
    std::printf("%s\n", qPrintable(printed.join(u' ')));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LocalStorageService store(app.arguments().value(1));
    const QString mode = app.arguments().value(2);
    auto task = mode == QLatin1String("journal") ? startGeneration(store)
                : mode == QLatin1String("queue") ? queueGenerations(store)
                                                 : writeForever(store);
    return app.exec();
}
