#pragma once

#include <QString>

#include <optional>

/// "512 B", "1.5 KB", "150 KB", "5120 GB": steps of 1024 up to GB; one decimal below 100 except for bytes.
QString formatBytes(qint64 count);

/// How far a transfer has come: the arithmetic every download's progress record shares.
struct TransferProgress
{
    qint64 receivedBytes = 0;
    /// The expected total; absent when the server does not tell it.
    std::optional<qint64> totalBytes;

    /// received / total clamped to [0, 1]; absent without a total above zero.
    std::optional<double> progress() const;
    /// "{percent}% · {received} / {total}" with a known total, "已下载 {received}" without.
    QString progressLabel() const;
};
