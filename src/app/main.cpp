#include "AppRoot.h"
#include "AppSetup.h"
#include "BuildInfo.h"
#include "Platform.h"
#include "SingleInstance.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before any window system is needed, so packagers and scripts can ask on any machine.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Velora %s\n", qPrintable(BuildInfo::version()));
        return 0;
    }

    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    QGuiApplication::setApplicationVersion(BuildInfo::version());

    // A second window on the same file would write under sessions the first one deletes: a later start
    // brings the running window forward instead.
    const QString databasePath = AppRoot::defaultDatabasePath();
    SingleInstance instance(databasePath, Platform::runtimeDirectory());
    switch (instance.claim(std::chrono::seconds(5))) {
    case SingleInstance::Claim::first:
        break;
    case SingleInstance::Claim::handedOver:
        return 0;
    case SingleInstance::Claim::unanswered:
        std::fprintf(stderr, "Velora 已在使用这份本地数据，但没有响应；请关闭它后再启动。\n");
        return 1;
    }

    AppRoot::Options options;
    options.databasePath = databasePath;
    options.version = BuildInfo::version();
    options.updateMetadataUrl = BuildInfo::updateMetadataUrl();
    options.updatePublicKeyBase64 = BuildInfo::updatePublicKeyBase64();
    AppRoot root(std::move(options));
    if (!root.load())
        return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, &app,
                     [&root] { root.bringWindowForward(); });

    // Smoke checks start the app and leave once the first frame is on screen.
    if (app.arguments().contains(QStringLiteral("--quit-after-start"))) {
        QObject::connect(
            root.window(), &QQuickWindow::frameSwapped, &app,
            [] { QTimer::singleShot(500, qApp, &QCoreApplication::quit); }, Qt::SingleShotConnection);
    }
    return app.exec();
}
