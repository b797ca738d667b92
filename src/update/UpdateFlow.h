#pragma once

#include "Lifetime.h"
#include "UpdateDownloadProgress.h"
#include "VersionInfo.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class UpdateService;

/// The update as the workspace shows it: the offer made after the start-up check, the modal progress of
/// an accepted update, the final dialog, and the exit that lets the updater work.
///
/// The dialogs bind to its properties and forward their buttons to its methods; every text and every
/// decision is made here.
class UpdateFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool offerVisible READ offerVisible NOTIFY offerChanged)
    Q_PROPERTY(bool offerForced READ offerForced NOTIFY offerChanged)
    Q_PROPERTY(QString offerVersionText READ offerVersionText NOTIFY offerChanged)
    Q_PROPERTY(QString offerNotes READ offerNotes NOTIFY offerChanged)
    /// Whether this installation can take the update itself; when not, `offerHint` says how to get it.
    Q_PROPERTY(bool offerCanDownload READ offerCanDownload NOTIFY offerChanged)
    Q_PROPERTY(bool offerCanOpenPage READ offerCanOpenPage NOTIFY offerChanged)
    Q_PROPERTY(QString offerHint READ offerHint NOTIFY offerChanged)
    /// "稍后提醒", or "知道了" when the update cannot be installed from here.
    Q_PROPERTY(QString offerDismissText READ offerDismissText NOTIFY offerChanged)
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY progressChanged)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY progressChanged)
    Q_PROPERTY(QString progressMessage READ progressMessage NOTIFY progressChanged)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY progressChanged)
    Q_PROPERTY(QString attemptLabel READ attemptLabel NOTIFY progressChanged)
    /// The fraction done, or -1 while it is unknown (the bar runs indeterminately).
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(bool resultVisible READ resultVisible NOTIFY resultChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY resultChanged)

public:
    /// `showError` is the workspace's error dialog; `exitApp` ends the process with a code.
    UpdateFlow(UpdateService &service, std::function<void(const QString &)> showError,
               std::function<void(int)> exitApp, QObject *parent = nullptr);
    ~UpdateFlow() override;

    /// Starts the start-up check without waiting for it; offers a newer version once per start. The note
    /// of an update that failed to install after the last run comes first.
    void checkForUpdates();
    /// While the screen shows something the user must answer first (the loading, the privacy notice), the
    /// update's dialogs wait behind it.
    void setScreenBusy(bool busy);

    // The offer dialog
    /// Shows the offer (once per start).
    void showUpdateDialog(const VersionInfo &info);
    /// One dialog at a time: the offer waits for a busy screen and for the final dialog.
    bool offerVisible() const { return m_offer.has_value() && !m_screenBusy && m_resultMessage.isEmpty(); }
    /// A forced update binds only where it can be installed.
    bool offerForced() const { return m_offer && m_offer->isForced && offerCanDownload(); }
    QString offerVersionText() const;
    QString offerNotes() const { return m_offer ? m_offer->releaseNotes : QString(); }
    bool offerCanDownload() const;
    bool offerCanOpenPage() const;
    QString offerHint() const;
    QString offerDismissText() const;
    /// "稍后提醒", and a click outside the dialog: closes an offer that is not forced.
    Q_INVOKABLE void remindLater();
    /// "打开下载页": closes the offer and opens its download address.
    Q_INVOKABLE void openDownloadPage();
    /// "下载更新": closes the offer and runs the download and installation.
    Q_INVOKABLE void downloadUpdate();

    // The progress dialog
    bool progressVisible() const { return m_progress.has_value(); }
    QString progressTitle() const { return m_progress ? m_progress->title() : QString(); }
    QString progressMessage() const { return m_progress ? m_progress->message : QString(); }
    QString progressLabel() const { return m_progress ? m_progress->counts.progressLabel() : QString(); }
    QString attemptLabel() const { return m_progress ? m_progress->attemptLabel() : QString(); }
    double progressValue() const { return m_progress ? m_progress->counts.progress().value_or(-1) : -1; }
    const std::optional<UpdateDownloadProgress> &progress() const { return m_progress; }

    // The final dialog
    bool resultVisible() const { return !m_resultMessage.isEmpty() && !m_screenBusy; }
    QString resultTitle() const;
    QString resultMessage() const { return m_resultMessage; }
    /// "知道了".
    Q_INVOKABLE void dismissResult();

    /// Opens a link in the browser; shows where to go by hand when that fails.
    Q_INVOKABLE void openDownloadUrl(const QString &url);

Q_SIGNALS:
    void offerChanged();
    void progressChanged();
    void resultChanged();

private:
    QCoro::Task<> checkFlow();
    QCoro::Task<> installFlow(VersionInfo info);
    void setProgress(std::optional<UpdateDownloadProgress> progress);

    UpdateService &m_service;
    std::function<void(const QString &)> m_showError;
    std::function<void(int)> m_exitApp;
    std::optional<VersionInfo> m_offer;
    bool m_offerMade = false;
    bool m_installing = false;
    std::optional<UpdateDownloadProgress> m_progress;
    QString m_resultMessage;
    QString m_resultTitle;
    bool m_screenBusy = false;
    Lifetime m_lifetime; // last: destroyed first
};
