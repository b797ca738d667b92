#pragma once

#include "AppRoot.h"
#include "AsyncTestSupport.h"
#include "ImageFixtures.h"
#include "LocalStorageService.h"
#include "RecordingDesktop.h"

#include <QColor>
#include <QQuickWindow>
#include <QSize>
#include <QTest>

#include <memory>

// The small workspace the keyboard and accessibility window tests drive: two sessions, the newer one holding
// a prompt and its answer with one picture, the privacy notice already acknowledged.

struct WorkspaceFixture
{
    qint64 spareSessionId = -1; ///< "旧的草稿", empty
    qint64 answerId = -1; ///< the answer in "海边灯塔", made from "黄昏时分海边的白色灯塔"
};

inline WorkspaceFixture storeWorkspaceFixture(const QString &databasePath)
{
    LocalStorageService store(databasePath);
    awaitFuture(store.initialize());
    WorkspaceFixture fixture;
    const ChatSessionInfo spare = awaitFuture(store.createSession());
    awaitFuture(store.renameSession(spare.id, QStringLiteral("旧的草稿")));
    fixture.spareSessionId = spare.id;
    const ChatSessionInfo latest = awaitFuture(store.createSession());
    awaitFuture(store.renameSession(latest.id, QStringLiteral("海边灯塔")));
    const QString prompt = QStringLiteral("黄昏时分海边的白色灯塔");
    awaitFuture(store.saveMessage(ChatMessage({.text = prompt, .role = Role::user}), latest.id));
    const ChatMessage answer = awaitFuture(store.saveMessage(
        ChatMessage({.text = QStringLiteral("已完成图片生成，共 1 张。"),
                     .role = Role::bot,
                     .generatedImages = {GeneratedImageAsset::fromBytes(
                         solidPng(QSize(512, 384), QColor(0x3b, 0x82, 0xc4)), "a.png", "image/png")},
                     .generationOptions = ImageGenerationOptions("1536x1024", "medium"),
                     .prompt = prompt}),
        latest.id));
    fixture.answerId = *answer.id();
    awaitFuture(store.writeAppState(QStringLiteral("privacy_acknowledged_v1"), QStringLiteral("true")));
    return fixture;
}

/// The application on that database, its generations sent nowhere.
inline std::unique_ptr<AppRoot> workspaceApp(const QString &databasePath)
{
    auto settings = std::make_unique<FixedSettings>();
    settings->set(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
    settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("unused"));
    return std::make_unique<AppRoot>(
        AppRoot::Options{databasePath, std::move(settings), std::make_unique<RecordingDesktop>()});
}

/// Loads the application's window at 1400 × 900 and makes it the display's active one (it takes the keys).
inline bool showActiveWindow(AppRoot &root)
{
    if (!root.load())
        return false;
    QQuickWindow *window = root.window();
    window->resize(1400, 900);
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}
