#pragma once

#include <QString>

#include <optional>

/// "512 B", "1.5 KB", "150 KB", "5120 GB": binary units up to GB, one decimal below 100.
QString formatBytes(qint64 count);

/// Bytes received against an expected total, as every download reports them.
struct TransferCounts
{
    qint64 receivedBytes = 0;
    std::optional<qint64> totalBytes; ///< absent when the server does not tell it

    /// received / total clamped to [0, 1]; absent unless the total is known and positive.
    std::optional<double> progress() const;
    /// "{percent}% · {received} / {total}" with a known total, else "已下载 {received}".
    QString progressLabel() const;
};
