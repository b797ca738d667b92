/*
 * Carries an accepted update from its list of addresses to an outcome the user can act on. The
 * addresses are tried in order: a package is downloaded and verified, then a zip goes to an
 * updater while an executable is only shown in its folder. When no address works, the browser is
 * asked to open the main one, unless that address served an altered package. Exceptions are turned
 * into a result at the outer call, and shouldExitApp is set only once an updater has confirmed
 * that it is running.
 */
#include "UpdateService.h"

#include "Desktop.h"
#include "Failure.h"
#include "HttpClient.h"
#include "ImageFiles.h"
#include "InstallFailure.h"
#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {
/// What follows the path of a downloaded package: whether its folder was shown.
QString folderNote(bool shown)
{
    return shown ? QStringLiteral("，并已为你打开所在目录。") : QStringLiteral("。");
}

} // namespace

// The desktop is held by reference and must outlive the service.
UpdateService::UpdateService(UpdateConfig config, Desktop &desktop)
    : m_config(std::move(config)), m_desktop(desktop), m_http(std::make_unique<HttpClient>())
{}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
UpdateService::~UpdateService() = default;

bool UpdateService::isUpdateAvailable(const QString &version) const
{
    return Versions::isUpdateAvailable(version, m_config.currentVersion);
}

QString UpdateService::installFolder() const
{
    // /opt/velora/velora gives /opt/velora.
    return QFileInfo(m_config.executablePath).absolutePath();
}

Installer::Refusal UpdateService::installRefusal() const
{
    return Installer::refusalFor(installFolder());
}

std::optional<QString> UpdateService::takeInstallFailure() const
{
    // The same path is handed to the updaters in launchAutomaticZipUpdate(), which is how their
    // message reaches the next start.
    return InstallFailure::take(m_config.resultFile);
}

bool UpdateService::openDownloadUrl(const QString &link)
{
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed);
    if (!url.isValid()) {
        qCWarning(lcUpdate).noquote() << QStringLiteral("打开更新链接失败: 地址无效 (%1)").arg(trimmed);
        return false;
    }
    // Other schemes, such as file:, are not passed to the system's opener.
    if (!ImageFiles::isWebAddress(url)) {
        qCWarning(lcUpdate).noquote()
            << QStringLiteral("打开更新链接失败: 只能打开 http 或 https 地址 (%1)").arg(trimmed);
        return false;
    }
    if (m_desktop.openUrl(url))
        return true;
    qCWarning(lcUpdate).noquote() << QStringLiteral("打开更新链接失败: 无法启动浏览器 (%1)").arg(trimmed);
    return false;
}

bool UpdateService::openFolderAndSelectFile(const QString &path)
{
    if (m_desktop.revealFile(path))
        return true;
    qCWarning(lcUpdate).noquote() << QStringLiteral("打开下载目录失败: 无法启动文件管理器 (%1)").arg(path);
    return false;
}

QCoro::Task<UpdateInstallResult> UpdateService::downloadAndInstallUpdate(VersionInfo info,
                                                                         ProgressCallback onProgress)
{
    try {
        co_return co_await installFromCandidates(std::move(info), std::move(onProgress));
    } catch (const OwnerGone &) {
        // Has to stand before the general handler: once the owner is gone there is nobody to give
        // a result to, so the waiting coroutines must unwind.
        throw;
    } catch (...) {
        const QString error = failureText(std::current_exception());
        qCWarning(lcUpdate).noquote() << QStringLiteral("更新启动失败: ") + error;
        co_return UpdateInstallResult{false, QStringLiteral("启动更新失败: ") + error, false};
    }
}

