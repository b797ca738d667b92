#include "ShellEngine.h"

#include "ImageProvider.h"
#include "LocalStorageService.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>

namespace ShellEngine {

namespace {

/// URL images go through a disk cache, so a rebuilt tile does not fetch its image again.
class CachingNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override
    {
        auto *network = new QNetworkAccessManager(parent);
        auto *cache = new QNetworkDiskCache(network);
        cache->setCacheDirectory(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                     .filePath(QStringLiteral("images")));
        cache->setMaximumCacheSize(512LL * 1024 * 1024);
        network->setCache(cache);
        return network;
    }
};

} // namespace

void configure(QQmlEngine &engine)
{
    // Qt 6.4 does not search the modules' resource prefix by itself (6.5 does).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(
        QStringLiteral("velora"), new ImageProvider([](qint64 imageId) {
            // A worker thread of the provider waits here, never the UI thread.
            try {
                return LocalStorageService::instance().loadGeneratedImageBytes(imageId).result();
            } catch (...) {
                return std::optional<QByteArray>();
            }
        }));
    static CachingNetworkFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

} // namespace ShellEngine
