/*
 * Turns a progress report into display text: a heading chosen by its phase and a label counting
 * its attempts.
 */
#include "UpdateDownloadProgress.h"

QString UpdateDownloadProgress::title() const
{
    switch (phase) {
    case UpdateDownloadPhase::connecting:
        return QStringLiteral("连接下载服务器");
    case UpdateDownloadPhase::downloading:
        return QStringLiteral("正在下载更新");
    case UpdateDownloadPhase::retrying:
        return QStringLiteral("正在重试下载");
    case UpdateDownloadPhase::finalizing:
        return QStringLiteral("整理下载结果");
    case UpdateDownloadPhase::verifying:
        return QStringLiteral("校验更新包");
    case UpdateDownloadPhase::preparingInstall:
        return QStringLiteral("准备自动安装");
    case UpdateDownloadPhase::restarting:
        return QStringLiteral("正在重启应用");
    case UpdateDownloadPhase::fallback:
        return QStringLiteral("切换浏览器下载");
    }
    // Reached only for a value outside the cases above; with no default label, compilers can warn
    // when a new phase lacks a title.
    return {};
}

QString UpdateDownloadProgress::attemptLabel() const
{
    // Attempt 2 of 3 reads "尝试次数：2/3".
    return QStringLiteral("尝试次数：%1/%2").arg(attempt).arg(maxAttempts);
}
