#include "AppRoot.h"
#include "AppSetup.h"
#include "EnvConfig.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    EnvConfig::load();

    AppRoot root;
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
