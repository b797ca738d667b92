#include "AppRoot.h"

#include "ImageProvider.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>

namespace {
const QUrl kShellUrl(QStringLiteral("qrc:/qt/qml/Velora/App/qml/StudioShell.qml"));
}

UpdateConfig AppRoot::updateConfig()
{
    UpdateConfig config;
    config.metadataUrl = QUrl(QStringLiteral(VELORA_UPDATE_METADATA_URL));
    config.publicKeyBase64 = QByteArrayLiteral(VELORA_UPDATE_PUBLIC_KEY);
    config.currentVersion = QStringLiteral(VELORA_VERSION);
    config.executablePath = QCoreApplication::applicationFilePath();
    config.processId = QCoreApplication::applicationPid();
    return config;
}

QString AppRoot::defaultDatabasePath()
{
    return QDir(Platform::appDataDirectory())
        .filePath(QString::fromLatin1(LocalStorageService::kDatabaseFileName));
}

QNetworkAccessManager *AppRoot::CachingNetworkFactory::create(QObject *parent)
{
    auto *network = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(network);
    cache->setCacheDirectory(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                 .filePath(QStringLiteral("images")));
    cache->setMaximumCacheSize(512LL * 1024 * 1024);
    network->setCache(cache);
    return network;
}

AppRoot::AppRoot(Options options)
    : m_settings(options.settings ? std::move(options.settings) : std::make_unique<EnvSettings>()),
      m_store(options.databasePath.isEmpty() ? defaultDatabasePath() : options.databasePath),
      m_screen(WorkspaceServices{m_store, *m_settings, m_images, m_desktop, updateConfig()}),
      m_engine(std::make_unique<QQmlApplicationEngine>())
{
    QQmlEngine::setObjectOwnership(&m_screen, QQmlEngine::CppOwnership);
    // History cards read their image from the store when they are about to show.
    m_images.setStoredImageReader([this](qint64 imageId) -> std::optional<QByteArray> {
        try {
            return m_store.loadGeneratedImageBytes(imageId).result();
        } catch (...) {
            return std::nullopt;
        }
    });
    // Qt 6.4 does not search the modules' resource prefix by itself (6.5 does).
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->addImageProvider(QStringLiteral("velora"), new ImageProvider(m_images));
    m_engine->setNetworkAccessManagerFactory(&m_networkFactory);
    m_engine->setIncubationController(&m_buildController);
    m_engine->setInitialProperties({{QStringLiteral("workspaceScreen"), QVariant::fromValue(&m_screen)}});
    // The store opens (upgrading a file from an earlier release) on its own thread while the window and the
    // workspace are built; the workspace's own initialize() then finds it open. A failure here is reported
    // by that call, which tries again.
    m_store.initialize();
}

AppRoot::~AppRoot()
{
    m_engine.reset();
}

bool AppRoot::load()
{
    m_engine->load(kShellUrl);
    return window() != nullptr;
}

QQuickWindow *AppRoot::window() const
{
    const auto roots = m_engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
}
