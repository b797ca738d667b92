/*
 * Turns the service's answers into three optional states, the offer, the running progress and the
 * final message, from which the dialogs' visibility is computed. A check may set the offer;
 * accepting it clears the offer and starts installFlow, which reports through setProgress and ends
 * in an exit, a final message or an error. The offer's visibility also depends on the busy flag
 * and the final message, so code that changes those must notify the offer's properties too. Both
 * coroutines wait through m_lifetime, since the object may be destroyed while they are suspended.
 */
#include "UpdateFlow.h"

#include "Failure.h"
#include "FlowGroup.h"
#include "Installer.h"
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
    // An update that failed to install after the last run says so now, before any new offer.
    if (const std::optional<QString> failure = m_service.takeInstallFailure()) {
        m_resultTitle = QStringLiteral("⚠️ 更新未能安装");
        m_resultMessage = *failure;
        Q_EMIT resultChanged();
        // offerVisible() reads m_resultMessage as well, so setting the message can hide an offer.
        Q_EMIT offerChanged();
    }
    // The check runs even with a failure note on screen; an offer it makes stays hidden until
    // dismissResult() clears the message.
    fireAndForget(checkFlow(), lcUpdate());
}

void UpdateFlow::setScreenBusy(bool busy)
{
    if (m_screenBusy == busy)
        return;
    m_screenBusy = busy;
    Q_EMIT resultChanged();
    Q_EMIT offerChanged();
}

QCoro::Task<> UpdateFlow::checkFlow()
{
    try {
        const std::optional<VersionInfo> info = co_await m_lifetime.guard(m_service.checkForUpdates());
        // m_offerMade is tested again after the wait, because showUpdateDialog() is public and may
        // have made an offer meanwhile.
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
    // Stays true after the offer is closed, so a dismissed offer does not return while this object
    // lives.
    m_offerMade = true;
    m_offer = info;
    qCInfo(lcUpdate).noquote() << "update offered:" << info.version;
    Q_EMIT offerChanged();
}

QString UpdateFlow::offerVersionText() const
{
    return m_offer ? QStringLiteral("最新版本: ") + m_offer->version : QString();
}

bool UpdateFlow::offerCanDownload() const
{
    // Asked afresh on each read, so downloadUpdate() sees the state of the folder at the click,
    // not at the time of the offer.
    return m_service.installRefusal() == Installer::Refusal::none;
}

bool UpdateFlow::offerCanOpenPage() const
{
    // A package manager's installation takes its updates from the package manager, not from a download.
    return m_service.installRefusal() != Installer::Refusal::packageManaged;
}

QString UpdateFlow::offerHint() const
{
    if (!m_offer)
        return {};
    switch (m_service.installRefusal()) {
    case Installer::Refusal::none:
        break;
    case Installer::Refusal::packageManaged:
        // The version fills the package name: 1.4.0 gives velora_1.4.0_amd64.deb.
        return QStringLiteral("此程序由系统的软件包管理器安装，不能在这里自动更新。请用软件包管理器更新"
                              "（sudo apt update && sudo apt upgrade），或取得新版本的 .deb 软件包后用 "
                              "sudo apt install ./velora_%1_amd64.deb 安装。")
            .arg(m_offer->version);
    case Installer::Refusal::notWritable:
        return QStringLiteral("当前安装位置 %1 不可写，不能在这里自动更新。请打开下载页，取得新版本后解压到"
                              "你能写入的文件夹。")
            .arg(m_service.installFolder());
    }
    return {};
}

QString UpdateFlow::offerDismissText() const
{
    return offerCanDownload() ? QStringLiteral("稍后提醒") : QStringLiteral("知道了");
}

void UpdateFlow::remindLater()
{
    // offerForced() is false where the update cannot be installed, so even a forced offer can be
    // closed there.
    if (!m_offer || offerForced())
        return;
    m_offer.reset();
    Q_EMIT offerChanged();
}

void UpdateFlow::openDownloadPage()
{
    if (!m_offer)
        return;
    // Copied first, because reset() destroys the string inside the offer.
    const QString url = m_offer->downloadUrl;
    m_offer.reset();
    Q_EMIT offerChanged();
    openDownloadUrl(url);
}

void UpdateFlow::downloadUpdate()
{
    if (!m_offer || m_installing || !offerCanDownload())
        return;
    VersionInfo info = *m_offer;
    m_offer.reset();
    Q_EMIT offerChanged();
    fireAndForget(installFlow(std::move(info)), lcUpdate());
}

QCoro::Task<> UpdateFlow::installFlow(VersionInfo info)
{
    // Set before the first wait, so a second downloadUpdate() is turned away while this one is
    // suspended.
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
            // Without a known total the received count stands in: 5000 bytes received and no total
            // become 5000 of 5000.
            const qint64 total = last.counts.totalBytes.value_or(last.counts.receivedBytes);
            setProgress(UpdateDownloadProgress{
                UpdateDownloadPhase::restarting, result.message, {total, total}, last.attempt, 3});
            // Leaves the restarting text readable for a moment. m_installing stays true, so no
            // other installation starts before the exit.
            co_await m_lifetime.guard(QCoro::sleepFor(900ms));
            m_exitApp(0);
            co_return;
        }
        setProgress(std::nullopt);
        m_installing = false;
        if (result.success) {
            m_resultMessage = result.message;
            // The title follows the wording of the message: the browser fallback's success text
            // contains this word, so rewording it in UpdateService changes the title here.
            m_resultTitle = m_resultMessage.contains(QStringLiteral("浏览器"))
                                ? QStringLiteral("🌐 已切换浏览器下载")
                                : QStringLiteral("🚀 更新已准备好");
            Q_EMIT resultChanged();
        } else {
            m_showError(result.message);
        }
    } catch (const std::exception &) {
        // Without this reset the progress dialog would stay open and m_installing would block
        // later downloads.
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
    return m_resultMessage.isEmpty() ? QString() : m_resultTitle;
}

void UpdateFlow::dismissResult()
{
    m_resultMessage.clear();
    m_resultTitle.clear();
    Q_EMIT resultChanged();
    Q_EMIT offerChanged(); // an offer waiting behind the final dialog comes now
}

void UpdateFlow::openDownloadUrl(const QString &url)
{
    if (!m_service.openDownloadUrl(url))
        m_showError(QStringLiteral("无法打开更新链接，请手动访问：\n") + url);
}
