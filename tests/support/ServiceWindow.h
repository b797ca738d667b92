#pragma once

#include "AppRoot.h"
#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "ImageServiceProcess.h"
#include "LocalStorageService.h"
#include "SceneItems.h"

#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

/// The application's real window over a store of its own (one empty session, the privacy notice already
/// acknowledged) that talks to the local image service: what a window test of a generation starts from.
struct ServiceWindow
{
    QTemporaryDir data;
    std::unique_ptr<ImageServiceProcess> service;
    std::unique_ptr<AppRoot> root;
    QQuickWindow *window = nullptr;

    /// Starts the service and opens the window, set to the service's address and `settings`, at `size`
    /// when given; true once the workspace shows its prompt field.
    bool open(std::initializer_list<std::pair<QString, QString>> settings, QSize size = {})
    {
        QStandardPaths::setTestModeEnabled(true);
        service = std::make_unique<ImageServiceProcess>();
        const QString path = data.filePath(QStringLiteral("qmv_chat_local.db"));
        {
            LocalStorageService store(path);
            awaitFuture(store.initialize());
            awaitFuture(store.createSession());
            awaitFuture(
                store.writeAppState(QStringLiteral("privacy_acknowledged_v1"), QStringLiteral("true")));
        }
        auto fixed = std::make_unique<FixedSettings>(settings);
        fixed->set(QStringLiteral("OPENAI_BASE_URL"), service->origin());
        root = std::make_unique<AppRoot>(AppRoot::Options{path, std::move(fixed)});
        if (!root->load())
            return false;
        window = root->window();
        if (size.isValid())
            window->resize(size);
        return QTest::qWaitForWindowExposed(window) && waitUntil([&] {
                   return !item(QStringLiteral("introScene")) && item(QStringLiteral("promptField"));
               });
    }

    QQuickItem *item(const QString &name) const { return shownItem(window->contentItem(), name); }
    ChatWorkspace &workspace() const { return *root->screen().workspace(); }
};
