#include "AppSetup.h"

#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>

#ifdef __GLIBC__
#include <malloc.h>
#endif

Q_IMPORT_QML_PLUGIN(Velora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velora_StylePlugin)
Q_IMPORT_QML_PLUGIN(Velora_EditingPlugin)
Q_IMPORT_QML_PLUGIN(Velora_WorkspacePlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_StatePlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_TimelinePlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_DialogsPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_DownloadPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_SessionsPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_SendPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_EditingPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_PrivacyPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_BackupPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_ExportPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_TemplatesPlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_LineagePlugin)
Q_IMPORT_QML_PLUGIN(Velora_Workspace_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Velora_IntroPlugin)
Q_IMPORT_QML_PLUGIN(Velora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velora_UpdatePlugin)

namespace AppSetup {

void prepareApplication()
{
#ifdef __GLIBC__
    // Answers, images and decoded pictures come in blocks of megabytes. glibc raises its threshold for
    // mapping a block of its own as such blocks are freed, and keeps the later ones in its heaps after they
    // are freed: each 4K answer then left some 40 MB resident for good. Blocks of a megabyte and more are
    // always mapped, so what is freed goes back to the system.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif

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
