#pragma once

#include "TransferProgress.h"

#include <QString>

enum class UpdateDownloadPhase {
    connecting,
    downloading,
    retrying,
    finalizing,
    verifying,
    preparingInstall,
    restarting,
    fallback
};

/// What every step of the update path reports to the progress dialog.
struct UpdateDownloadProgress
{
    UpdateDownloadPhase phase = UpdateDownloadPhase::connecting;
    QString message;
    TransferProgress counts;
    int attempt = 1;
    int maxAttempts = 3;

    /// The dialog's title for the phase.
    QString title() const;
    /// "尝试次数：{attempt}/{maxAttempts}".
    QString attemptLabel() const;
};
