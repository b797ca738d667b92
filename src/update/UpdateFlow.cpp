#include "UpdateFlow.h"

#include "Failure.h"
#include "FlowGroup.h"
#include "Logging.h"
#include "UpdateService.h"

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

UpdateFlow::UpdateFlow(UpdateService &service, std::function<void(const QString &)> showError,
                       std::function<void(int)> exitApp, QObject *parent)
    : QObject(parent), m_service(service), m_showError(std::move(showError)), m_exitApp(std::move(exitApp))
{}

UpdateFlow::~UpdateFlow() = default;

void UpdateFlow::checkForUpdates()
{
    // An update that failed to install after the last run says so now, where the user sees it.
    if (const std::optional<QString> failure = m_service.takeInstallFailure())
        m_showError(*failure);
    fireAndForget(checkFlow(), lcUpdate());
}

QCoro::Task<> UpdateFlow::checkFlow()
{
    try {
        const std::optional<VersionInfo> info = co_await m_lifetime.guard(m_service.checkForUpdates());
        if (!info || m_offerMade)
            co_return;
        if (!m_service.isUpdateAvailable(info->version)) {
            qCInfo(lcUpdate).noquote() << "no update:" << info->version << "is not newer";
            co_return;
        }
        showUpdateDialog(*info);
    } catch (const std::exception &) {
        qCWarning(lcUpdate).noquote()
            << QStringLiteral("版本检查异常: ") + failureText(std::current_exception());
    }
}

void UpdateFlow::showUpdateDialog(const VersionInfo &info)
{
    if (m_offerMade)
        return;
    m_offerMade = true;
    m_offer = info;
    qCInfo(lcUpdate).noquote() << "update offered:" << info.version;
    Q_EMIT offerChanged();
}

QString UpdateFlow::offerVersionText() const
{
    return m_offer ? QStringLiteral("最新版本: ") + m_offer->version : QString();
}

void UpdateFlow::remindLater()
{
    if (!m_offer || m_offer->isForced)
        return;
    m_offer.reset();
    Q_EMIT offerChanged();
}

void UpdateFlow::openDownloadPage()
{
    if (!m_offer)
        return;
    const QString url = m_offer->downloadUrl;
    m_offer.reset();
    Q_EMIT offerChanged();
    openDownloadUrl(url);
}

void UpdateFlow::downloadUpdate()
{
    if (!m_offer || m_installing)
        return;
    VersionInfo info = *m_offer;
    m_offer.reset();
    Q_EMIT offerChanged();
    fireAndForget(installFlow(std::move(info)), lcUpdate());
}

QCoro::Task<> UpdateFlow::installFlow(VersionInfo info)
{
    m_installing = true;
    try {
        setProgress(
            UpdateDownloadProgress{UpdateDownloadPhase::connecting, QStringLiteral("正在准备下载更新包...")});
        const UpdateInstallResult result = co_await m_lifetime.guard(m_service.downloadAndInstallUpdate(
            std::move(info),
            m_lifetime.ifAlive([this](const UpdateDownloadProgress &p) { setProgress(p); })));

        if (result.success && result.shouldExitApp) {
            // The updater waits for this process to end; the dialog stays until it does.
            const UpdateDownloadProgress last = m_progress.value_or(UpdateDownloadProgress{});
            const qint64 total = last.counts.totalBytes.value_or(last.counts.receivedBytes);
            setProgress(UpdateDownloadProgress{
                UpdateDownloadPhase::restarting, result.message, {total, total}, last.attempt, 3});
            co_await m_lifetime.guard(QCoro::sleepFor(900ms));
            m_exitApp(0);
            co_return;
        }
        setProgress(std::nullopt);
        m_installing = false;
        if (result.success) {
            m_resultMessage = result.message;
            Q_EMIT resultChanged();
        } else {
            m_showError(result.message);
        }
    } catch (const std::exception &) {
        setProgress(std::nullopt);
        m_installing = false;
        m_showError(QStringLiteral("下载过程中出现错误: ") + failureText(std::current_exception()));
    }
}

void UpdateFlow::setProgress(std::optional<UpdateDownloadProgress> progress)
{
    m_progress = std::move(progress);
    Q_EMIT progressChanged();
}

QString UpdateFlow::resultTitle() const
{
    if (m_resultMessage.isEmpty())
        return {};
    return m_resultMessage.contains(QStringLiteral("浏览器")) ? QStringLiteral("🌐 已切换浏览器下载")
                                                              : QStringLiteral("🚀 更新已准备好");
}

void UpdateFlow::dismissResult()
{
    m_resultMessage.clear();
    Q_EMIT resultChanged();
}

void UpdateFlow::openDownloadUrl(const QString &url)
{
    if (!m_service.openDownloadUrl(url))
        m_showError(QStringLiteral("无法打开更新链接，请手动访问：\n") + url);
}
