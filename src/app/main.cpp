#include "AppRoot.h"
#include "AppSetup.h"
#include "BuildInfo.h"
#include "Platform.h"

#include <QDir>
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

    AppRoot::Options options;
    options.version = BuildInfo::version();
    options.updateMetadataUrl = BuildInfo::updateMetadataUrl();
    options.updatePublicKeyBase64 = BuildInfo::updatePublicKeyBase64();
    if (const auto folder = Platform::userSettingsFolder())
        options.windowStateFile = QDir(*folder).filePath(QStringLiteral("window.ini"));
    AppRoot root(std::move(options));
    if (!root.load())
        return 1;

    // Smoke checks start the app and leave once the first frame is on screen.
    if (app.arguments().contains(QStringLiteral("--quit-after-start"))) {
        QObject::connect(
            root.window(), &QQuickWindow::frameSwapped, &app,
            [] { QTimer::singleShot(500, qApp, &QCoreApplication::quit); }, Qt::SingleShotConnection);
    }
    return app.exec();
}
