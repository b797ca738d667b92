/*
 * Turns byte counts into short labels and a fraction. The label takes its percentage from
 * progress(), so both treat a total of zero or less as unknown.
 */
#include "TransferProgress.h"

#include <algorithm>
#include <cmath>

QString formatBytes(qint64 count)
{
    static const char *const units[] = {"B", "KB", "MB", "GB"};
    double value = double(count);
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const int decimals = unit == 0 || value >= 100 ? 0 : 1;
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', decimals), QLatin1String(units[unit]));
}

std::optional<double> TransferProgress::progress() const
{
    if (!totalBytes || *totalBytes <= 0)
        return std::nullopt;
    return std::clamp(double(receivedBytes) / double(*totalBytes), 0.0, 1.0);
}

QString TransferProgress::progressLabel() const
{
    if (!totalBytes || *totalBytes <= 0)
        return QStringLiteral("已下载 %1").arg(formatBytes(receivedBytes));
    // The guard above ensures progress() has a value here. Only the percentage is clamped: 300
    // bytes of 200 reads "100% · 300 B / 200 B".
    const long percent = std::lround(progress().value_or(0) * 100);
    return QStringLiteral("%1% · %2 / %3")
        .arg(percent)
        .arg(formatBytes(receivedBytes), formatBytes(*totalBytes));
}
