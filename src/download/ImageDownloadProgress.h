#pragma once

#include "TransferProgress.h"

#include <QString>

enum class ImageDownloadPhase { preparing, downloading, finalizing, completed };

/// One report of an image download: the phase, its status line and how far the bytes have come.
struct ImageDownloadProgress
{
    ImageDownloadPhase phase = ImageDownloadPhase::preparing;
    QString message;
    TransferProgress transfer;
    /// The file written, in the completed report.
    QString savedPath;

    std::optional<double> progress() const { return transfer.progress(); }
    QString progressLabel() const { return transfer.progressLabel(); }
};