QCoro::Task<UpdateInstallResult> UpdateService::installFromCandidates(VersionInfo info,
                                                                      ProgressCallback onProgress)
{
    // Nothing is downloaded for an installation that cannot take it.
    if (const Installer::Refusal refusal = installRefusal(); refusal != Installer::Refusal::none)
        co_return UpdateInstallResult{false, Installer::refusalText(refusal, installFolder()), false};
    const QStringList candidates = info.downloadCandidates();
    if (candidates.isEmpty())
        co_return UpdateInstallResult{false, QStringLiteral("未配置更新下载地址。"), false};

    // Holds the latest failure only; earlier ones are overwritten and survive just where they were
    // logged.
    std::optional<QString> lastError;
    QSet<QString> tampered; // addresses that served a package other than the signed one
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        const QString &candidate = candidates[index];
        // Strict parsing refuses an address with a raw space instead of repairing it. One like
        // example.com/app.zip parses as a relative path, which the empty scheme gives away.
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            lastError = QStringLiteral("更新地址格式无效: ") + candidate;
            continue;
        }
        if (!ImageFiles::isWebAddress(url)) {
            lastError = QStringLiteral("更新地址只能是 http 或 https 地址: ") + candidate;
            qCWarning(lcUpdate).noquote() << *lastError;
            continue;
        }
        const UpdatePackageType type = PackageFiles::packageTypeOf(url);
        // An address that is no package is taken for a web page: opening it ends the search
        // successfully, with the application left running.
        if (type == UpdatePackageType::genericUrl) {
            if (openDownloadUrl(candidate))
                co_return UpdateInstallResult{
                    true, QStringLiteral("已为你打开更新下载页，请按页面提示获取最新版本。"), false};
            continue;
        }

        // Declared outside the try so that the handler can tell the cases apart: still empty means
        // the download failed, a path means the verification did.
        QString package;
        try {
            package =
                co_await m_lifetime.guard(downloadPortablePackage(candidate, info.version, type, onProgress));
            co_await m_lifetime.guard(PackageFiles::verifyPackageIntegrity(package, info, onProgress));
        } catch (const std::exception &) {
            lastError = failureText(std::current_exception());
            if (!package.isEmpty()) {
                // A package that is not the one the signed document describes is of no use, and one that
                // differs from it must not be opened by mistake later: it goes.
                QFile::remove(package);
                // The address is marked only if the version information carries a hash; without
                // one a failed verification does not prove that the bytes differ.
                if (info.sha256 && !info.sha256->trimmed().isEmpty())
                    tampered.insert(candidate);
            }
            qCWarning(lcUpdate).noquote() << QStringLiteral("下载源尝试失败（%1/%2）: %3")
                                                 .arg(index + 1)
                                                 .arg(candidates.size())
                                                 .arg(*lastError);
            continue;
        }

        const QString downloadedNote = QStringLiteral("更新包已下载到：") + QDir::toNativeSeparators(package);
        // An executable is never run from here. The user closes the old version and starts the new
        // file, so no exit is requested.
        if (type == UpdatePackageType::executable) {
            const bool shown = openFolderAndSelectFile(package);
            co_return UpdateInstallResult{
                true, downloadedNote + folderNote(shown) + QStringLiteral("\n\n请关闭旧版本后运行新文件。"),
                false};
        }

        // The size serves as both received and total, so the counts read as complete during the
        // hand-off.
        const qint64 length = QFileInfo(package).size();
        onProgress({UpdateDownloadPhase::preparingInstall, QStringLiteral("下载完成，正在准备自动安装..."),
                    TransferProgress{length, length}});
        // Still null after the attempt means that an updater confirmed; otherwise it keeps the
        // error for the log below.
        std::exception_ptr handOffError;
        try {
            co_await m_lifetime.guard(launchAutomaticZipUpdate(package));
        } catch (const std::exception &) {
            handOffError = std::current_exception();
        }
        if (!handOffError) {
            // Old packages go only after the hand-off succeeded. The current one is spared,
            // because the updater may still need it.
            cleanupLegacyDownloadedPackages(package);
            co_return UpdateInstallResult{
                true, QStringLiteral("更新包已下载完成，应用将自动关闭并安装新版本。"), true};
        }
        qCWarning(lcUpdate).noquote() << QStringLiteral("自动安装启动失败: ") + failureText(handOffError);
        const bool shown = openFolderAndSelectFile(package);
        // Counts as a success although nothing was installed, because a verified package is at
        // hand. The remaining addresses are not tried.
        co_return UpdateInstallResult{
            true,
            downloadedNote + folderNote(shown) +
                QStringLiteral("\n\n自动安装未能启动，请先关闭当前版本，再手动解压覆盖。"),
            false};
    }
    // Reached only when every address was skipped or failed.
    const QString reason = lastError.value_or(QStringLiteral("下载源不可用"));
    // Only the main address matters here, as it is the one the browser would open; an altered
    // package from another candidate does not prevent the fallback.
    if (tampered.contains(info.downloadUrl.trimmed())) {
        // The browser would fetch the same altered bytes from there.
        qCWarning(lcUpdate).noquote()
            << "not opening an address that served an altered package:" << info.downloadUrl;
        co_return UpdateInstallResult{
            false,
            reason +
                QStringLiteral("\n\n这个下载地址提供的更新包与发布的不一致，已停止更新，也没有在浏览器中打开"
                               "它。请稍后再试，或从官方网站获取新版本。"),
            false};
    }
    co_return co_await fallbackToBrowserDownload(info.downloadUrl, onProgress, reason);
}

