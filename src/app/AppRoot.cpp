#include "AppRoot.h"

#include "DownloadFolder.h"
#include "ImageProvider.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThreadPool>

namespace {
const QUrl kShellUrl(QStringLiteral("qrc:/qt/qml/Velora/App/qml/StudioShell.qml"));
}

UpdateConfig AppRoot::updateConfig(const Options &options)
{
    UpdateConfig config;
    config.metadataUrl = options.updateMetadataUrl;
    config.publicKeyBase64 = options.updatePublicKeyBase64;
    config.currentVersion = options.version;
    config.executablePath = QCoreApplication::applicationFilePath();
    config.processId = QCoreApplication::applicationPid();
    config.resultFile = QDir(Platform::appDataDirectory()).filePath(QStringLiteral("update-result.txt"));
    config.downloadsFolder = [] { return DownloadFolder::resolveDownloadsDirectory(); };
    config.tempFolder = QDir::tempPath();
    return config;
}

QString AppRoot::defaultDatabasePath()
{
    return QDir(Platform::appDataDirectory())
        .filePath(QString::fromLatin1(LocalStorageService::kDatabaseFileName));
}

void AppRoot::removeEarlierImageDiskCache()
{
    // Earlier releases kept every URL image, with its address, in this folder; images are now held in
    // memory only, and nothing deleted in the app may stay behind in a file.
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                               .filePath(QStringLiteral("images"));
    if (QFileInfo::exists(folder))
        QDir(folder).removeRecursively();
}

AppRoot::AppRoot() : AppRoot(Options{}) {}

AppRoot::AppRoot(Options options)
    : m_settings(options.settings ? std::move(options.settings)
                                  : std::make_unique<EnvSettings>(EnvConfig::load())),
      m_store(options.databasePath.isEmpty() ? defaultDatabasePath() : options.databasePath),
      m_desktop(options.desktop ? std::move(options.desktop) : std::make_unique<SystemDesktop>()),
      m_placement(options.windowStateFile), m_screenArea(options.screenArea),
      m_screen(WorkspaceServices{m_store, *m_settings, m_images, *m_desktop, updateConfig(options),
                                 Platform::userSettingsFolder(), Platform::pictureFolder()}),
      m_engine(std::make_unique<QQmlApplicationEngine>())
{
    QQmlEngine::setObjectOwnership(&m_screen, QQmlEngine::CppOwnership);
    // Qt 6.4 does not search the modules' resource prefix by itself (6.5 does).
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->addImageProvider(QStringLiteral("velora"), new ImageProvider(m_images));
    m_engine->setIncubationController(&m_buildController);
    QThreadPool::globalInstance()->start(&AppRoot::removeEarlierImageDiskCache);
    m_engine->setInitialProperties({{QStringLiteral("workspaceScreen"), QVariant::fromValue(&m_screen)}});
    // The store opens (upgrading a file from an earlier release) on its own thread while the window and the
    // workspace are built; the workspace's own initialize() then finds it open. A failure here is reported
    // by that call, which tries again.
    m_store.initialize();
}

AppRoot::~AppRoot()
{
    if (const QQuickWindow *shell = window())
        m_placement.remember(*shell);
    m_engine.reset();
}

bool AppRoot::load()
{
    m_engine->load(kShellUrl);
    QQuickWindow *shell = window();
    if (!shell)
        return false;
    m_placement.apply(*shell, m_screenArea);
    // The shell builds the workspace once its first frame is on screen (the signal comes from the render
    // thread and is delivered on this one).
    QObject::connect(
        shell, &QQuickWindow::frameSwapped, shell, [shell] { shell->setProperty("firstFrameShown", true); },
        Qt::SingleShotConnection);
    return true;
}

QQuickWindow *AppRoot::window() const
{
    const auto roots = m_engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
}

void AppRoot::bringWindowForward() const
{
    QQuickWindow *shell = window();
    if (!shell)
        return;
    shell->setWindowStates(shell->windowStates() & ~Qt::WindowMinimized);
    shell->show();
    shell->raise();
    shell->requestActivate();
}
