#include "AppSetup.h"

#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>

Q_IMPORT_QML_PLUGIN(Velora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velora_StylePlugin)
Q_IMPORT_QML_PLUGIN(Velora_EditingPlugin)
Q_IMPORT_QML_PLUGIN(Velora_WorkspacePlugin)
Q_IMPORT_QML_PLUGIN(Velora_IntroPlugin)
Q_IMPORT_QML_PLUGIN(Velora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velora_UpdatePlugin)

namespace AppSetup {

void prepareApplication()
{
    QGuiApplication::setApplicationName(QStringLiteral("Velora"));
    QGuiApplication::setApplicationVersion(QStringLiteral(VELORA_VERSION));
    // Built-in toolkit texts use US English; the application's own texts are Chinese.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // "Segoe UI" where it exists; elsewhere a CJK-capable family so Chinese text renders.
    QFont font(QStringLiteral("Segoe UI"));
    font.setFamilies(
        {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans")});
    QGuiApplication::setFont(font);
    // The basic controls, each showing the keyboard focus.
    QQuickStyle::setStyle(QStringLiteral("Velora.Style"));
}

} // namespace AppSetup
