#include "EnvConfig.h"
#include "ShellEngine.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

Q_IMPORT_QML_PLUGIN(Velora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velora_EditingPlugin)
Q_IMPORT_QML_PLUGIN(Velora_WorkspacePlugin)
Q_IMPORT_QML_PLUGIN(Velora_AppPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velora"));
    QGuiApplication::setApplicationVersion(QStringLiteral(VELORA_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    EnvConfig::load();

    // "Segoe UI" where it exists; elsewhere a CJK-capable family so Chinese text renders.
    QFont font(QStringLiteral("Segoe UI"));
    font.setFamilies(
        {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans")});
    QGuiApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QQmlApplicationEngine engine;
    ShellEngine::configure(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QString::fromLatin1(ShellEngine::kShellUrl)));
    if (engine.rootObjects().isEmpty())
        return 1;

    // Smoke checks start the app and leave once the first frame is on screen.
    if (app.arguments().contains(QStringLiteral("--quit-after-start"))) {
        if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst())) {
            QObject::connect(
                window, &QQuickWindow::frameSwapped, &app,
                [] { QTimer::singleShot(500, qApp, &QCoreApplication::quit); }, Qt::SingleShotConnection);
        }
    }
    return app.exec();
}