QCoro::Task<UpdateInstallResult>
UpdateService::fallbackToBrowserDownload(QString downloadUrl, ProgressCallback onProgress, QString reason)
{
    UpdateDownloadProgress progress{UpdateDownloadPhase::fallback,
                                    reason + QStringLiteral("，正在为你打开浏览器下载链接...")};
    // Equals the default maxAttempts, so the label reads 3/3, all attempts used up.
    progress.attempt = 3;
    onProgress(progress);
    // Starting the system's opener says nothing of whether a browser came up, so the text claims no more
    // than the request, and names the address for when none did.
    if (openDownloadUrl(downloadUrl))
        co_return UpdateInstallResult{
            true,
            reason +
                QStringLiteral(
                    "，已请求系统在浏览器中打开下载链接，请在浏览器中完成下载；如果浏览器没有打开，"
                    "请手动访问：") +
                downloadUrl.trimmed(),
            false};
    co_return UpdateInstallResult{false, reason + QStringLiteral("，请手动访问更新链接：") + downloadUrl,
                                  false};
}

void UpdateService::cleanupLegacyDownloadedPackages(const QString &packagePath)
{
    // Nothing may escape: this runs after an updater has started, and an exception would turn the
    // result into a failure without an exit, leaving that updater waiting for this process.
    try {
        const QFileInfo package(packagePath);
        const QDir folder = package.absoluteDir();
        if (!folder.exists())
            return;
        // Both paths are cleaned and lower-cased before comparing, so another spelling of the
        // current package's path does not get it deleted.
        const QString packageKey = QDir::cleanPath(package.absoluteFilePath()).toLower();
        for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString name = entry.fileName().toLower();
            // Velora_Trial_v1.2.0.zip matches once lower-cased, and so does
            // velora_trial_v1.2.0.sha256.txt; velora_1.2.0.zip lacks the prefix and stays.
            const bool legacy =
                name.startsWith(QLatin1String("velora_trial_v")) &&
                (name.endsWith(QLatin1String(".zip")) || name.endsWith(QLatin1String(".exe")) ||
                 name.endsWith(QLatin1String(".sha256.txt")));
            if (!legacy || QDir::cleanPath(entry.absoluteFilePath()).toLower() == packageKey)
                continue;
            QFile file(entry.absoluteFilePath());
            // A file that cannot be removed is logged, and the loop goes on to the next.
            if (!file.remove())
                qCWarning(lcUpdate).noquote() << QStringLiteral("清理旧安装包失败 (%1): %2")
                                                     .arg(entry.absoluteFilePath(), file.errorString());
        }
    } catch (...) {
        qCWarning(lcUpdate).noquote()
            << QStringLiteral("清理旧安装包时出现异常: ") + failureText(std::current_exception());
    }
}
