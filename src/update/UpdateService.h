#pragma once

#include "Installer.h"
#include "Lifetime.h"
#include "PackageFiles.h"
#include "UpdateDownloadProgress.h"
#include "UpdaterArguments.h"
#include "VersionInfo.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Desktop;
class HttpClient;

/// What the update path needs to know about this build and this process.
struct UpdateConfig
{
    QUrl metadataUrl;           ///< the signed version document; empty disables the check
    QByteArray publicKeyBase64; ///< the maker's Ed25519 key
    QString currentVersion = QLatin1String(Versions::kCurrent);
    QString executablePath; ///< the running program; its folder is the installation
    qint64 processId = 0;   ///< the process the updater waits for
    QString resultFile;     ///< where a failed installation leaves its message for the next start
    /// Where packages are downloaded to, asked when a download starts; nullopt when there is none.
    std::function<std::optional<QString>()> downloadsFolder = [] { return std::optional<QString>(); };
    QString tempFolder; ///< where the hand-off folders and the script updater are made
    std::chrono::milliseconds readyTimeout = std::chrono::seconds(5);
    std::chrono::milliseconds checkTimeout = std::chrono::seconds(10);    ///< the whole metadata request
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(20);   ///< a package's response headers
    std::chrono::milliseconds chunkTimeout = std::chrono::seconds(20);    ///< silence within a package's body
    std::chrono::milliseconds attemptTimeout = std::chrono::seconds(480); ///< one download attempt in all
};

/// The outcome of an accepted update offer, as the workspace shows it.
struct UpdateInstallResult
{
    bool success = false;
    QString message;
    bool shouldExitApp = false;
};

/// Version check, package download and verification, and the hand-off to an updater.
///
/// Every step reports progress through a callback and never shows anything itself; failures of one
/// download address are logged and the next one is tried.
class UpdateService
{
public:
    using ProgressCallback = std::function<void(const UpdateDownloadProgress &)>;

    UpdateService(UpdateConfig config, Desktop &desktop);
    ~UpdateService();

    // Version check
    /// The authentic metadata, or nothing (every failure is a diagnostic line). Never throws.
    QCoro::Task<std::optional<VersionInfo>> checkForUpdates();
    bool isUpdateAvailable(const QString &version) const;
    /// The folder of the running program, where an update is installed.
    QString installFolder() const;
    /// Why an update cannot be installed into that folder (a package manager owns it, or it is not
    /// writable); asked when an offer is made.
    Installer::Refusal installRefusal() const;
    /// The message a failed installation left for this start, removed as it is read.
    std::optional<QString> takeInstallFailure() const;

    // Package download
    /// Downloads into the Downloads folder with up to three attempts; the package's path, or throws the
    /// last download error.
    QCoro::Task<QString> downloadPortablePackage(QString url, QString version, UpdatePackageType type,
                                                 ProgressCallback onProgress);

    // Installation
    /// Tries every download address in turn; never throws.
    QCoro::Task<UpdateInstallResult> downloadAndInstallUpdate(VersionInfo info, ProgressCallback onProgress);
    QCoro::Task<UpdateInstallResult> fallbackToBrowserDownload(QString downloadUrl,
                                                               ProgressCallback onProgress, QString reason);
    bool openDownloadUrl(const QString &url);
    bool openFolderAndSelectFile(const QString &path);
    /// Removes packages of the old naming scheme beside `packagePath`; never throws.
    static void cleanupLegacyDownloadedPackages(const QString &packagePath);

    // Hand-off
    /// Starts an updater for the archive and completes once it confirmed; throws when none did.
    QCoro::Task<> launchAutomaticZipUpdate(QString zipPath);
    /// Polls for the flag every 120 ms; after the time limit takes the flag itself, so that an updater
    /// answering later stands down. True when an updater created it first.
    QCoro::Task<bool> waitForReadyFile(QString flagPath);
    /// Writes the script updater into a fresh folder under `tempFolder`; its path.
    static QString createFallbackUpdaterScript(const QString &tempFolder);
    /// The program and arguments that run the script updater.
    static std::pair<QString, QStringList> scriptCommand(const QString &scriptPath,
                                                         const UpdaterArguments &arguments);

private:
    QCoro::Task<std::optional<VersionInfo>> fetchVersionInfo();
    QCoro::Task<QString> downloadPortablePackageAttempt(int attempt, QUrl url, QString target,
                                                        QString partFile, ProgressCallback onProgress);
    QCoro::Task<UpdateInstallResult> installFromCandidates(VersionInfo info, ProgressCallback onProgress);
    QCoro::Task<bool> startUpdaterCopy(QString updater, QStringList arguments, QString flagPath);

    UpdateConfig m_config;
    Desktop &m_desktop;
    /// The check's and the downloads' client: it goes with the service and aborts what still runs, so no
    /// transfer outlives its owner (nor calls back into it).
    std::unique_ptr<HttpClient> m_http;
    /// False once the service is gone; flows check it after every wait.
    Lifetime m_lifetime; // last: destroyed first
};
